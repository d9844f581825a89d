// tw-test: gui timeout=240
// The real program on a private display and in a private home: it starts,
// logs "App Startup", shows its main window and ends cleanly on SIGTERM;
// a bad command line ends it at once with the usage text and no log.
#include <gtest/gtest.h>

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BookServer.h"
#include "DocumentFixture.h"
#include "ProgramFixture.h"
#include "TWApp.h"
#include "TWAppConfig.h"
#include "TWAppManager.h"
#include "TestSupport.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using tw::test::FileExists;
using tw::test::ProcessState;
using tw::test::ReadFile;

// A home of its own for one run of the program.
struct Home
{
    std::string root;
    std::string data;
    std::vector<std::string> env;

    explicit Home(const std::string& root) : root(root), data(root + "/data")
    {
        env = {"HOME=" + root, "XDG_DATA_HOME=" + data, "XDG_CONFIG_HOME=" + root + "/config",
               "XDG_CACHE_HOME=" + root + "/cache", "TMPDIR=" + root + "/tmp"};
        ::mkdir((root + "/tmp").c_str(), 0700);
    }
    std::string Log() const { return data + "/Tomewright/Log/Tomewright.log"; }
};

// The program started in the background, its output in a file.
class Program
{
public:
    // launcher, when given, is a command that runs the program: the program's
    // path and args follow it.
    Program(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
            const std::string& outputFile, const std::vector<std::string>& launcher = {})
    {
        std::vector<std::string> argv = launcher;
        argv.push_back(tw::test::ProgramPath());
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (auto& a : argv)
            cargv.push_back(const_cast<char*>(a.c_str()));
        cargv.push_back(nullptr);
        // An overridden variable must not stay in front: the first of two
        // equal names is the one a program sees.
        std::vector<std::string> envStore;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('=') + 1);
            bool overridden = false;
            for (const std::string& x : extraEnv)
                overridden = overridden || x.compare(0, name.size(), name) == 0;
            if (!overridden)
                envStore.push_back(entry);
        }
        envStore.insert(envStore.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> cenv;
        for (auto& e : envStore)
            cenv.push_back(e.data());
        cenv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (::posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    ~Program()
    {
        if (pid > 0 && !exited) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    bool Started() const { return pid > 0; }
    pid_t Pid() const { return pid; }
    bool Running() const
    {
        const char state = ProcessState(pid);
        return !exited && state != 0 && state != 'Z';
    }
    void Signal(int signal) { ::kill(pid, signal); }

    // The exit status, or -1 when it had to be killed after the time-out.
    int Wait(std::chrono::seconds timeout)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            const pid_t got = ::waitpid(pid, &status, WNOHANG);
            if (got == pid) {
                exited = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(100ms);
        }
        return -1;
    }

private:
    pid_t pid = -1;
    bool exited = false;
};

bool WaitForText(const std::string& path, const std::string& text, std::chrono::seconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (ReadFile(path).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(200ms);
    }
    return false;
}

TEST(TWMainStartupTest, ABadCommandLineEndsWithUsageAndNoLog)
{
    const struct
    {
        std::vector<std::string> args;
        const char* said; // besides the usage
    } cases[] = {
        {{"-x"}, "Unknown option 'x'"},
        {{"-n"}, ""},
        {{"--bogus", "/books/a"}, ""},
        {{"/books/a", "-n"}, ""},
        {{"--name"}, ""},
        {{"/books/a", "--name"}, ""},
        // A word that is not UTF-8 is not dropped, moving the others.
        {{"-n", "\xff\xfe" "Bad\xc3", "/books/a"}, "Argument 2 is not UTF-8 text: \\xff\\xfeBad\\xc3"},
        {{"--name", "\xff\xfe" "Bad\xc3", "/books/a"}, "Argument 2 is not UTF-8 text: \\xff\\xfeBad\\xc3"},
        {{"/books/a", "/books/caf\xe9"}, "Argument 2 is not UTF-8 text: /books/caf\\xe9"},
    };
    for (const auto& [args, said] : cases) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : std::string()));
        Home home(tw::test::MakeTempDir("badargs"));
        const std::string out = home.root + "/output.txt";
        Program program(args, home.env, out);
        ASSERT_TRUE(program.Started());
        const int status = program.Wait(60s);
        const std::string output = ReadFile(out);
        EXPECT_NE(status, 0) << output;
        EXPECT_NE(status, -1) << "did not end by itself: " << output;
        EXPECT_NE(output.find("Usage"), std::string::npos) << output;
        EXPECT_NE(output.find("--name"), std::string::npos) << output;
        EXPECT_NE(output.find(said), std::string::npos) << output;
        EXPECT_EQ(output.find("couldn't be converted"), std::string::npos) << output;
        EXPECT_EQ(output.find("Gtk-"), std::string::npos) << output;
        EXPECT_FALSE(FileExists(home.Log()));
        EXPECT_FALSE(wxFileName::DirExists(home.data + "/Tomewright"));
    }
}

