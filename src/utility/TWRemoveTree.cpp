#include "TWRemoveTree.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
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

// Reads up to limit names of the open folder fd ("." and ".." left out)
// from its start, through a description of its own; ended tells whether
// they were all it held.
bool ListSome(int fd, std::vector<std::string>& names, size_t limit, bool& ended)
{
    ended = false;
    const int own = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = own >= 0 ? ::fdopendir(own) : nullptr;
    if (!dir) {
        const int error = errno;
        if (own >= 0)
            ::close(own);
        errno = error;
        return false;
    }
    int error = 0;
    while (names.size() < limit) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            error = errno;
            ended = error == 0;
            break;
        }
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    errno = error;
    return error == 0;
}

// Removes everything in the folder current, which it takes over (and
// closes), every entry judged on itself, never through a link; ended
// between two entries (errno ECANCELED) once stop, when given, says so.
//
// The walk holds one folder open at a time, whatever the depth: it goes
// down into a sub-folder that is not empty and, once that is empty, back
// up through "..", which must be the very folder it came from (a tree
// moved meanwhile is left as it is).  A folder is listed a batch of names
// at a time, kept while the walk is below it: read again from its start
// for every sub-folder, a folder of many made the removal crawl.  A
// sub-folder that something filled again meanwhile is refused by rmdir,
// and emptied once more; the first folder is read once more at the end,
// and is empty when that finds nothing.
bool EmptyWalk(int current, const std::function<bool()>& stop)
{
    constexpr size_t kBatch = 4096;
    struct Level
    {
        std::vector<std::string> names; // listed, not yet removed
        bool whole = false;              // names were all the folder held
        std::string down;                // its name in the folder above
        dev_t device = 0;                // the folder above
        ino_t inode = 0;
    };
    std::vector<Level> levels(1);
    auto fail = [&current] {
        const int error = errno;
        ::close(current);
        errno = error;
        return false;
    };
    // Removes the sub-folder name of current when it is empty; false, errno
    // set, when it is not (or cannot be removed).  rmdir takes nothing but
    // an empty folder, and refuses a link put at the name meanwhile.
    auto removeEmpty = [&current](const std::string& name) {
        return ::unlinkat(current, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
    };
    for (;;) {
        Level& level = levels.back();
        if (level.names.empty() && (!level.whole || levels.size() == 1)) {
            if (!ListSome(current, level.names, kBatch, level.whole))
                return fail();
            if (level.names.empty() && levels.size() == 1) {
                ::close(current);
                return true;
            }
        }
        if (level.names.empty()) {
            const Level done = std::move(level);
            levels.pop_back();
            const int parent = ::openat(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (parent < 0)
                return fail();
            ::close(current);
            current = parent;
            struct stat here;
            if (::fstat(current, &here) != 0)
                return fail();
            if (here.st_dev != done.device || here.st_ino != done.inode) {
                errno = ESTALE;
                return fail();
            }
            if (!removeEmpty(done.down)) {
                if (errno != ENOTEMPTY && errno != EEXIST)
                    return fail();
                levels.back().names.push_back(done.down); // filled again meanwhile
            }
            continue;
        }
        const std::string name = std::move(level.names.back());
        level.names.pop_back();
        if (stop && stop()) {
            errno = ECANCELED;
            return fail();
        }
        struct stat es;
        if (::fstatat(current, name.c_str(), &es, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                return fail();
            continue;
        }
        if (!S_ISDIR(es.st_mode)) {
            if (::unlinkat(current, name.c_str(), 0) != 0 && errno != ENOENT)
                return fail();
            continue;
        }
        if (removeEmpty(name))
            continue;
        if (errno != ENOTEMPTY && errno != EEXIST)
            return fail();
        struct stat here;
        if (::fstat(current, &here) != 0)
            return fail();
        const int child = OpenFolderToEmpty(current, name.c_str());
        if (child < 0)
            return fail();
        ::close(current);
        current = child;
        levels.push_back({{}, false, name, here.st_dev, here.st_ino});
    }
}

} // namespace

bool TWRemoveTreeAt(int folder, const std::string& name, const std::function<bool()>& stop)
{
    struct stat st;
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT;
    const int current = OpenFolderToEmpty(folder, name.c_str());
    if (current < 0 || !EmptyWalk(current, stop))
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
    return own >= 0 && EmptyWalk(own, nullptr);
}

bool wxRemoveTree(const wxString& path)
{
    return TWRemoveTreeAt(AT_FDCWD, path.utf8_string());
}
