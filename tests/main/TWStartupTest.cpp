// The command-line table, the message catalogs and the instance lock of the
// start-up.
#include <gtest/gtest.h>

#include <wx/cmdline.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TWPath.h"
#include "TWStartup.h"
#include "TestSupport.h"

namespace {

struct CommandLineCase
{
    const char* what;
    std::vector<std::string> args; // after the program name
    int parseResult;                // 0 parsed, -1 help, >0 error
    bool isCmdLineRun;
    std::string appName;
    std::vector<std::string> paths; // a relative one is relative to the working folder
    // The position of a word that is not UTF-8, refused before the toolkit
    // sees it (the usage follows); 0 for none.
    size_t notUTF8 = 0;
};

const CommandLineCase kCases[] = {
    {"no arguments", {}, 0, false, "", {}},
    {"paths without -n", {"/books/a", "b"}, 0, true, "", {"/books/a", "b"}},
    {"-n alone is a normal run", {"-n", "Sample"}, 0, false, "", {}},
    {"-n and one path", {"-n", "Sample", "/books/a"}, 0, true, "Sample", {"/books/a"}},
    {"--name", {"--name", "My App", "/books/a"}, 0, true, "My App", {"/books/a"}},
    {"--name=value", {"--name=My App", "/books/a"}, 0, true, "My App", {"/books/a"}},
    // Passed on whole: the run cuts it to an app name's length and says so.
    {"-n longer than an app name", {"-n", "ABCDEFGHIJKLMNOPQRSTUVWXYZ1", "/books/a"}, 0, true,
     "ABCDEFGHIJKLMNOPQRSTUVWXYZ1", {"/books/a"}},
    {"name after the paths", {"c", "a", "-n", "X", "b"}, 0, true, "X", {"c", "a", "b"}},
    {"order kept, each path the place it names", {"z/../y", "./x", "z/../y"}, 0, true, "",
     {"y", "x", "y"}},
    {"separators repeated or trailing", {"/books//a/", "/books/./a/..", "/.."}, 0, true, "",
     {"/books/a", "/books", "/"}},
    {"the root, reached from a folder that is not there", {"/tw-no-such-folder/..", "/tw-no/such/../.."},
     0, true, "", {"/", "/"}},
    {"unknown option", {"-x"}, 1, false, "", {}},
    {"unknown long option", {"--verbose", "/books/a"}, 1, false, "", {}},
    {"-n without a value", {"-n"}, 1, false, "", {}},
    {"--name without a value", {"/books/a", "--name"}, 1, false, "", {}},
    {"--name= gives an empty name", {"--name=", "/books/a"}, 0, true, "", {"/books/a"}},
    {"a name that looks like an option", {"--name", "--class", "/books/a"}, 0, true, "--class",
     {"/books/a"}},
    {"after -- every word is a path", {"-n", "X", "--", "--name", "Y", "--name=Z"}, 0, true, "X",
     {"--name", "Y", "--name=Z"}},
    {"no help option", {"-h"}, 1, false, "", {}},
    {"slash is no switch", {"/n", "x"}, 0, true, "", {"/n", "x"}},
    // The toolkit would drop the word and move the others: the path taken
    // as the name, or the name empty.
    {"-n not UTF-8", {"-n", "\xff\xfe" "Bad\xc3", "/books/a"}, 1, false, "", {}, 2},
    {"--name not UTF-8", {"--name", "\xff\xfe" "Bad\xc3", "/books/a"}, 1, false, "", {}, 2},
    {"--name= not UTF-8", {"/books/a", "--name=\xe9t\xe9"}, 1, false, "", {}, 2},
    {"a path not UTF-8", {"-n", "X", "/books/a", "/books/caf\xe9"}, 1, false, "", {}, 4},
    {"an overlong form", {"/books/\xc0\xaf"}, 1, false, "", {}, 1},
    {"after --", {"--", "\xff"}, 1, false, "", {}, 2},
    {"UTF-8 kept", {"-n", "B\xc3\xbc" "cher", "/b\xc3\xbc" "cher"}, 0, true, "B\xc3\xbc" "cher",
     {"/b\xc3\xbc" "cher"}},
};

std::string CurrentFolder()
{
    char here[PATH_MAX];
    return getcwd(here, sizeof here) ? here : "";
}

TEST(TWStartupTest, CommandLineTable)
{
    for (const CommandLineCase& c : kCases) {
        SCOPED_TRACE(c.what);
        // As the program gives them to the toolkit.
        std::vector<std::string> words{"tomewright"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(TWFirstArgumentNotUTF8(words), c.notUTF8);
        if (c.notUTF8 != 0) {
            const std::string said = TWArgumentNotUTF8Message(words, c.notUTF8);
            EXPECT_EQ(said.rfind("Argument " + std::to_string(c.notUTF8) + " is not UTF-8 text: ", 0), 0u)
                << said;
            EXPECT_NE(said.find("Usage: tomewright [-n <str>] [ebook path...]"), std::string::npos) << said;
            continue;
        }
        std::vector<wxString> argv;
        for (const std::string& a : TWKeepOptionsFromToolkit(words))
            argv.push_back(wxString::FromUTF8(a));
        std::vector<std::wstring> storage;
        for (const wxString& a : argv)
            storage.push_back(a.ToStdWstring());
        std::vector<wchar_t*> wargv;
        for (std::wstring& a : storage)
            wargv.push_back(a.data());
        wargv.push_back(nullptr);
        wxCmdLineParser parser;
        parser.SetCmdLine(int(storage.size()), wargv.data());
        TWSetupCommandLine(parser);
        int result;
        {
            wxLogNull quiet; // the parser reports errors through the log
            result = parser.Parse(false);
        }
        if (c.parseResult == 0) {
            ASSERT_EQ(result, 0);
        } else {
            EXPECT_GT(result, 0);
            continue;
        }
        const TWCommandLine line = TWReadCommandLine(parser);
        EXPECT_EQ(line.isCmdLineRun, c.isCmdLineRun);
        EXPECT_EQ(line.appName.utf8_string(), c.appName);
        std::vector<std::string> paths, expected;
        for (const wxString& p : line.bookPaths)
            paths.push_back(p.utf8_string());
        for (const std::string& p : c.paths)
            expected.push_back(p[0] == '/' ? p : CurrentFolder() + "/" + p);
        EXPECT_EQ(paths, expected);
    }
}

// A path typed in one working folder names the same place read from any
// other: what is there by its real path (a link on the way resolved as the
// system resolves it), what is not by its text made absolute.
TEST(TWStartupTest, ABookPathIsMadeThePlaceItNames)
{
    const std::string work = tw::test::MakeTempDir("paths");
    char real[PATH_MAX];
    ASSERT_NE(realpath(work.c_str(), real), nullptr);
    const std::string root = real;
    ASSERT_EQ(mkdir((root + "/books").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/books/Sample").c_str(), 0755), 0);
    ASSERT_EQ(symlink("books", (root + "/shelf").c_str()), 0);
    ASSERT_EQ(symlink("books/Sample", (root + "/current").c_str()), 0);
    const std::string before = CurrentFolder();
    ASSERT_EQ(chdir((root + "/books").c_str()), 0);
    const struct
    {
        std::string typed;
        std::string named;
    } rows[] = {
        {"Sample", root + "/books/Sample"},
        {"./Sample/", root + "/books/Sample"},
        {"../shelf/Sample", root + "/books/Sample"},
        {"../current", root + "/books/Sample"},
        {"../current/..", root + "/books"},
        {"Missing", root + "/books/Missing"},
        {"Missing/../Other//", root + "/books/Other"},
        // The part that is there is the kernel's, ".." after a link included;
        // only what is not there is read as text.
        {"../current/../Missing", root + "/books/Missing"},
        {"../current/Missing/../..", root + "/books"},
        {"../shelf/Missing/", root + "/books/Missing"},
        {root + "/shelf/Sample", root + "/books/Sample"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(TWAbsolutePath(wxString::FromUTF8(row.typed)).utf8_string(), row.named) << row.typed;
    ASSERT_EQ(chdir(before.c_str()), 0);
}

// GTK takes any word --name, --name=... or the one after --name for itself:
// none may reach it, and nothing else is changed.
TEST(TWStartupTest, TheLongOptionIsKeptFromTheToolkit)
{
    const struct
    {
        std::vector<std::string> args; // after the program name
        std::vector<std::string> kept;
    } rows[] = {
        {{"--name", "My App", "/books/a"}, {"-n=My App", "/books/a"}},
        {{"--name=My App", "/books/a"}, {"-n=My App", "/books/a"}},
        {{"--name==x"}, {"-n==x"}},
        {{"--name"}, {"-n"}},
        {{"--name", "--name", "b"}, {"-n=--name", "b"}},
        {{"-n", "--name", "b"}, {"-n", "--name", "b"}},
        {{"-n"}, {"-n"}},
        {{"--", "--name", "x"}, {"--", "--name", "x"}},
        {{"a", "--", "--name=x", "--"}, {"a", "--", "--name=x", "--"}},
        {{"--display=:1", "--names", "-name", "x", "--name", "y", "b"},
         {"--display=:1", "--names", "-name", "x", "-n=y", "b"}},
        {{}, {}},
    };
    for (const auto& row : rows) {
        std::vector<std::string> words{"/usr/bin/tomewright"};
        words.insert(words.end(), row.args.begin(), row.args.end());
        std::vector<std::string> expected{"/usr/bin/tomewright"};
        expected.insert(expected.end(), row.kept.begin(), row.kept.end());
        EXPECT_EQ(TWKeepOptionsFromToolkit(words), expected);
    }
    EXPECT_TRUE(TWKeepOptionsFromToolkit({}).empty());
}

TEST(TWStartupTest, UsageNamesTheOptionAndThePaths)
{
    wxCmdLineParser parser;
    TWSetupCommandLine(parser);
    const std::string usage = parser.GetUsageString().utf8_string();
    EXPECT_NE(usage.find("-n"), std::string::npos) << usage;
    EXPECT_NE(usage.find("--name"), std::string::npos) << usage;
    EXPECT_NE(usage.find("ebook path"), std::string::npos) << usage;
    EXPECT_EQ(usage.find("--help"), std::string::npos) << usage;
}

// Runs before any lookup prefix holds catalogs (prefixes only accumulate).
TEST(TWStartupTest, MissingCatalogsAreReported)
{
    const std::string empty = tw::test::MakeTempDir("nocatalogs");
    EXPECT_FALSE(TWLoadCatalogs(wxString::FromUTF8(empty)));
}

TEST(TWStartupTest, AnIncompleteResourcesFolderIsNamedWithWhatItLacks)
{
    struct Case {
        const char* what;
        std::vector<std::string> files; // made in the folder
        bool folder;                    // false: there is no folder at all
        std::vector<std::string> named;  // besides the folder
        std::vector<std::string> absent; // present, so never named
    };
    const std::vector<Case> cases = {
        {"no such folder", {}, false, {"does not exist"}, {"res.zip"}},
        {"an empty folder", {}, true,
         {"lacks res.zip, en/lang.mo and en/en.mo, or cannot read them. "}, {}},
        {"no layouts", {"en/lang.mo", "en/en.mo"}, true, {"lacks res.zip, or cannot read it. "},
         {"lang.mo", "en.mo"}},
        {"one catalog", {"res.zip", "en/lang.mo"}, true, {"lacks en/en.mo, or cannot read it. "},
         {"res.zip", "lang.mo"}},
        {"no catalogs", {"res.zip"}, true, {"lacks en/lang.mo and en/en.mo, or cannot read them. "},
         {"res.zip"}},
        {"a folder named like a catalog", {"res.zip", "en/lang.mo", "en/en.mo/x"}, true, {"en/en.mo"},
         {"res.zip", "lang.mo"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = tw::test::MakeTempDir("resources") + "/resources";
        if (c.folder)
            ASSERT_TRUE(wxFileName::Mkdir(wxString::FromUTF8(folder)));
        for (const std::string& file : c.files) {
            ASSERT_TRUE(wxFileName::Mkdir(wxFileName(wxString::FromUTF8(folder + "/" + file)).GetPath(),
                                          0700, wxPATH_MKDIR_FULL));
            ASSERT_TRUE(tw::test::WriteFile(folder + "/" + file, "x"));
        }
        const std::string problem = TWCheckResources(wxString::FromUTF8(folder)).utf8_string();
        EXPECT_NE(problem.find("resources folder " + folder), std::string::npos) << problem;
        for (const std::string& part : c.named)
            EXPECT_NE(problem.find(part), std::string::npos) << part << ": " << problem;
        for (const std::string& part : c.absent)
            EXPECT_EQ(problem.find(part), std::string::npos) << part << ": " << problem;
    }
    // A file where the folder should be.
    const std::string file = tw::test::MakeTempDir("resources") + "/resources";
    ASSERT_TRUE(tw::test::WriteFile(file, "x"));
    EXPECT_NE(TWCheckResources(wxString::FromUTF8(file)).find("is not a folder"), wxString::npos);
    // The build's own folder is complete.
    EXPECT_EQ(TWCheckResources(wxString::FromUTF8(tw::test::ResourcesDir())), "");
}

TEST(TWStartupTest, CatalogsOfTheResourcesFolderTranslate)
{
    ASSERT_TRUE(TWLoadCatalogs(wxString::FromUTF8(tw::test::ResourcesDir())));
    EXPECT_EQ(wxGetTranslation("Tomewright"), "Tomewright");
    // A key of the program's catalog comes back as its English text...
    EXPECT_EQ(wxGetTranslation("TB_New"), "New");
    // ... and a key no catalog has shows as itself.
    EXPECT_EQ(wxGetTranslation("NoSuchKey_ForTesting"), "NoSuchKey_ForTesting");
}

// What can stand in a data folder's lock file's place: what a kill during
// start-up leaves, what the toolkit's own checker could not read, what a
// copied or restored folder holds, and what is no file at all.
struct LockFileState
{
    const char* what;
    std::function<bool(const std::string& lock)> make;
    // Why the note says it was moved aside; nullptr: nothing is.
    const char* aside;
    // A row about permissions holds for an ordinary user, whom modes stop:
    // it runs as one (root opens any file).
    bool asUser = false;
    unsigned mode = 0600; // the lock file's mode once it is held
    // Why the row cannot be made on this machine, when make fails.
    const char* unavailable = nullptr;
};

// Gives the lock file to the user a row runs as.
bool Owned(const std::string& lock)
{
    return ::lchown(lock.c_str(), tw::test::OrdinaryUid(), tw::test::OrdinaryGid()) == 0;
}

bool Immutable(const std::string& lock, bool on)
{
    return tw::test::RunProcess({"chattr", on ? "+i" : "-i", lock}, nullptr, 30) == 0;
}

const LockFileState kLockFileStates[] = {
    {"no file", [](const std::string&) { return true; }, nullptr},
    {"an empty file", [](const std::string& lock) { return tw::test::WriteFile(lock, ""); }, nullptr},
    {"garbage", [](const std::string& lock) { return tw::test::WriteFile(lock, "\x01not a pid\n"); },
     nullptr},
    {"a zero", [](const std::string& lock) { return tw::test::WriteFile(lock, "0"); }, nullptr},
    {"mode 0644",
     [](const std::string& lock) {
         return tw::test::WriteFile(lock, "12345\n") && ::chmod(lock.c_str(), 0644) == 0;
     },
     nullptr},
    {"mode 0400",
     [](const std::string& lock) {
         return tw::test::WriteFile(lock, "") && ::chmod(lock.c_str(), 0400) == 0 && Owned(lock);
     },
     nullptr, true},
    {"mode 0000, closed to its owner too",
     [](const std::string& lock) {
         return tw::test::WriteFile(lock, "") && ::chmod(lock.c_str(), 0) == 0 && Owned(lock);
     },
     nullptr, true},
    // Another user's (a folder restored by root), which this user may read:
    // locked as it is, and left as it is.
    {"another user's file, mode 0644",
     [](const std::string& lock) {
         return ::geteuid() == 0 && tw::test::WriteFile(lock, "12345\n") && ::chmod(lock.c_str(), 0644) == 0;
     },
     nullptr, true, 0644, "only root can make a file of another user"},
    // Nobody may change it, root included: locked read-only.
    {"an immutable file",
     [](const std::string& lock) {
         return tw::test::WriteFile(lock, "") && ::chmod(lock.c_str(), 0600) == 0 && Immutable(lock, true);
     },
     nullptr, false, 0600, "chattr +i cannot be used on this file system"},
    {"a folder",
     [](const std::string& lock) {
         return ::mkdir(lock.c_str(), 0700) == 0 && tw::test::WriteFile(lock + "/kept", "kept");
     },
     "a folder, not a file"},
    {"a dangling link", [](const std::string& lock) { return ::symlink("no-such-file", lock.c_str()) == 0; },
     "a symbolic link, not a file"},
    {"a link to a file",
     [](const std::string& lock) {
         return tw::test::WriteFile(lock + "-target", "target") &&
                ::symlink((lock + "-target").c_str(), lock.c_str()) == 0;
     },
     "a symbolic link, not a file"},
    // The other name is another file of the user's: its mode stays.
    {"a hard link to a file elsewhere",
     [](const std::string& lock) {
         return tw::test::WriteFile(lock + "-target", "target") &&
                ::chmod((lock + "-target").c_str(), 0644) == 0 &&
                ::link((lock + "-target").c_str(), lock.c_str()) == 0;
     },
     "a file with 2 hard links, not a file of its own"},
    {"a FIFO", [](const std::string& lock) { return ::mkfifo(lock.c_str(), 0600) == 0; },
     "a FIFO, not a file"},
};

// Names in folder, sorted, with what each is.
std::vector<std::string> Listing(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            struct stat st;
            if (name != "." && name != ".." && ::lstat((folder + "/" + name).c_str(), &st) == 0)
                names.push_back(name + " " + std::to_string(st.st_mode));
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string AllNotes(const TWInstanceLock& lock)
{
    std::string all;
    for (const wxString& note : lock.Notes())
        all += note.utf8_string() + "\n";
    return all;
}

// The one set-aside name in folder, or empty.
std::string Aside(const std::string& folder)
{
    std::string found;
    for (const std::string& entry : Listing(folder))
        if (entry.rfind(".instance.lock.bad-", 0) == 0)
            found = folder + "/" + entry.substr(0, entry.find(' '));
    return found;
}

// A child process that takes the lock of folder once the parent closes its
// end of go, says what it got, and holds it until the parent closes its end
// of hold (or dies).
struct LockTaker
{
    pid_t pid = -1;
    int result = -1; // reads two bytes: '0' + the state, '0' + the notes
    int notes = -1;  // how many notes the child's start made, once State() has it

    LockTaker(const std::string& folder, const int go[2], const int hold[2])
    {
        int pipes[2];
        if (::pipe2(pipes, O_CLOEXEC) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::close(go[1]);
            ::close(hold[1]);
            char byte;
            while (::read(go[0], &byte, 1) < 0 && errno == EINTR) {
            }
            TWInstanceLock lock(wxString::FromUTF8(folder));
            const char said[2] = {char('0' + int(lock.GetState())),
                                  char('0' + std::min<size_t>(lock.Notes().size(), 9))};
            if (::write(pipes[1], said, 2) != 2)
                ::_exit(3);
            while (::read(hold[0], &byte, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        ::close(pipes[1]);
        result = pipes[0];
    }

    // The state the child got, or -1 when it said nothing within seconds.
    int State(int seconds)
    {
        pollfd p{result, POLLIN, 0};
        char said[2];
        if (::poll(&p, 1, seconds * 1000) != 1 || ::read(result, said, 2) != 2)
            return -1;
        notes = said[1] - '0';
        return said[0] - '0';
    }

    // True when the child ended by itself within seconds.
    bool Wait(int seconds)
    {
        for (int i = 0; i < seconds * 100; ++i) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid)
                return true;
            ::usleep(10000);
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return false;
    }

    ~LockTaker()
    {
        if (result >= 0)
            ::close(result);
    }
};

// A start in another process while the caller holds the lock: its state
// (-1 when it did not answer within 10 s: a start that waits for the
// lock is let go instead of hanging the test), and its notes.
int StartElsewhere(const std::string& folder, int& notes)
{
    int go[2], hold[2];
    if (::pipe2(go, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0)
        return -1;
    LockTaker taker(folder, go, hold);
    ::close(go[0]);
    ::close(hold[0]);
    ::close(go[1]);
    const int state = taker.State(10);
    notes = taker.notes;
    if (state < 0)
        ::kill(taker.pid, SIGKILL);
    ::close(hold[1]);
    if (!taker.Wait(30))
        return -1;
    return state;
}

// The first start in folder, whose lock file is in state, is let in; a
// second one is kept out and changes nothing; the next start once the
// first has ended is let in.
void CheckLockFileState(const LockFileState& state, const std::string& folder)
{
    const std::string path = folder + "/.instance.lock";
    struct stat target;
    const bool hasTarget = ::lstat((path + "-target").c_str(), &target) == 0;

    auto first = std::make_unique<TWInstanceLock>(wxString::FromUTF8(folder));
    ASSERT_EQ(first->GetState(), TWInstanceLock::State::Held) << first->Problem();
    EXPECT_EQ(first->GetPath().utf8_string(), path);
    struct stat st;
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(st.st_mode & 07777, state.mode);
    const std::string notes = AllNotes(*first);
    const std::string aside = Aside(folder);
    if (state.aside) {
        // Moved, not followed and not removed: what it was is kept.
        EXPECT_NE(notes.find(std::string("was ") + state.aside + ": it was moved aside to " + aside),
                  std::string::npos)
            << notes;
        ASSERT_FALSE(aside.empty());
        struct stat kept;
        ASSERT_EQ(::lstat(aside.c_str(), &kept), 0);
        const std::string why = state.aside;
        if (why == "a folder, not a file")
            EXPECT_EQ(tw::test::ReadFile(aside + "/kept"), "kept");
        else if (why == "a symbolic link, not a file")
            EXPECT_TRUE(S_ISLNK(kept.st_mode));
        else if (why == "a FIFO, not a file")
            EXPECT_TRUE(S_ISFIFO(kept.st_mode));
        else
            EXPECT_TRUE(S_ISREG(kept.st_mode) && kept.st_ino == target.st_ino);
    } else {
        EXPECT_EQ(notes.find("moved aside"), std::string::npos) << notes;
        EXPECT_TRUE(aside.empty()) << aside;
    }
    if (hasTarget) {
        // What a link leads to is another file: never changed, never locked.
        EXPECT_EQ(tw::test::ReadFile(path + "-target"), "target");
        struct stat now;
        ASSERT_EQ(::lstat((path + "-target").c_str(), &now), 0);
        EXPECT_EQ(now.st_mode, target.st_mode);
        const int fd = ::open((path + "-target").c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the link's target was locked";
        ::close(fd);
    }

    // A second start changes nothing and is kept out, however often.
    const std::vector<std::string> before = Listing(folder);
    for (int i = 0; i < 2; ++i) {
        int notesOfSecond = -1;
        ASSERT_EQ(StartElsewhere(folder, notesOfSecond), int(TWInstanceLock::State::InUse));
        EXPECT_EQ(notesOfSecond, 0);
    }
    EXPECT_EQ(Listing(folder), before);

    // Once the first has ended, the next start is let in.
    first.reset();
    TWInstanceLock next(wxString::FromUTF8(folder));
    EXPECT_EQ(next.GetState(), TWInstanceLock::State::Held) << next.Problem();
    EXPECT_EQ(Listing(folder), before);
}

TEST(TWStartupTest, TheInstanceLockLetsTheFirstStartInAndKeepsTheSecondOutInEveryStateOfItsFile)
{
    std::string unavailable;
    for (const LockFileState& state : kLockFileStates) {
        SCOPED_TRACE(state.what);
        std::optional<tw::test::OrdinaryUserFolder> user;
        std::string folder;
        if (state.asUser) {
            user.emplace();
            ASSERT_FALSE(user->path.empty());
            folder = user->path + "/Tomewright";
        } else {
            folder = tw::test::MakeTempDir("lock") + "/Tomewright";
        }
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        if (state.asUser)
            ASSERT_EQ(::chown(folder.c_str(), tw::test::OrdinaryUid(), tw::test::OrdinaryGid()), 0);
        const std::string path = folder + "/.instance.lock";
        if (!state.make(path)) {
            ASSERT_TRUE(state.unavailable) << "the state cannot be made";
            unavailable += std::string(state.what) + ": " + state.unavailable + ". ";
            continue;
        }
        if (state.asUser)
            tw::test::RunInChild([&] { CheckLockFileState(state, folder); }, true);
        else
            CheckLockFileState(state, folder);
        if (state.unavailable && std::string(state.what) == "an immutable file")
            EXPECT_TRUE(Immutable(path, false));
        if (HasFatalFailure())
            return;
    }
    if (!unavailable.empty())
        GTEST_SKIP() << "every other row ran; not checked here: " << unavailable;
}

TEST(TWStartupTest, OfTwoStartsAtTheSameInstantOneIsLetIn)
{
    const int held = int(TWInstanceLock::State::Held);
    const int inUse = int(TWInstanceLock::State::InUse);
    // The states a start repairs are the ones where two starts could meet.
    const std::vector<std::string> states = {"no file", "an empty file", "a folder", "a dangling link",
                                             "a FIFO"};
    for (int round = 0; round < 60; ++round) {
        const LockFileState& state = *std::find_if(
            std::begin(kLockFileStates), std::end(kLockFileStates),
            [&](const LockFileState& s) { return s.what == states[round % states.size()]; });
        SCOPED_TRACE(std::string(state.what) + ", round " + std::to_string(round));
        const std::string folder = tw::test::MakeTempDir("race") + "/Tomewright";
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_TRUE(state.make(folder + "/.instance.lock"));
        int go[2], hold[2];
        ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
        LockTaker a(folder, go, hold);
        LockTaker b(folder, go, hold);
        ::close(go[0]);
        ::close(hold[0]);
        ASSERT_GT(a.pid, 0);
        ASSERT_GT(b.pid, 0);
        ::close(go[1]); // both read the end at once
        const int first = a.State(30);
        const int second = b.State(30);
        ::close(hold[1]);
        EXPECT_TRUE(a.Wait(30));
        EXPECT_TRUE(b.Wait(30));
        EXPECT_TRUE((first == held && second == inUse) || (first == inUse && second == held))
            << first << " " << second;
        // Whatever stood there is kept once, beside one lock file.
        struct stat st;
        ASSERT_EQ(::lstat((folder + "/.instance.lock").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(Listing(folder).size(), state.aside ? 2u : 1u);
    }
}

// A start that cannot judge keeps out: a place to repair while the folder
// stays locked (a start that never ends its turn) is not taken over.
TEST(TWStartupTest, ARepairThatNeverGetsItsTurnKeepsTheStartOut)
{
    const std::string folder = tw::test::MakeTempDir("turn") + "/Tomewright";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::symlink("gone", (folder + "/.instance.lock").c_str()), 0);
    const int held = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const std::vector<std::string> before = Listing(folder);
    TWInstanceLock lock(wxString::FromUTF8(folder));
    EXPECT_EQ(lock.GetState(), TWInstanceLock::State::Unusable);
    EXPECT_EQ(lock.Problem(), "another start keeps the data folder locked");
    EXPECT_EQ(Listing(folder), before);
    ::close(held);
    EXPECT_EQ(TWInstanceLock(wxString::FromUTF8(folder)).GetState(), TWInstanceLock::State::Held);
}

TEST(TWStartupTest, ALockLeftByAKilledInstanceIsFreeAgain)
{
    const std::string folder = tw::test::MakeTempDir("killed") + "/Tomewright";
    int go[2], hold[2];
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
    LockTaker killed(folder, go, hold);
    ASSERT_GT(killed.pid, 0);
    ::close(go[1]);
    ASSERT_EQ(killed.State(30), int(TWInstanceLock::State::Held));
    int notes = -1;
    EXPECT_EQ(StartElsewhere(folder, notes), int(TWInstanceLock::State::InUse));
    ::kill(killed.pid, SIGKILL);
    EXPECT_TRUE(killed.Wait(30));
    EXPECT_EQ(TWInstanceLock(wxString::FromUTF8(folder)).GetState(), TWInstanceLock::State::Held);
    ::close(go[0]);
    ::close(hold[0]);
    ::close(hold[1]);
}

} // namespace