// The toolkit takes a --name of its own out of the command line, for the
// windows' class: the program's option must reach the program in every
// spelling.  A name longer than an app's is cut, and the run says so.
TEST(TWMainStartupTest, TheLongNameOptionReachesTheProgramInBothSpellings)
{
    const std::string name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1";
    const std::string umlauts = "B\xc3\xbc" "cherB\xc3\xbc" "cherB\xc3\xbc" "cherB\xc3\xbc" "cherB\xc3\xbc" "cher";
    const struct
    {
        std::vector<std::string> spelling;
        const char* locale; // LC_ALL, when set
        std::string kept;
    } cases[] = {
        {{"-n", name}, nullptr, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
        {{"--name", name}, nullptr, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
        {{"--name=" + name}, nullptr, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
        // UTF-8 whatever the locale's encoding.
        {{"-n", umlauts}, "C", umlauts.substr(0, 31)}, // 26 characters
    };
    for (const auto& [spelling, locale, kept] : cases) {
        SCOPED_TRACE(spelling[0] + (locale ? std::string(" LC_ALL=") + locale : std::string()));
        Home home(tw::test::MakeTempDir("longname"));
        if (locale)
            home.env.push_back(std::string("LC_ALL=") + locale);
        std::vector<std::string> args = spelling;
        args.push_back(tw::test::MakeEBookFolder(home.root, "Shelf"));
        const std::string out = home.root + "/output.txt";
        Program program(args, home.env, out);
        ASSERT_TRUE(program.Started());
        EXPECT_TRUE(WaitForText(out, "its first 26 are used: \"" + kept + "\"", 60s)) << ReadFile(out);
        program.Signal(SIGTERM);
        EXPECT_EQ(program.Wait(60s), 0) << ReadFile(out);
        EXPECT_EQ(ReadFile(out).find("Gtk-"), std::string::npos) << ReadFile(out);
    }
}

TEST(TWMainStartupTest, StartsShowsItsWindowAndEndsCleanlyOnSigterm)
{
    // An app in the list, so that no first-start wizard opens.  The fixture
    // writes into this test program's private home, which the program
    // inherits.
    tw::test::ResetDocuments();
    tw::test::MakeListedApp("Listed");
    wxString dataHome;
    ASSERT_TRUE(wxGetEnv("XDG_DATA_HOME", &dataHome));
    const std::string log = dataHome.utf8_string() + "/Tomewright/Log/Tomewright.log";
    const std::string out = tw::test::MakeTempDir("out") + "/output.txt";

    Program program({}, {}, out);
    ASSERT_TRUE(program.Started());
    // The log reaches the disk at the next rewrite (every 5 seconds).
    ASSERT_TRUE(WaitForText(log, " - Main window shown", 60s)) << ReadFile(out);
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(60s), 0) << ReadFile(out);

    const std::string text = ReadFile(log);
    const size_t startup = text.find(" - App Startup\n");
    ASSERT_NE(startup, std::string::npos) << text;
    EXPECT_LT(startup, text.find(" - Main window shown\n"));
    // The window stored its geometry on the way out.
    const std::string config = ReadFile(dataHome.utf8_string() + "/Tomewright/config.xml");
    EXPECT_NE(config.find("mainWindowWidth="), std::string::npos) << config;
    EXPECT_EQ(ReadFile(out).find("Cannot set locale"), std::string::npos) << ReadFile(out);
}

TEST(TWMainStartupTest, AFirstStartEndsCleanlyOnSigtermToo)
{
    // An empty home: the first-start wizard (or whatever modal window the
    // start-up opens) is ended by the signal, and the program still ends.
    Home home(tw::test::MakeTempDir("first"));
    const std::string out = home.root + "/output.txt";
    Program program({}, home.env, out);
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(WaitForText(home.Log(), " - App Startup", 60s)) << ReadFile(out);
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(60s), 0) << ReadFile(out);
    EXPECT_NE(ReadFile(home.Log()).find("Closing on request of the system"), std::string::npos)
        << ReadFile(home.Log());
}

TEST(TWMainStartupTest, ADeeplyNestedAppListIsMovedAsideOnceAndTheProgramStaysUp)
{
    // An app list nested far deeper than any real one, as an attacker or a
    // broken tool might leave it: it crashed every start before.
    Home home(tw::test::MakeTempDir("deep"));
    const std::string folder = home.data + "/Tomewright";
    ASSERT_TRUE(wxFileName::Mkdir(folder, 0700, wxPATH_MKDIR_FULL));
    const std::string list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Tomewright "
                             "Version=\"2\"><Apps><App ID=\"1\" Name=\"Mine\"/>" +
                             tw::test::NestedXml("App", 200000) + "</Apps></Tomewright>\n";
    ASSERT_TRUE(tw::test::WriteFile(folder + "/app.xml", list));
    auto asideCopies = [&] {
        std::vector<std::string> copies;
        wxArrayString files;
        wxDir::GetAllFiles(folder, &files, "app.xml.bad-*", wxDIR_FILES);
        for (const wxString& file : files)
            copies.push_back(file.utf8_string());
        return copies;
    };

    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        const std::string out = home.root + "/output-" + std::to_string(start) + ".txt";
        ::unlink(home.Log().c_str());
        Program program({}, home.env, out);
        ASSERT_TRUE(program.Started());
        ASSERT_TRUE(WaitForText(home.Log(), " - App Startup", 60s)) << ReadFile(out);
        if (start == 1)
            EXPECT_TRUE(WaitForText(home.Log(), "could not be read. It was kept as", 60s))
                << ReadFile(home.Log());
        program.Signal(SIGTERM);
        EXPECT_EQ(program.Wait(60s), 0) << ReadFile(out);
        const std::vector<std::string> copies = asideCopies();
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(ReadFile(copies[0]), list);
    }
}

// The app list of a home whose first start is over: one app, so that no
// first-start wizard opens.
const char kListedApp[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Tomewright Version=\"2\">"
                          "<Apps><App ID=\"1\" Name=\"Listed\"/></Apps></Tomewright>\n";

TEST(TWMainStartupTest, ABookNestedTooDeepInAnotherEncodingIsUnreadableAndTheProgramStaysUp)
{
    // A book added while its title was empty is read again at every start;
    // its description declares an encoding of its own and nests a million
    // elements.
    Home home(tw::test::MakeTempDir("deepbook"));
    const std::string folder = home.data + "/Tomewright";
    const std::string book = home.root + "/book";
    ASSERT_TRUE(wxFileName::Mkdir(folder, 0700, wxPATH_MKDIR_FULL));
    ASSERT_TRUE(wxFileName::Mkdir(book + "/content/medium", 0700, wxPATH_MKDIR_FULL));
    ASSERT_TRUE(wxFileName::Mkdir(book + "/data", 0700, wxPATH_MKDIR_FULL));
    ASSERT_TRUE(tw::test::WriteFile(book + "/content/medium/page1.jpg", "\xff\xd8"));
    ASSERT_TRUE(tw::test::WriteFile(book + "/data/bookinfo.xml",
                                    "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n" +
                                        tw::test::NestedXml("bookinfo", 1000000, "title=\"Deep\"")));
    const std::string list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Tomewright Version=\"2\">"
                             "<Apps><App ID=\"1\" Name=\"Listed\"><Books><Book ID=\"1\" Title=\"\" Path=\"" +
                             book + "\" isURL=\"false\"/></Books></App></Apps></Tomewright>\n";
    ASSERT_TRUE(tw::test::WriteFile(folder + "/app.xml", list));

    const std::string out = home.root + "/output.txt";
    Program program({}, home.env, out);
    ASSERT_TRUE(program.Started());
    EXPECT_TRUE(WaitForText(out, "Load bookinfo failed " + book + "/data/bookinfo.xml", 60s))
        << ReadFile(out);
    ASSERT_TRUE(WaitForText(out, " - Main window shown", 60s)) << ReadFile(out);
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(60s), 0) << ReadFile(out);
}

