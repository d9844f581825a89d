#include "TWWorkFolder.h"

#include <wx/filename.h>
#include <wx/log.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TWConfig.h"

namespace {

namespace fs = std::filesystem;

// Removes path with everything below it; links are removed, not followed.
// A folder that a tool or an unpacked package left without write access is
// opened up first: everything below the private root is ours to remove.
bool RemoveTree(const std::string& path)
{
    std::error_code error;
    fs::remove_all(path, error);
    if (!error)
        return true;
    for (fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error))
        if (it->is_directory(error) && !it->is_symlink(error))
            ::chmod(it->path().c_str(), 0700);
    ::chmod(path.c_str(), 0700);
    error.clear();
    fs::remove_all(path, error);
    return !error;
}

// Removes every entry of parent that no running job holds.  A folder is
// judged by its lock alone; an entry that is no folder (a link, a file) is
// no job's folder.  An entry that cannot be judged stays.
void RemoveLeftovers(const std::string& parent)
{
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    for (const std::string& name : names) {
        const std::string entry = parent + "/" + name;
        const int fd = ::open(entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            if (errno == ENOTDIR || errno == ELOOP)
                ::unlink(entry.c_str());
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            wxLogMessage("Removing the work folder %s that no running job holds",
                         wxString::FromUTF8(entry));
            RemoveTree(entry);
        }
        ::close(fd); // gives up the lock
    }
}

} // namespace

TWWorkFolder::TWWorkFolder(const wxString& job)
{
    const wxFileName parentName = TWConfig::GetOutputTempPath();
    if (!parentName.IsOk()) {
        TWConfig::GetTempPath(&why);
        return;
    }
    const std::string parent = parentName.GetFullPath().utf8_string();
    RemoveLeftovers(parent);

    // Between mkdtemp and flock another job's sweep may take the lock of the
    // new, empty folder and remove it; the folder is ours only once we hold
    // the lock and it is still there.
    int error = ENOENT; // what is left when every new folder was swept away
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string name = parent + "/" + job.utf8_string() + "-XXXXXX";
        if (!::mkdtemp(name.data())) {
            error = errno;
            break;
        }
        const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        if (fd >= 0 && ::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) {
            lock = fd;
            path = wxString::FromUTF8(name);
            return;
        }
        if (fd >= 0)
            ::close(fd);
    }
    why = wxString::Format("A work folder could not be made in %s: %s. Make sure it can be "
                           "created, then try again.",
                           parentName.GetFullPath(), wxString::FromUTF8(std::strerror(error)));
    wxLogError("%s", why);
}

TWWorkFolder::~TWWorkFolder()
{
    if (!path.empty() && !RemoveTree(path.utf8_string()))
        wxLogMessage("The work folder %s could not be removed whole", path);
    if (lock >= 0)
        ::close(lock);
}
