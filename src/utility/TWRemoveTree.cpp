#include "TWRemoveTree.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "TWPath.h"
#include "TWStop.h"

bool TWOpenUpFolder(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 &&
           ((st.st_mode & S_IRWXU) == S_IRWXU || ::fchmod(fd, (st.st_mode & 07777) | S_IRWXU) == 0);
}

namespace {

// Opens the folder name in at to empty it, never through a link, and opens
// it up to its owner.  A folder closed to everybody is opened up before it
// can be opened at all.
int OpenFolderToEmpty(int at, const char* name)
{
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(at, name, flags);
    // AT_SYMLINK_NOFOLLOW: a link put there meanwhile keeps its target's mode.
    if (fd < 0 && errno == EACCES && ::fchmodat(at, name, S_IRWXU, AT_SYMLINK_NOFOLLOW) == 0)
        fd = ::openat(at, name, flags);
    if (fd < 0)
        return -1;
    if (!TWOpenUpFolder(fd)) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Removes everything in the folder current, which it takes over (and
// closes), every entry judged on itself, never through a link; with
// stoppable, only until a stop (TWStopRequested, errno ECANCELED).
//
// The walk holds one folder open at a time, whatever the depth: it goes
// down into the first sub-folder it meets and, once a folder is empty,
// back up through "..", which must be the very folder it came from (a
// tree moved meanwhile is left as it is).
bool EmptyWalk(int current, bool stoppable)
{
    struct Above
    {
        dev_t device;
        ino_t inode;
        std::string down; // the name of the sub-folder being emptied
    };
    std::vector<Above> above;
    // Gives up with the error of the failing call.
    auto fail = [](DIR* dir, int fd) {
        const int error = errno;
        if (dir)
            ::closedir(dir);
        if (fd >= 0)
            ::close(fd);
        errno = error;
        return false;
    };
    for (;;) {
        DIR* dir = ::fdopendir(current);
        if (!dir)
            return fail(nullptr, current);
        const int fd = ::dirfd(dir);
        std::string down;
        bool failed = false;
        errno = 0;
        while (const dirent* entry = ::readdir(dir)) {
            const char* entryName = entry->d_name;
            if (std::strcmp(entryName, ".") == 0 || std::strcmp(entryName, "..") == 0)
                continue;
            if (stoppable && TWStopRequested()) {
                errno = ECANCELED;
                return fail(dir, -1);
            }
            struct stat es;
            if (::fstatat(fd, entryName, &es, AT_SYMLINK_NOFOLLOW) != 0) {
                failed = errno != ENOENT;
            } else if (S_ISDIR(es.st_mode)) {
                down = entryName;
                break;
            } else if (::unlinkat(fd, entryName, 0) != 0) {
                failed = errno != ENOENT;
            }
            if (failed)
                break;
            errno = 0;
        }
        if (failed || (down.empty() && errno != 0))
            return fail(dir, -1);
        struct stat here;
        if (!down.empty()) {
            const int child = OpenFolderToEmpty(fd, down.c_str());
            if (child < 0 || ::fstat(fd, &here) != 0)
                return fail(dir, child);
            above.push_back({here.st_dev, here.st_ino, down});
            ::closedir(dir);
            current = child;
            continue;
        }
        if (above.empty()) {
            ::closedir(dir);
            return true;
        }
        const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parent < 0)
            return fail(dir, -1);
        ::closedir(dir);
        const Above level = above.back();
        above.pop_back();
        if (::fstat(parent, &here) != 0)
            return fail(nullptr, parent);
        if (here.st_dev != level.device || here.st_ino != level.inode) {
            ::close(parent);
            errno = ESTALE;
            return false;
        }
        if (::unlinkat(parent, level.down.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            return fail(nullptr, parent);
        current = parent;
    }
}

} // namespace

bool TWRemoveTreeAt(int folder, const std::string& name, bool stoppable)
{
    struct stat st;
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT;
    const int current = OpenFolderToEmpty(folder, name.c_str());
    if (current < 0 || !EmptyWalk(current, stoppable))
        return false;
    return ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

bool TWEmptyFolder(int fd)
{
    // A description of its own for the walk: the caller's keeps its place
    // and its lock.  "." of the opened folder is that folder, not its name.
    if (!TWOpenUpFolder(fd))
        return false;
    const int own = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return own >= 0 && EmptyWalk(own, false);
}

bool wxRemoveTree(const wxString& path)
{
    return TWRemoveTreeAt(AT_FDCWD, path.utf8_string());
}