// The visible windows of that exact title.
std::vector<std::string> VisibleWindows(const std::string& title)
{
    std::string output;
    tw::test::RunProcess({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, &output, 10);
    std::vector<std::string> ids;
    for (const std::string& id : tw::test::SplitLines(output))
        if (!id.empty())
            ids.push_back(id);
    return ids;
}

size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A command that runs a program with the data folder on a file system of
// its own that is full (a small tmpfs in a mount namespace of the program's
// own, so nothing is mounted for anybody else), seeded with the files of
// seed.  Empty when this machine allows no such namespace.
std::vector<std::string> FullDiskLauncher(const std::string& data, const std::string& seed)
{
    const std::vector<std::string> unshare =
        ::geteuid() == 0 ? std::vector<std::string>{"/usr/bin/unshare", "-m", "--"}
                         : std::vector<std::string>{"/usr/bin/unshare", "-r", "-m", "--"};
    const std::string script =
        "mount -t tmpfs -o size=256k tmpfs \"$1\" || exit 90\n"
        "mkdir -p \"$1/Tomewright\" && cp -R \"$2/.\" \"$1/Tomewright/\" || exit 91\n"
        "dd if=/dev/zero of=\"$1/fill\" bs=4096 >/dev/null 2>&1\n"
        "shift 2\nexec \"$@\"\n";
    std::vector<std::string> launcher = unshare;
    launcher.insert(launcher.end(), {"/bin/sh", "-c", script, "sh", data, seed});
    // Tried once with "true" for the program.
    std::vector<std::string> probe = launcher;
    probe.push_back("/bin/true");
    std::string output;
    if (tw::test::RunProcess(probe, &output, 30) != 0)
        return {};
    return launcher;
}

TEST(TWMainStartupTest, ADamagedConfigIsKeptAsItWasAndTheUserIsTold)
{
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"cut off in the middle",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TomewrightConfig mainWindowX=\"10\">\n"
         "  <FTPHostInfo label=\"My server\" address=\"ftp.example.org\" user"},
        {"not XML at all", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
        {"nested too deep", tw::test::NestedXml("TomewrightConfig", 200000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Home home(tw::test::MakeTempDir("badconfig"));
        const std::string folder = home.data + "/Tomewright";
        ASSERT_TRUE(wxFileName::Mkdir(wxString::FromUTF8(folder), 0700, wxPATH_MKDIR_FULL));
        ASSERT_TRUE(tw::test::WriteFile(folder + "/app.xml", kListedApp));
        ASSERT_TRUE(tw::test::WriteFile(folder + "/config.xml", c.bytes));
        const std::string out = home.root + "/output.txt";
        Program program({}, home.env, out);
        ASSERT_TRUE(program.Started());
        ASSERT_TRUE(WaitForText(out, " - Settings notice shown", 60s)) << ReadFile(out);
        // The notice is a box over the main window, both titled so.
        bool boxShown = false;
        for (int i = 0; i < 40 && !boxShown; ++i) {
            boxShown = VisibleWindows("Tomewright").size() == 2;
            if (!boxShown)
                std::this_thread::sleep_for(250ms);
        }
        EXPECT_TRUE(boxShown);
        // The signal ends the box, then the program, which saves anew.
        program.Signal(SIGTERM);
        EXPECT_EQ(program.Wait(60s), 0) << ReadFile(out);

        wxArrayString found;
        wxDir::GetAllFiles(wxString::FromUTF8(folder), &found, "config.xml.bad-*", wxDIR_FILES);
        ASSERT_EQ(found.size(), 1u) << ReadFile(out);
        const std::string aside = found[0].utf8_string();
        EXPECT_EQ(ReadFile(aside), c.bytes) << "kept byte for byte";
        const std::string log = ReadFile(home.Log());
        EXPECT_EQ(CountOf(log, "Settings notice shown"), 1u) << log;
        EXPECT_NE(log.find("TWError The settings file " + folder + "/config.xml could not be read ("),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("). It was kept as " + aside),
                  std::string::npos)
            << log;
        EXPECT_NE(ReadFile(folder + "/config.xml").find("mainWindowWidth="), std::string::npos);
    }
}

// The remembered host's password that only an older config.xml holds
// outlives a start and quit that cannot keep it elsewhere: without a
// keyring, and with a keyring-id that cannot be read (told in a box).
TEST(TWMainStartupTest, APasswordOnlyConfigHoldsOutlivesARunThatCannotKeepIt)
{
    const struct
    {
        const char* what;
        std::function<bool(const std::string& folder)> make;
    } rows[] = {
        {"no keyring", [](const std::string&) { return true; }},
        {"a keyring-id that is a folder",
         [](const std::string& folder) { return ::mkdir((folder + "/keyring-id").c_str(), 0700) == 0; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Home home(tw::test::MakeTempDir("onlyinfile"));
        const std::string folder = home.data + "/Tomewright";
        ASSERT_TRUE(wxFileName::Mkdir(wxString::FromUTF8(folder), 0700, wxPATH_MKDIR_FULL));
        ASSERT_TRUE(tw::test::WriteFile(folder + "/app.xml", kListedApp));
        ASSERT_TRUE(tw::test::WriteFile(folder + "/config.xml",
                                        "<TomewrightConfig><FTPHostInfo label=\"Shop\" "
                                        "address=\"ftp.one\" username=\"u1\" password=\"p1older\" "
                                        "folder=\"\"/></TomewrightConfig>"));
        ASSERT_TRUE(row.make(folder));
        // No session bus, and no bus in the runtime folder.
        std::vector<std::string> env = home.env;
        env.push_back("DBUS_SESSION_BUS_ADDRESS=");
        env.push_back("XDG_RUNTIME_DIR=" + tw::test::MakeTempDir("run"));
        const std::string out = home.root + "/output.txt";
        Program program({}, env, out);
        ASSERT_TRUE(program.Started());
        ASSERT_TRUE(WaitForText(out, " - Main window shown", 60s)) << ReadFile(out);
        program.Signal(SIGTERM);
        EXPECT_EQ(program.Wait(60s), 0) << ReadFile(out);
        const std::string config = ReadFile(folder + "/config.xml");
        EXPECT_NE(config.find("mainWindowWidth="), std::string::npos) << "saved anew: " << config;
        EXPECT_NE(config.find("password=\"p1older\""), std::string::npos) << config;
    }
}

// With no app to show, the first-start wizard opens at start-up: what could
// not be read is told before it, or an app list that could not be read
// would look like no apps at all.
TEST(TWMainStartupTest, WhatCouldNotBeReadIsToldBeforeTheFirstStartWizard)
{
    const struct
    {
        const char* what;
        std::function<bool(const std::string& folder)> make;
        const char* logged;
        // What the log says of the file: nothing is tried on what is no
        // file, and nothing is said to have been.
        const char* said = nullptr;
    } rows[] = {
        {"a damaged app list",
         [](const std::string& folder) { return tw::test::WriteFile(folder + "/app.xml", "<Tomewright><Apps><Ap"); },
         " - App list notice shown"},
        {"an app list behind a link that leads nowhere",
         [](const std::string& folder) { return ::symlink("sync/app.xml", (folder + "/app.xml").c_str()) == 0; },
         " - App list notice shown"},
        {"a damaged config.xml and no app list",
         [](const std::string& folder) { return tw::test::WriteFile(folder + "/config.xml", "<TomewrightConfig"); },
         " - Settings notice shown"},
        {"a config.xml that is a folder",
         [](const std::string& folder) { return ::mkdir((folder + "/config.xml").c_str(), 0700) == 0; },
         " - Settings notice shown", "could not be read (it is a folder), and is no file to move aside"},
        {"a config.xml behind a link that leads nowhere",
         [](const std::string& folder) { return ::symlink("sync/config.xml", (folder + "/config.xml").c_str()) == 0; },
         " - Settings notice shown", "that leads nowhere), and is no file to move aside"},
        {"a config.xml that is a FIFO",
         [](const std::string& folder) { return ::mkfifo((folder + "/config.xml").c_str(), 0600) == 0; },
         " - Settings notice shown", "could not be read (it is a FIFO), and is no file to move aside"},
        {"an app list that is a folder",
         [](const std::string& folder) { return ::mkdir((folder + "/app.xml").c_str(), 0700) == 0; },
         " - App list notice shown", "and is no file to move aside"},
        // Which saved passwords are this data folder's cannot be told.
        {"a keyring-id that is a folder",
         [](const std::string& folder) { return ::mkdir((folder + "/keyring-id").c_str(), 0700) == 0; },
         " - Keyring notice shown"},
    };
    ASSERT_TRUE(tw::test::XdotoolInstalled());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Home home(tw::test::MakeTempDir("toldfirst"));
        const std::string folder = home.data + "/Tomewright";
        ASSERT_TRUE(wxFileName::Mkdir(wxString::FromUTF8(folder), 0700, wxPATH_MKDIR_FULL));
        ASSERT_TRUE(row.make(folder));
        const std::string out = home.root + "/output.txt";
        Program program({}, home.env, out);
        ASSERT_TRUE(program.Started());
        ASSERT_TRUE(WaitForText(out, row.logged, 60s)) << ReadFile(out);
        // The box alone: neither the main window nor the wizard is up yet.
        std::vector<std::string> box;
        for (int i = 0; i < 40 && box.size() != 1; ++i) {
            box = VisibleWindows("Tomewright");
            if (box.size() != 1)
                std::this_thread::sleep_for(250ms);
        }
        ASSERT_EQ(box.size(), 1u) << ReadFile(out);
        EXPECT_TRUE(VisibleWindows("New App").empty());
        // Once it is answered, the wizard follows.
        tw::test::PressKeyIn(box[0], "Return");
        EXPECT_FALSE(tw::test::FindWindow("New App", 60).empty()) << ReadFile(out);
        program.Signal(SIGTERM);
        EXPECT_EQ(program.Wait(60s), 0) << ReadFile(out);
        EXPECT_EQ(CountOf(ReadFile(home.Log()), row.logged), 1u) << ReadFile(home.Log());
        if (row.said) {
            EXPECT_NE(ReadFile(home.Log()).find(row.said), std::string::npos) << ReadFile(home.Log());
            EXPECT_EQ(ReadFile(home.Log()).find("moved aside;"), std::string::npos) << ReadFile(home.Log());
        }
    }
}

TEST(TWMainStartupTest, AKeystoreOpenToOthersIsMadePrivateAtStartUp)
{
    // As earlier versions left it: readable by every local user.
    Home home(tw::test::MakeTempDir("keystore"));
    const std::string folder = home.data + "/Tomewright";
    const std::string android = folder + "/android";
    const std::string keystore = android + "/Tomewright.keystore";
    ASSERT_TRUE(wxFileName::Mkdir(wxString::FromUTF8(android), 0755, wxPATH_MKDIR_FULL));
    ASSERT_EQ(::chmod(android.c_str(), 0755), 0);
    ASSERT_TRUE(tw::test::WriteFile(folder + "/app.xml", kListedApp));
    ASSERT_TRUE(tw::test::WriteFile(keystore, "the signing key"));
    ASSERT_EQ(::chmod(keystore.c_str(), 0644), 0);

    const std::string out = home.root + "/output.txt";
    Program program({}, home.env, out);
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(WaitForText(out, " - Main window shown", 60s)) << ReadFile(out);
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(60s), 0) << ReadFile(out);

    struct stat st;
    ASSERT_EQ(::stat(keystore.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(android.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(ReadFile(keystore), "the signing key");
    const std::string log = ReadFile(home.Log());
    EXPECT_NE(log.find(" - " + keystore + " was open to other users (mode 0644): it is now 0600"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" - " + android + " was open to other users (mode 0755): it is now 0700"),
              std::string::npos)
        << log;
}

TEST(TWMainStartupTest, SigtermOnAFullDiskEndsTheProgramWithTheFailureOnStandardError)
{
    // Nothing can be saved on the way out (the window geometry, the log):
    // the failures go to standard error, no box waits for an answer, and
    // the program ends.
    Home home(tw::test::MakeTempDir("full"));
    const std::string seed = home.root + "/seed";
    ASSERT_EQ(::mkdir(seed.c_str(), 0700), 0);
    ASSERT_TRUE(tw::test::WriteFile(seed + "/app.xml", kListedApp));
    ASSERT_EQ(::mkdir(home.data.c_str(), 0700), 0);
    const std::vector<std::string> launcher = FullDiskLauncher(home.data, seed);
    if (launcher.empty())
        GTEST_SKIP() << "no mount namespace can be made here for a full disk";
    const std::string out = home.root + "/output.txt";
    Program program({}, home.env, out, launcher);
    ASSERT_TRUE(program.Started());
    // Standard error carries every log line, also while the file cannot
    // be written.
    ASSERT_TRUE(WaitForText(out, " - Main window shown", 60s)) << ReadFile(out);
    ASSERT_TRUE(WaitForText(out, "No space left on device", 30s)) << ReadFile(out);
    program.Signal(SIGTERM);
    const int status = program.Wait(60s);
    const std::string output = ReadFile(out);
    EXPECT_NE(status, -1) << "still running after the signal: " << output;
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("Closing on request of the system"), std::string::npos) << output;
    EXPECT_NE(output.find("config.xml: No space left on device"), std::string::npos) << output;
    EXPECT_NE(output.find("Tomewright.log: No space left on device"), std::string::npos) << output;
}

TEST(TWMainStartupTest, SigtermOverAMessageBoxOverAModalWindowEndsTheProgram)
{
    // A box asked for by a modal window runs a loop inside that window's:
    // both must end, and the main loop after them, as on Quit.
    struct Step {
        const char* window; // the title of the window the key goes to
        const char* key;
    };
    struct Case {
        const char* what;
        bool listed; // "Shelf" is listed with the book, its packages' folder made
        std::vector<std::string> args; // the book's path follows them
        std::vector<Step> steps;       // the last one opens the box
    };
    const std::vector<Case> cases = {
        {"the new-app wizard of a command-line run asks for a name", false, {"-n", ""},
         {{"New App", "alt+n"}}},
        {"the new-app wizard opened from the main window asks for a name", true, {},
         {{"Tomewright", "ctrl+n"}, {"New App", "alt+n"}}},
        {"the publishing window asks to replace the app's folder", true, {"-n", "Shelf"},
         {{"Publish App", "space"}}},
    };
    ASSERT_TRUE(tw::test::XdotoolInstalled());
    wxString dataHome;
    ASSERT_TRUE(wxGetEnv("XDG_DATA_HOME", &dataHome));
    const std::string folder = dataHome.utf8_string() + "/Tomewright";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tw::test::ResetDocuments();
        const std::string work = tw::test::MakeTempDir("overbox");
        const std::string book = tw::test::MakeEBookFolder(work, "Shelf");
        if (c.listed) {
            TWApp* app = tw::test::MakeListedApp("Shelf", {book});
            app->config.enableIOSExport = false;
            app->config.enableAndroidExport = true;
            app->config.outputPath = wxString::FromUTF8(work + "/packages");
            ASSERT_TRUE(wxFileName::Mkdir(app->config.outputPath + "/Shelf", 0700, wxPATH_MKDIR_FULL));
            TWAppManager::Get()->Save();
        }
        std::vector<std::string> args = c.args;
        if (!args.empty())
            args.push_back(book);
        ::unlink((folder + "/config.xml").c_str());
        const std::string out = work + "/output.txt";
        Program program(args, {}, out);
        ASSERT_TRUE(program.Started());
        for (const Step& step : c.steps) {
            const std::string window = tw::test::FindWindow(step.window, 60);
            ASSERT_FALSE(window.empty()) << step.window << "\n" << ReadFile(out);
            tw::test::PressKeyIn(window, step.key);
        }
        // The box is the second window titled so, beside the main window.
        // The last key is pressed again if the window was not ready for it.
        bool boxShown = false;
        for (int i = 0; i < 30 && !boxShown; ++i) {
            boxShown = VisibleWindows("Tomewright").size() == 2;
            if (!boxShown && i % 10 == 9)
                tw::test::PressKeyIn(tw::test::FindWindow(c.steps.back().window, 0), c.steps.back().key);
            if (!boxShown)
                std::this_thread::sleep_for(250ms);
        }
        ASSERT_TRUE(boxShown) << ReadFile(out);

        program.Signal(SIGTERM);
        const int status = program.Wait(30s);
        const std::string output = ReadFile(out);
        EXPECT_NE(status, -1) << "still running after the signal: " << output;
        EXPECT_EQ(status, 0) << output;
        EXPECT_NE(output.find("Closing on request of the system"), std::string::npos) << output;
        // Ended as Quit ends it: the geometry and the log were saved.
        EXPECT_NE(ReadFile(folder + "/config.xml").find("mainWindowWidth="), std::string::npos);
        EXPECT_NE(ReadFile(folder + "/Log/Tomewright.log").find("Closing on request of the system"),
                  std::string::npos);
    }
}

// Opens the Properties of the app the main window lists (its tile, then
// the Edit tool, at the places the layouts give them) on the books' tab:
// that window, or empty, with a failure that holds the program's output
// (out), when a window did not come.
std::string OpenTheBooksOfTheListedApp(const std::string& out)
{
    const std::string main = tw::test::FindWindow("Tomewright", 60);
    if (main.empty()) {
        ADD_FAILURE() << "no main window: " << ReadFile(out);
        return {};
    }
    tw::test::ClickIn(main, 100, 170);
    tw::test::ClickIn(main, 136, 60);
    const std::string properties = tw::test::FindWindow("Properties", 30);
    if (properties.empty()) {
        ADD_FAILURE() << "no Properties window: " << ReadFile(out);
        return {};
    }
    tw::test::ClickIn(properties, 129, 26);
    return properties;
}

TEST(TWMainStartupTest, SigtermDuringTheOnlineCheckEndsTheProgram)
{
    // The web server answers every request with its header and then one
    // byte a second for two minutes: the check would wait for it all.
    ASSERT_TRUE(tw::test::XdotoolInstalled());
    Home home(tw::test::MakeTempDir("onlinecheck"));
    const std::string folder = home.data + "/Tomewright";
    ASSERT_TRUE(wxFileName::Mkdir(folder, 0700, wxPATH_MKDIR_FULL));
    ASSERT_TRUE(tw::test::WriteFile(folder + "/app.xml",
                                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Tomewright Version=\"2\">"
                                    "<Apps><App ID=\"1\" Name=\"Shelf\"/></Apps></Tomewright>\n"));
    // A new book is proposed online.
    ASSERT_TRUE(tw::test::WriteFile(folder + "/config.xml",
                                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                    "<TomewrightConfig defaultPublicationType=\"URL\"/>\n"));
    tw::test::BookServer server(tw::test::MakeTempDir("site"), "trickle");
    ASSERT_GT(server.port, 0);

    const std::string out = home.root + "/output.txt";
    Program program({}, home.env, out);
    ASSERT_TRUE(program.Started());
    // Places inside the windows as their layouts put them: Add Book, the
    // address and OK.
    const std::string properties = OpenTheBooksOfTheListedApp(out);
    ASSERT_FALSE(properties.empty());
    tw::test::ClickIn(properties, 796, 145);
    const std::string editor = tw::test::FindWindow("Book", 30);
    ASSERT_FALSE(editor.empty()) << ReadFile(out);
    tw::test::ClickIn(editor, 343, 60);
    tw::test::TypeIn(editor, server.Base() + "/shelf/b1");
    tw::test::ClickIn(editor, 504, 182);
    ASSERT_FALSE(tw::test::FindWindow("Checking the Book", 30).empty()) << ReadFile(out);
    for (int i = 0; i < 100 && server.Requests().empty(); ++i)
        std::this_thread::sleep_for(100ms);
    ASSERT_EQ(server.Requests().size(), 1u);

    program.Signal(SIGTERM);
    const int status = program.Wait(15s);
    const std::string output = ReadFile(out);
    EXPECT_NE(status, -1) << "still running after the signal: " << output;
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("Closing on request of the system"), std::string::npos) << output;
    EXPECT_NE(output.find("Request " + server.Base() + "/shelf/b1/data/bookinfo.xml stopped"),
              std::string::npos)
        << output;
}

TEST(TWMainStartupTest, TheSystemsRequestToCloseEndsAnFTPLookUpThatIsNeverAnswered)
{
    // The upload lists the host's folder first; the host's name goes to a
    // name server that never answers, so the worker waits on the look-up
    // when the request to close comes.
    ASSERT_TRUE(tw::test::XdotoolInstalled());
    std::string why;
    const std::vector<std::string> launcher = tw::test::SilentNameServerLauncher(why);
    if (launcher.empty())
        GTEST_SKIP() << why;
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        Home home(tw::test::MakeTempDir("ftp-lookup"));
        const std::string folder = home.data + "/Tomewright";
        ASSERT_TRUE(wxFileName::Mkdir(folder, 0700, wxPATH_MKDIR_FULL));
        ASSERT_TRUE(tw::test::WriteFile(folder + "/app.xml", kListedApp));
        // The host list's "For testing" entry names the host.
        ASSERT_TRUE(tw::test::WriteFile(
            folder + "/config.xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TomewrightConfig>"
            "<Setting name=\"testFTPHostAddress\" value=\"ftp.books.example.org\"/>"
            "<Setting name=\"testFTPHostHttpAddress\" value=\"http://books.example.org\"/>"
            "<Setting name=\"testFTPHostUsername\" value=\"u1\"/></TomewrightConfig>\n"));
        // No keyring, wherever the test runs: the upload dialog then shows
        // its note that passwords last the session, above its buttons.
        home.env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + home.root + "/no-bus");
        const std::string out = home.root + "/output.txt";
        Program program({}, home.env, out, launcher);
        ASSERT_TRUE(program.Started());
        // Places inside the windows as their layouts put them: Library
        // Index, its Upload, and the upload dialog's Upload.
        const std::string properties = OpenTheBooksOfTheListedApp(out);
        ASSERT_FALSE(properties.empty());
        tw::test::ClickIn(properties, 796, 357);
        const std::string index = tw::test::FindWindow("Library Index", 30);
        ASSERT_FALSE(index.empty()) << ReadFile(out);
        tw::test::ClickIn(index, 185, 130);
        const std::string upload = tw::test::FindWindow("Upload the Library Index", 30);
        ASSERT_FALSE(upload.empty()) << ReadFile(out);
        tw::test::ClickIn(upload, 294, 361);
        ASSERT_FALSE(tw::test::FindWindow("Please wait", 30).empty()) << ReadFile(out);
        std::this_thread::sleep_for(500ms);

        program.Signal(signal);
        const auto signalled = std::chrono::steady_clock::now();
        const int status = program.Wait(30s);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
        const std::string output = ReadFile(out);
        const std::string log = ReadFile(home.Log());
        EXPECT_EQ(status, 0) << output;
        EXPECT_LT(seconds, 2.5) << "the end waited for the look-up";
        EXPECT_EQ(output.find("threads were not terminated"), std::string::npos) << output;
        EXPECT_EQ(log.find("A worker had not ended"), std::string::npos) << log;
        EXPECT_NE(log.find("Closing on request of the system"), std::string::npos) << log;
        EXPECT_NE(log.find("FTP stopped: the program is ending"), std::string::npos) << log;
    }
}

