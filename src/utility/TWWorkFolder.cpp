#include "TWWorkFolder.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/thread.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TWPaths.h"
#include "TWStop.h"
#include "TWRemoveTree.h"

namespace {

// The name a job's folders begin with.  A new job is named here too: the
// compiler asks for it (every enumerator has its case), and the clean-up
// then knows its folders.
const char* JobName(TWJob job)
{
    switch (job) {
    case TWJob::Export: return "export";
    case TWJob::Resign: return "resign";
    case TWJob::Index: return "index";
    case TWJob::ApktoolFramework: return "apktool-framework";
    case TWJob::Certificate: return "certificate";
    case TWJob::Assets: return "assets";
    case TWJob::Keystore: return "keystore";
    }
    return nullptr;
}

// The file every work folder holds from the moment it is made, created
// there with O_EXCL through the folder's own descriptor: what shows that
// the program made the folder.
constexpr const char* kMark = ".tomewright-work-folder";
// The folder inside the marked one where the job works.
constexpr const char* kInside = "work";

// How long a stopped job's removal of its folder goes on: the rest waits
// for a later run, and whoever stopped it waits no longer.
constexpr std::chrono::milliseconds kRemovalAfterStop(500);

// mkdtemp's part of a name: six letters and digits.
constexpr size_t kUniqueLength = 6;

bool IsJob(const std::string& name)
{
    // The enumerators run from 0 without gaps, and past the last one
    // JobName has none.
    for (int job = 0; const char* known = JobName(static_cast<TWJob>(job)); ++job)
        if (name == known)
            return true;
    return false;
}

// A name a work folder is made with: "<job>-XXXXXX".
bool IsWorkFolderName(const std::string& name)
{
    if (name.size() < kUniqueLength + 2 || name[name.size() - kUniqueLength - 1] != '-')
        return false;
    const size_t unique = name.size() - kUniqueLength;
    for (size_t i = unique; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return IsJob(name.substr(0, unique - 1));
}

// Whether the open folder fd is one the program made: it is ours and holds
// the mark, a regular file of ours (a link of that name is not followed)
// that has no other name: any file of the user's can be hard-linked under
// the mark's name into any of the user's folders.
bool IsMarked(int fd)
{
    struct stat folder, mark;
    return ::fstat(fd, &folder) == 0 && folder.st_uid == ::geteuid() &&
           ::fstatat(fd, kMark, &mark, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(mark.st_mode) &&
           mark.st_uid == ::geteuid() && mark.st_nlink == 1;
}

// Removes the folder fd, open and judged, that stood at name in parent (a
// descriptor, or AT_FDCWD with a path), and logs what kept any of it (shown
// names it).  What is inside goes through fd itself, and the folder's name
// only while it still names that folder: a folder renamed onto the name in
// between was never judged, and stays.
void RemoveJudged(int parent, const std::string& name, int fd, const wxString& shown)
{
    struct stat judged, named;
    if (TWEmptyFolder(fd) && ::fstat(fd, &judged) == 0) {
        if (::fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                return; // its name went with it
        } else if (judged.st_dev != named.st_dev || judged.st_ino != named.st_ino) {
            wxLogMessage("The work folder %s was emptied, but another folder was put at its name "
                         "meanwhile; that one is left as it is",
                         shown);
            return;
        } else if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0) {
            // Past the check only an empty folder can be removed: one
            // renamed there now holds the user's files and is refused
            // (ENOTEMPTY).
            return;
        }
    }
    wxLogMessage("The work folder %s could not be removed whole: %s", shown,
                 wxString::FromUTF8(std::strerror(errno)));
}

// Removes the marked folder fd, open, judged and locked, that stood at
// name in parent, until stop says otherwise.  What the job left goes
// first, where a stop may end it: the mark goes last, so that a folder
// left half-removed is still known as the program's to the run that
// removes the rest.
void RemoveMarked(int parent, const std::string& name, int fd, const wxString& shown,
                  const std::function<bool()>& stop)
{
    if (TWOpenUpFolder(fd) && TWRemoveTreeAt(fd, kInside, stop)) {
        RemoveJudged(parent, name, fd, shown);
    } else if (errno == ECANCELED) {
        wxLogMessage("The removal of the work folder %s stopped; a later run removes the rest",
                     shown);
    } else {
        wxLogMessage("The work folder %s could not be removed whole: %s", shown,
                     wxString::FromUTF8(std::strerror(errno)));
    }
}

// Removes the work folders in parent that no running job holds, what
// killed runs of this instance or another left.  Nothing else there is the
// program's to remove: an entry stays unless it is a folder of a work
// folder's name that holds the mark (a link of such a name is not
// followed, and stays).  parent itself may be a link (the user's work
// moved to another disk, or to a folder of the user's): it is followed,
// since only folders the program marked are touched.  A killed run may
// have left many thousands of files: a stop (the program's end, a stopped
// export) ends the removal between two entries, and a later run removes
// the rest.
void RemoveLeftovers(const std::string& parent)
{
    const int folder = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    std::vector<std::string> names;
    const int listed = ::dup(folder);
    if (DIR* dir = listed >= 0 ? ::fdopendir(listed) : nullptr) {
        while (const dirent* entry = ::readdir(dir))
            if (IsWorkFolderName(entry->d_name))
                names.push_back(entry->d_name);
        ::closedir(dir);
    } else if (listed >= 0) {
        ::close(listed);
    }
    for (const std::string& name : names) {
        if (TWStopRequested()) {
            wxLogMessage("The clean-up of work folders in %s stopped; a later run removes what "
                         "is left",
                         wxString::FromUTF8(parent));
            break;
        }
        const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (IsMarked(fd) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            const wxString entry = wxString::FromUTF8(parent + "/" + name);
            wxLogMessage("Removing the work folder %s that no running job holds", entry);
            RemoveMarked(folder, name, fd, entry, [] { return TWStopRequested(); });
        }
        ::close(fd); // gives up the lock
    }
    ::close(folder);
}

// Marks the open, locked folder fd as the program's and makes the job's
// folder in it; 0, or the system's error.
int MarkAndFill(int fd)
{
    const int mark = ::openat(fd, kMark, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (mark < 0)
        return errno;
    if (::close(mark) != 0)
        return errno;
    return ::mkdirat(fd, kInside, 0700) == 0 ? 0 : errno;
}

} // namespace

TWWorkFolder::TWWorkFolder(TWJob job)
{
    const wxFileName parentName = TWOutputTempPath();
    if (!parentName.IsOk()) {
        TWTempPath(&why);
        return;
    }
    const std::string parent = parentName.GetFullPath().utf8_string();
    // A killed run may have left a large tree: removing it on the GUI
    // thread would freeze the window.  The exports and re-signings run on
    // workers, so what is left goes with the next of them.
    if (!wxThread::IsMain())
        RemoveLeftovers(parent);

    // The folder is marked only once we hold its lock, so no sweep takes it
    // for a leftover; a sweep of an instance that does not look for marks
    // may still take the lock of the new, empty folder between mkdtemp and
    // flock and remove it: the folder is ours only once we hold the lock
    // and it is still there.  Any other failure ends the attempts with its
    // own reason, and no attempt leaves its folder.
    int error = 0;
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string name = parent + "/" + JobName(job) + "-XXXXXX";
        if (!::mkdtemp(name.data())) {
            error = errno;
            break;
        }
        const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            error = errno;
            ::rmdir(name.c_str());
            if (error == ENOENT)
                continue;
            break;
        }
        int locked;
        while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        struct stat st;
        if (locked != 0 || ::fstat(fd, &st) != 0) {
            error = errno;
            ::close(fd);
            ::rmdir(name.c_str());
            break;
        }
        if (st.st_nlink == 0) {
            error = ENOENT;
            ::close(fd);
            continue;
        }
        error = MarkAndFill(fd);
        if (error != 0) {
            RemoveJudged(AT_FDCWD, name, fd, wxString::FromUTF8(name));
            ::close(fd);
            break;
        }
        lock = fd;
        folder = wxString::FromUTF8(name);
        path = wxString::FromUTF8(name + "/" + kInside);
        return;
    }
    why = wxString::Format("A work folder could not be made in %s: %s. Make sure it can be "
                           "created, then try again.",
                           parentName.GetFullPath(), wxString::FromUTF8(std::strerror(error)));
    wxLogError("%s", why);
}

TWWorkFolder::~TWWorkFolder()
{
    if (lock < 0)
        return;
    // A stopped job's tree may be large, and whoever stopped it (the
    // program's end above all) waits for the job: its removal goes on a
    // moment after the stop, and what is left then stays, marked, for a
    // later run.
    std::optional<std::chrono::steady_clock::time_point> stopped;
    RemoveMarked(AT_FDCWD, folder.utf8_string(), lock, folder, [&stopped] {
        if (!TWStopRequested())
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (!stopped)
            stopped = now;
        return now - *stopped >= kRemovalAfterStop;
    });
    ::close(lock);
}
