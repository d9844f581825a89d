#include "TWStartup.h"

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/translation.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "TWInputFile.h"
#include "TWKeepAside.h"
#include "TWPath.h"
#include "TWShowableText.h"

namespace {

const wxCmdLineEntryDesc g_cmdLineDesc[] = {
    {wxCMD_LINE_OPTION, "n", "name", "app name", wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_PARAM, nullptr, nullptr, "ebook path", wxCMD_LINE_VAL_STRING,
     wxCMD_LINE_PARAM_OPTIONAL | wxCMD_LINE_PARAM_MULTIPLE},
    wxCMD_LINE_DESC_END,
};

} // namespace

void TWSetupCommandLine(wxCmdLineParser& parser)
{
    parser.SetDesc(g_cmdLineDesc);
    parser.SetSwitchChars("-");
}

TWCommandLine TWReadCommandLine(const wxCmdLineParser& parser)
{
    TWCommandLine line;
    if (parser.GetParamCount() == 0)
        return line;
    line.isCmdLineRun = true;
    for (size_t i = 0; i < parser.GetParamCount(); ++i)
        line.bookPaths.push_back(TWAbsolutePath(parser.GetParam(i)));
    parser.Found("n", &line.appName);
    return line;
}

std::vector<std::string> TWKeepOptionsFromToolkit(const std::vector<std::string>& args)
{
    std::vector<std::string> kept;
    size_t i = 0;
    if (!args.empty())
        kept.push_back(args[i++]);
    for (; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (word == "--")
            break;
        if (word == "-n" && i + 1 < args.size()) {
            kept.push_back(word);
            kept.push_back(args[++i]);
        } else if (word == "--name") {
            kept.push_back(i + 1 < args.size() ? "-n=" + args[++i] : "-n");
        } else if (word.compare(0, 7, "--name=") == 0) {
            kept.push_back("-n=" + word.substr(7));
        } else {
            kept.push_back(word);
        }
    }
    kept.insert(kept.end(), args.begin() + i, args.end());
    return kept;
}

size_t TWFirstArgumentNotUTF8(const std::vector<std::string>& args)
{
    for (size_t i = 1; i < args.size(); ++i)
        if (!TWIsWellFormedUTF8(args[i]))
            return i;
    return 0;
}

std::string TWArgumentNotUTF8Message(const std::vector<std::string>& args, size_t position)
{
    // The usage names the program as its path does.
    std::wstring program = args.empty() ? std::wstring() : wxString::FromUTF8(args[0]).ToStdWstring();
    wchar_t* words[] = {program.data(), nullptr};
    wxCmdLineParser parser;
    parser.SetCmdLine(1, words);
    TWSetupCommandLine(parser);
    const wxString word = position < args.size() ? TWEscapedBytes(args[position]) : wxString();
    return wxString::Format("Argument %zu is not UTF-8 text: %s\n", position, word).utf8_string() +
           parser.GetUsageString().utf8_string();
}

bool TWLoadCatalogs(const wxString& resourcesFolder)
{
    wxFileTranslationsLoader::AddCatalogLookupPathPrefix(resourcesFolder);
    auto* translations = new wxTranslations;
    wxTranslations::Set(translations);
    translations->SetLanguage(wxLANGUAGE_ENGLISH);
    // The program's keys are not English text: both catalogs are needed
    // even though English is the language of the toolkit's own texts.
    bool loaded = translations->AddCatalog("lang");
    loaded = translations->AddCatalog("en") && loaded;
    return loaded;
}

namespace {

const char kCannotStart[] = "Tomewright cannot start: ";
const char kRemedy[] = "Install the program again, or set TOMEWRIGHT_RESOURCES to the folder "
                       "of its resources.";

} // namespace