TEST(TWMainStartupTest, WithoutItsResourcesTheProgramEndsWithAMessageNamingTheFolder)
{
    // The message goes to standard error; on a display it is also a box,
    // which the user closes (or a signal does), and the program ends.
    enum class Folder { None, LayoutsOnly, BrokenLayouts };
    enum class Answer { Key, Signal, NoDisplay };
    struct Case {
        const char* what;
        Folder folder;
        Answer answer;
        std::vector<std::string> named; // "@" stands for the folder
    };
    const std::vector<Case> cases = {
        {"no such folder, the box closed with Return", Folder::None, Answer::Key,
         {"resources folder @ does not exist"}},
        {"no such folder, ended by a signal", Folder::None, Answer::Signal,
         {"resources folder @ does not exist"}},
        {"no such folder, no display", Folder::None, Answer::NoDisplay,
         {"resources folder @ does not exist"}},
        {"the layouts without the catalogs", Folder::LayoutsOnly, Answer::Key,
         {"resources folder @ lacks en/lang.mo and en/en.mo, or cannot read them."}},
        {"layouts that are no archive", Folder::BrokenLayouts, Answer::Key,
         {"the window layouts @/res.zip could not be loaded"}},
    };
    ASSERT_TRUE(tw::test::XdotoolInstalled());
    const std::string installed = tw::test::ResourcesDir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Home home(tw::test::MakeTempDir("nores"));
        const std::string resources = home.root + "/resources";
        if (c.folder != Folder::None) {
            ASSERT_EQ(::mkdir(resources.c_str(), 0700), 0);
            ASSERT_EQ(::mkdir((resources + "/en").c_str(), 0700), 0);
        }
        if (c.folder == Folder::LayoutsOnly)
            ASSERT_TRUE(tw::test::WriteFile(resources + "/res.zip", ReadFile(installed + "/res.zip")));
        if (c.folder == Folder::BrokenLayouts) {
            ASSERT_TRUE(tw::test::WriteFile(resources + "/res.zip", "not an archive"));
            for (const std::string catalog : {"/en/lang.mo", "/en/en.mo"})
                ASSERT_TRUE(tw::test::WriteFile(resources + catalog, ReadFile(installed + catalog)));
        }
        std::vector<std::string> env = home.env;
        env.push_back("TOMEWRIGHT_RESOURCES=" + resources);
        if (c.answer == Answer::NoDisplay)
            env.push_back("DISPLAY=");
        const std::string out = home.root + "/output.txt";
        Program program({}, env, out);
        ASSERT_TRUE(program.Started());
        if (c.answer != Answer::NoDisplay) {
            const std::string box = tw::test::FindWindow("Tomewright", 60);
            ASSERT_FALSE(box.empty()) << ReadFile(out);
            EXPECT_NE(ReadFile(out).find(resources), std::string::npos) << "not on standard error before the box";
            if (c.answer == Answer::Key)
                tw::test::PressKeyIn(box, "Return");
            else
                program.Signal(SIGTERM);
        }
        const int status = program.Wait(30s);
        const std::string output = ReadFile(out);
        EXPECT_NE(status, -1) << "still running: " << output;
        EXPECT_NE(status, 0) << output;
        for (std::string part : c.named) {
            part.replace(part.find('@'), 1, resources);
            EXPECT_NE(output.find(part), std::string::npos) << part << "\n" << output;
        }
        EXPECT_EQ(output.find("assert"), std::string::npos) << output;
    }
}

TEST(TWMainStartupTest, TheToolsTheProgramWaitsForEndWithIt)
{
    // The first tool the program runs (listing the signing identities, while
    // the start-up waits for it) is one of the test's: it notes its process
    // id and that of a child it leaves in its group, and waits.
    struct Case {
        const char* name;
        int signal;
        bool toolIgnoresTerm;
        int second = 0; // sent right after the first: the user will not wait
    };
    const Case cases[] = {
        {"killed outright, as a crash or kill -9 would", SIGKILL, false},
        {"SIGTERM, though the tool and its child ignore it", SIGTERM, true},
        {"SIGHUP, as when its terminal closes", SIGHUP, true},
        {"SIGTERM, then Ctrl+C: it ends at once by the second", SIGTERM, true, SIGINT},
        {"SIGTERM twice", SIGTERM, true, SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home home(tw::test::MakeTempDir("tool-ends"));
        const std::string tools = home.root + "/tools";
        const std::string pidFile = home.root + "/tool.pid";
        ASSERT_EQ(::mkdir(tools.c_str(), 0700), 0);
        ASSERT_TRUE(tw::test::WriteFile(
            tools + "/security", std::string("#!/bin/sh\n") + (c.toolIgnoresTerm ? "trap '' TERM\n" : "") +
                                     "sleep 120 &\necho \"$$ $!\" > '" + pidFile + ".new'\nmv '" +
                                     pidFile + ".new' '" + pidFile + "'\nwait\n"));
        ASSERT_EQ(::chmod((tools + "/security").c_str(), 0755), 0);
        std::vector<std::string> env = home.env;
        env.push_back("TOMEWRIGHT_TOOLS=" + tools);
        const std::string out = home.root + "/output.txt";
        Program program({}, env, out);
        ASSERT_TRUE(program.Started());
        ASSERT_TRUE(WaitForText(pidFile, "\n", 60s)) << ReadFile(out);
        int tool = 0, child = 0;
        std::sscanf(ReadFile(pidFile).c_str(), "%d %d", &tool, &child);
        ASSERT_GT(tool, 1);
        ASSERT_GT(child, 1);
        pid_t group = 0;
        ASSERT_NE(ProcessState(tool, &group), 0);
        EXPECT_EQ(group, tool) << "the tool runs in a process group of its own";

        program.Signal(c.signal);
        if (c.second != 0) {
            // Within the first's grace for the tool, which ignores it.
            std::this_thread::sleep_for(100ms);
            program.Signal(c.second);
        }
        const int status = program.Wait(30s);
        EXPECT_TRUE(tw::test::WaitUntilProcessEnds(tool)) << "the tool outlived the program";
        if (c.signal != SIGKILL) {
            // Killed outright, the program cannot end the tool's child: only
            // the tool itself dies with it.
            EXPECT_TRUE(tw::test::WaitUntilProcessEnds(child)) << "the tool's child outlived the program";
        }
        ::kill(-tool, SIGKILL);
        if (c.signal == SIGKILL) {
            EXPECT_NE(status, -1);
            continue;
        }
        if (c.second != 0) {
            EXPECT_EQ(status, 128 + c.second) << "the second signal did not end it: " << ReadFile(out);
            continue;
        }
        EXPECT_EQ(status, 0) << "the program did not end: " << ReadFile(out);
        EXPECT_NE(ReadFile(home.Log()).find("Closing on request of the system"), std::string::npos)
            << ReadFile(home.Log());
    }
}

// Every file below folder but the log (which the running instance rewrites
// from memory) with its content.
std::map<std::string, std::string> FolderContents(const std::string& folder)
{
    std::map<std::string, std::string> contents;
    if (!wxDir::Exists(wxString::FromUTF8(folder)))
        return contents;
    wxArrayString files;
    wxDir::GetAllFiles(wxString::FromUTF8(folder), &files, wxEmptyString, wxDIR_DEFAULT);
    for (const wxString& file : files) {
        const std::string path = file.utf8_string();
        if (path.find("/Log/") == std::string::npos)
            contents[path] = ReadFile(path);
    }
    return contents;
}

// A start on home's data folder that must not use it: it says why (text,
// which names the folder) on standard error and in a box, changes nothing
// and fails.
// named: how the message names the folder, when not by its path.
void ExpectStartRefused(const Home& home, const std::vector<std::string>& args, const std::string& text,
                        std::string named = std::string())
{
    const std::string folder = home.data + "/Tomewright";
    if (named.empty())
        named = folder;
    const auto before = FolderContents(folder);
    const std::string out = home.root + "/second.txt";
    const std::vector<std::string> windows = VisibleWindows("Tomewright");
    Program second(args, home.env, out);
    ASSERT_TRUE(second.Started());
    ASSERT_TRUE(WaitForText(out, text, 60s)) << ReadFile(out);
    EXPECT_NE(ReadFile(out).find(named), std::string::npos) << ReadFile(out);
    std::string box;
    for (int i = 0; i < 120 && box.empty(); ++i) {
        for (const std::string& id : VisibleWindows("Tomewright"))
            if (std::find(windows.begin(), windows.end(), id) == windows.end())
                box = id;
        if (box.empty())
            std::this_thread::sleep_for(250ms);
    }
    ASSERT_FALSE(box.empty()) << "no box";
    tw::test::PressKeyIn(box, "Return");
    const int status = second.Wait(30s);
    EXPECT_NE(status, -1) << "still running: " << ReadFile(out);
    EXPECT_NE(status, 0) << ReadFile(out);
    EXPECT_EQ(FolderContents(folder), before);
}

// A second start on home's data folder, while another instance uses it.
void ExpectSecondStartRefused(const Home& home, const std::vector<std::string>& args)
{
    ExpectStartRefused(home, args, "Tomewright is already running");
}

TEST(TWMainStartupTest, OneInstanceAtATimeUsesADataFolder)
{
    ASSERT_TRUE(tw::test::XdotoolInstalled());
    Home home(tw::test::MakeTempDir("single"));
    const std::string folder = home.data + "/Tomewright";
    const std::string book = tw::test::MakeEBookFolder(home.root, "Shelf");
    // A first start: the new-app wizard is open over its app 1.
    const std::string firstOut = home.root + "/first.txt";
    auto first = std::make_unique<Program>(std::vector<std::string>{}, home.env, firstOut);
    ASSERT_TRUE(first->Started());
    ASSERT_FALSE(tw::test::FindWindow("New App", 60).empty()) << ReadFile(firstOut);
    ASSERT_FALSE(FolderContents(folder).empty());

    // A second start from the launcher, and one with a book to publish.
    for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                                 std::vector<std::string>{"-n", "Shelf", book}}) {
        SCOPED_TRACE(args.empty() ? "launcher" : "command line");
        ExpectSecondStartRefused(home, args);
        EXPECT_TRUE(first->Running());
    }

    // Killed outright, the instance leaves its lock behind: the next start
    // runs, also while the killed one is not yet reaped (a zombie, whose
    // process id still answers).
    for (bool reaped : {false, true}) {
        SCOPED_TRACE(reaped ? "killed and reaped" : "killed, a zombie");
        first->Signal(SIGKILL);
        if (reaped) {
            EXPECT_NE(first->Wait(30s), -1);
        } else {
            for (int i = 0; i < 100 && ProcessState(first->Pid()) != 'Z'; ++i)
                std::this_thread::sleep_for(100ms);
            ASSERT_EQ(ProcessState(first->Pid()), 'Z');
        }
        const std::string out = home.root + (reaped ? "/after-reaped.txt" : "/after-zombie.txt");
        auto next = std::make_unique<Program>(std::vector<std::string>{}, home.env, out);
        ASSERT_TRUE(next->Started());
        EXPECT_FALSE(tw::test::FindWindow("New App", 60).empty()) << ReadFile(out);
        EXPECT_EQ(ReadFile(out).find("already running"), std::string::npos) << ReadFile(out);
        EXPECT_TRUE(next->Running());
        if (!reaped)
            first->Wait(30s); // reaps the zombie
        first = std::move(next);
    }
    first->Signal(SIGTERM);
    EXPECT_EQ(first->Wait(60s), 0);
}