wxString TWCheckResources(const wxString& folder)
{
    const wxString start = kCannotStart + wxString("its resources folder ") + folder;
    if (!wxFileName::DirExists(folder)) {
        if (wxFileName::Exists(folder))
            return start + " is not a folder. " + kRemedy;
        return start + " does not exist. " + kRemedy;
    }
    std::vector<wxString> missing;
    for (const char* file : {"res.zip", "en/lang.mo", "en/en.mo"}) {
        if (!wxFileName::FileExists(folder + "/" + file) ||
            !wxFileName::IsFileReadable(folder + "/" + file))
            missing.push_back(file);
    }
    if (missing.empty())
        return wxString();
    wxString named;
    for (size_t i = 0; i < missing.size(); ++i)
        named << (i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ") << missing[i];
    return start + " lacks " + named + ", or cannot read " +
           (missing.size() == 1 ? "it" : "them") + ". " + kRemedy;
}

wxString TWResourcesUnreadable(const wxString& what, const wxString& where)
{
    return kCannotStart + what + " " + where + " could not be loaded. " + kRemedy;
}

namespace {

const char kInstanceLockName[] = ".instance.lock";

// Opens the lock file, made when missing, without following a link and
// without blocking on a FIFO; a device never becomes the controlling
// terminal.  A file this user may read but not write (restored read-only,
// another user's, on a read-only disk, made immutable) locks as well: flock
// needs no write access.
int OpenLockFile(int folder, int& error)
{
    const int flags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    int fd = ::openat(folder, kInstanceLockName, O_RDWR | O_CREAT | flags, 0600);
    error = errno;
    if (fd < 0 && (error == EACCES || error == EROFS || error == EPERM)) {
        fd = ::openat(folder, kInstanceLockName, O_RDONLY | flags);
        if (fd < 0 && errno != ENOENT)
            error = errno;
    }
    return fd;
}

// Why what stands at the lock file's name is moved aside; empty for a file
// of its own, which is used, and repaired where it must be.  A file of more
// than one name is another file too, wherever its other names are: its
// mode is never changed.
wxString AsideReason(const struct stat& st)
{
    if (!S_ISREG(st.st_mode))
        return TWKindOf(st.st_mode) + ", not a file";
    if (st.st_nlink > 1)
        return wxString::Format("a file with %lu hard links, not a file of its own",
                                static_cast<unsigned long>(st.st_nlink));
    return wxString();
}

// Renames what stands at the lock file's name to a fresh name beside it,
// the thing itself (a link is not followed); an existing name is never
// replaced, and one taken since it was chosen gives way to the next.  0, or
// the system's error.
int MoveAside(int folder, const wxString& path, wxString& aside)
{
    int error = EEXIST;
    for (int tries = 0; tries < 10 && error == EEXIST; ++tries) {
        aside = wxAsideName(path);
        error = TWRenameAside(folder, kInstanceLockName, folder,
                              wxFileName(aside).GetFullName().utf8_string());
    }
    return error;
}

// Starts that repair the file's place take turns: one that judged a link
// must not move aside the file another start has just put there and locked.
// Held for a few calls only, so a short bounded wait is enough.  0, or the
// system's error (EWOULDBLOCK when the wait ran out).
int LockFolder(int folder)
{
    for (int i = 0; i < 500; ++i) {
        if (::flock(folder, LOCK_EX | LOCK_NB) == 0)
            return 0;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return errno;
        ::usleep(10000);
    }
    return EWOULDBLOCK;
}

wxString ErrorText(int error)
{
    return wxString::FromUTF8(std::strerror(error));
}

wxString ModeNote(const wxString& path, mode_t mode)
{
    return wxString::Format("The instance lock %s had mode %04o: it is now 0600", path,
                            unsigned(mode & 07777));
}

} // namespace

TWInstanceLock::TWInstanceLock(const wxString& dataFolder)
    : path(dataFolder + "/" + kInstanceLockName)
{
    {
        // The toolkit's own log target would show a box.
        wxLogNull quiet;
        if (!wxFileName::DirExists(dataFolder))
            wxFileName::Mkdir(dataFolder, 0777, wxPATH_MKDIR_FULL);
    }
    const int folder = ::open(dataFolder.fn_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        problem = ErrorText(errno);
        notes.push_back(wxString::Format("The data folder %s cannot be opened (%s): no instance "
                                         "lock is held",
                                         dataFolder, problem));
        return;
    }
    bool repairing = false; // this start's turn: it holds the folder's lock
    for (int round = 0; round < 8 && fd < 0; ++round) {
        int error = 0;
        const int opened = OpenLockFile(folder, error);
        struct stat st;
        // A file of more names, held locked until it is moved aside.
        struct Held
        {
            int fd = -1;
            ~Held()
            {
                if (fd >= 0)
                    ::close(fd);
            }
        } held;
        if (opened >= 0) {
            const bool judged = ::fstat(opened, &st) == 0;
            error = errno;
            if (judged && S_ISREG(st.st_mode) && st.st_nlink == 1) {
                fd = opened;
                break;
            }
            if (judged && S_ISREG(st.st_mode)) {
                // Never moved from under an instance that holds it.
                held.fd = opened;
                if (::flock(opened, LOCK_EX | LOCK_NB) != 0) {
                    error = errno;
                    state = error == EWOULDBLOCK ? State::InUse : State::Unusable;
                    problem = ErrorText(error);
                    break;
                }
            } else {
                ::close(opened);
            }
            if (!judged) {
                state = State::Unusable;
                problem = ErrorText(error);
                break;
            }
        } else if (::fstatat(folder, kInstanceLockName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Nothing there, and nothing could be made; or a repairing start
            // has just moved it aside, and the next round finds its file.
            state = State::NotMade;
            problem = ErrorText(error);
            continue;
        }
        state = State::Unusable;
        const wxString reason = AsideReason(st);
        problem = reason.empty() ? ErrorText(error) : "it is " + reason;
        if (!repairing) {
            // Judged again once it is this start's turn.
            const int locked = LockFolder(folder);
            if (locked != 0) {
                problem = locked == EWOULDBLOCK ? wxString("another start keeps the data folder locked")
                                                : ErrorText(locked);
                break;
            }
            repairing = true;
            continue;
        }
        if (reason.empty()) {
            // A file of this user that its mode keeps closed to it gets the
            // mode it was made with.  The file stays the same, and so does
            // the lock an instance may hold on it.
            if (error != EACCES || st.st_uid != ::geteuid() || (st.st_mode & 07777) == 0600 ||
                ::fchmodat(folder, kInstanceLockName, 0600, 0) != 0)
                break;
            notes.push_back(ModeNote(path, st.st_mode));
            continue;
        }
        wxString aside;
        const int moved = MoveAside(folder, path, aside);
        if (moved == ENOENT)
            continue;
        if (moved != 0) {
            problem = ErrorText(moved);
            break;
        }
        notes.push_back(wxString::Format("The instance lock %s was %s: it was moved aside to %s", path,
                                         reason, aside));
    }
    if (fd >= 0) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            state = State::Held;
            problem.clear();
            // A copied or restored folder may have opened it to others, who
            // could then hold it and keep every instance out.
            struct stat st;
            if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && st.st_nlink == 1 &&
                (st.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) == 0)
                notes.push_back(ModeNote(path, st.st_mode));
        } else {
            const int error = errno;
            state = error == EWOULDBLOCK ? State::InUse : State::Unusable;
            problem = ErrorText(error);
            ::close(fd);
            fd = -1;
        }
    }
    if (state == State::NotMade)
        notes.push_back(wxString::Format("The instance lock %s cannot be made (%s): none is held",
                                         path, problem));
    // Closing the folder ends this start's turn.
    ::close(folder);
}

TWInstanceLock::~TWInstanceLock()
{
    if (fd >= 0)
        ::close(fd);
}