// Whatever the data folder's lock file holds, or whatever stands in its
// place, the first start runs and a second one is kept out: a file that a
// kill during start-up left empty, one that names no process, a copied
// folder's, and what is no file at all (moved aside, and said so).
TEST(TWMainStartupTest, InEveryStateOfTheLockFileOneInstanceUsesTheDataFolder)
{
    ASSERT_TRUE(tw::test::XdotoolInstalled());
    const struct
    {
        const char* what;
        std::function<bool(const std::string& lock)> make;
        const char* moved; // what the log says stood there; nullptr: nothing
    } rows[] = {
        {"empty", [](const std::string& lock) { return tw::test::WriteFile(lock, ""); }, nullptr},
        {"garbage", [](const std::string& lock) { return tw::test::WriteFile(lock, "garbage\n"); }, nullptr},
        {"a zero", [](const std::string& lock) { return tw::test::WriteFile(lock, "0"); }, nullptr},
        {"mode 0644",
         [](const std::string& lock) {
             return tw::test::WriteFile(lock, std::to_string(::getpid())) && ::chmod(lock.c_str(), 0644) == 0;
         },
         nullptr},
        {"a folder", [](const std::string& lock) { return ::mkdir(lock.c_str(), 0700) == 0; }, "a folder"},
        {"a dangling link", [](const std::string& lock) { return ::symlink("gone", lock.c_str()) == 0; },
         "a symbolic link"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Home home(tw::test::MakeTempDir("lockstate"));
        const std::string folder = home.data + "/Tomewright";
        ASSERT_TRUE(wxFileName::Mkdir(folder, 0700, wxPATH_MKDIR_FULL));
        ASSERT_TRUE(row.make(folder + "/.instance.lock"));
        const std::string firstOut = home.root + "/first.txt";
        Program first({}, home.env, firstOut);
        ASSERT_TRUE(first.Started());
        ASSERT_FALSE(tw::test::FindWindow("New App", 60).empty()) << ReadFile(firstOut);
        const std::string output = ReadFile(firstOut);
        if (row.moved)
            EXPECT_NE(output.find(std::string("was ") + row.moved + ", not a file: it was moved aside to " +
                                  folder + "/.instance.lock.bad-"),
                      std::string::npos)
                << output;
        else
            EXPECT_EQ(output.find("moved aside"), std::string::npos) << output;
        ExpectSecondStartRefused(home, {});
        EXPECT_TRUE(first.Running());
        first.Signal(SIGTERM);
        EXPECT_EQ(first.Wait(60s), 0) << ReadFile(firstOut);
    }
}

// Where no lock file can be made (the data folder's place is taken by a
// file), nothing can tell whether another instance uses the folder: the
// program does not start.
TEST(TWMainStartupTest, ADataFolderThatCannotHoldTheLockFileIsNotUsed)
{
    ASSERT_TRUE(tw::test::XdotoolInstalled());
    Home home(tw::test::MakeTempDir("nolock"));
    ASSERT_TRUE(tw::test::WriteFile(home.data, "not a folder"));
    ExpectStartRefused(home, {}, "its lock file " + home.data + "/Tomewright/.instance.lock cannot be made");
    EXPECT_EQ(ReadFile(home.data), "not a folder");
}

// A data folder the environment names but that cannot be used is refused,
// never replaced by another in silence: the default folder would show
// other apps, and take new ones in.
TEST(TWMainStartupTest, ADataFolderThatCannotBeNamedIsNotReplacedByAnother)
{
    ASSERT_TRUE(tw::test::XdotoolInstalled());
    const struct
    {
        const char* what;
        const char* variable;
        std::string value; // ROOT stands for the home folder
        const char* said;  // after the variable's name
    } cases[] = {
        {"not UTF-8", "XDG_DATA_HOME", "ROOT/d\xff\xfe" "ata", "(ROOT/d\\xff\\xfeata) is not UTF-8 text"},
        {"relative", "XDG_DATA_HOME", "data", "(data) is not an absolute path"},
        // Without XDG_DATA_HOME, the root is below the home folder.
        {"home not UTF-8", "HOME", "ROOT/h\xe9", "(ROOT/h\\xe9) is not UTF-8 text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Home home(tw::test::MakeTempDir("badroot"));
        const auto rooted = [&](std::string text) {
            if (text.find("ROOT") != std::string::npos)
                text.replace(text.find("ROOT"), 4, home.root);
            return text;
        };
        const std::string value = rooted(c.value);
        for (std::string& variable : home.env) {
            if (variable.rfind(std::string(c.variable) + "=", 0) == 0)
                variable = std::string(c.variable) + "=" + value;
            else if (std::string(c.variable) == "HOME" && variable.rfind("XDG_DATA_HOME=", 0) == 0)
                variable = "XDG_DATA_HOME=";
        }
        if (std::string(c.variable) == "XDG_DATA_HOME")
            home.data = value;
        const std::string said = rooted(c.said);
        ExpectStartRefused(home, {}, "Tomewright cannot start: " + std::string(c.variable) + " " + said, said);
        EXPECT_FALSE(FileExists(home.root + "/.local")) << "the default folder was used";
        if (value[0] == '/')
            EXPECT_FALSE(FileExists(value));
    }
}

// The stop question, asked with Escape during an export, is left open until
// the export has ended: once it is answered, the report comes, and the
// program still ends on SIGTERM.
// The app whose book was stored through a link to its folder, or with a
// separator after it, is the app the command line publishes again: its
// publishing window opens, no New App wizard, and no second app is made.
TEST(TWMainStartupTest, ACommandLineReusesTheAppOfItsBookHoweverItsPathWasStored)
{
    ASSERT_TRUE(tw::test::XdotoolInstalled());
    const std::string work = tw::test::MakeTempDir("samebook");
    char resolved[PATH_MAX];
    ASSERT_NE(::realpath(work.c_str(), resolved), nullptr);
    const std::string root = resolved;
    ASSERT_EQ(::mkdir((root + "/real").c_str(), 0755), 0);
    const std::string book = tw::test::MakeEBookFolder(root + "/real", "Same", "Book");
    ASSERT_EQ(::symlink("real", (root + "/lnk").c_str()), 0);
    const struct
    {
        const char* what;
        std::string stored;
    } rows[] = {
        {"stored through a link", root + "/lnk/Book"},
        {"stored with a separator after it", book + "/"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        tw::test::ResetDocuments();
        TWApp* app = tw::test::MakeListedApp("Same", {row.stored});
        ASSERT_EQ(app->books.size(), 1u);
        ASSERT_EQ(app->books[0].path.utf8_string(), row.stored);
        app->config.enableIOSExport = false;
        app->config.enableAndroidExport = true;
        ASSERT_TRUE(TWAppManager::Get()->Save());

        const std::string out = work + "/output.txt";
        Program program({"-n", "Same", book}, {}, out);
        ASSERT_TRUE(program.Started());
        std::string opened;
        for (int i = 0; i < 240 && opened.empty() && program.Running(); ++i) {
            if (!tw::test::FindWindow("Publish App", 0).empty())
                opened = "Publish App";
            else if (!tw::test::FindWindow("New App", 0).empty())
                opened = "New App";
            else
                std::this_thread::sleep_for(250ms);
        }
        EXPECT_EQ(opened, "Publish App") << ReadFile(out);
        program.Signal(SIGTERM);
        EXPECT_EQ(program.Wait(30s), 0) << ReadFile(out);
        TWAppManager::Reset();
        EXPECT_EQ(TWAppManager::Get()->GetAppCount(), 1);
    }
}

TEST(TWMainStartupTest, AnExportEndingUnderTheStopQuestionBringsItsReportOnceItIsAnswered)
{
    ASSERT_TRUE(tw::test::XdotoolInstalled());
    wxString dataHome;
    ASSERT_TRUE(wxGetEnv("XDG_DATA_HOME", &dataHome));
    const std::string log = dataHome.utf8_string() + "/Tomewright/Log/Tomewright.log";
    tw::test::ResetDocuments();
    const std::string work = tw::test::MakeTempDir("stopquestion");
    const std::string book = tw::test::MakeEBookFolder(work, "Shelf");
    TWApp* app = tw::test::MakeListedApp("Shelf", {book});
    app->config.enableIOSExport = false;
    app->config.enableAndroidExport = true;
    app->config.androidInfo.bundleID = "com.example.shelf";
    app->config.iosInfo.bundleVersion = 1;
    app->config.iosInfo.versionString = "0.1";
    app->config.outputPath = wxString::FromUTF8(work + "/packages");
    ASSERT_TRUE(wxFileName::Mkdir(app->config.outputPath, 0700, wxPATH_MKDIR_FULL));
    TWAppManager::Get()->Save();
    ::unlink(log.c_str());

    const std::string out = work + "/output.txt";
    Program program({"-n", "Shelf", book}, {}, out);
    ASSERT_TRUE(program.Started());
    const std::string window = tw::test::FindWindow("Publish App", 60);
    ASSERT_FALSE(window.empty()) << ReadFile(out);
    const std::vector<std::string> before = VisibleWindows("Tomewright");
    tw::test::PressKeyIn(window, "space");
    tw::test::PressKeyIn(window, "Escape");
    std::string question;
    for (int i = 0; i < 120 && question.empty(); ++i) {
        for (const std::string& id : VisibleWindows("Tomewright"))
            if (std::find(before.begin(), before.end(), id) == before.end())
                question = id;
        if (question.empty())
            std::this_thread::sleep_for(250ms);
    }
    ASSERT_FALSE(question.empty()) << "Escape asked nothing: " << ReadFile(out);
    // The export's end arrives while the question is open.
    EXPECT_TRUE(WaitForText(log, "A worker's end waits until the box over ID_PUBLISHWINDOW", 60s))
        << ReadFile(out);
    tw::test::PressKeyIn(question, "Escape"); // No
    EXPECT_FALSE(tw::test::FindWindow("Publish Report", 60).empty()) << ReadFile(out);
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(30s), 0) << "still running after the signal: " << ReadFile(out);
}

} // namespace
