#include "TWWorkFolder.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/thread.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TWConfig.h"
#include "TWFileUtil.h"

namespace {

// Every job that takes a work folder.  The clean-up knows a job's folder by
// its name alone, so a job must be named here for what a killed run of it
// left to go.
const char* const kJobs[] = {
    "export", "resign", "index", "apktool-framework", "certificate", "assets", "keystore",
};

// mkdtemp's part of a name: six letters and digits.
constexpr size_t kUniqueLength = 6;

bool IsJob(const std::string& job)
{
    return std::any_of(std::begin(kJobs), std::end(kJobs),
                       [&](const char* known) { return job == known; });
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

// Removes the work folders in parent that no running job holds, what
// killed runs of this instance or another left.  Nothing else there is the
// program's to remove: an entry stays unless its name is a work folder's
// and it is a folder itself (a link of such a name is not followed, and
// stays).  parent itself may be a link (the user's work moved to another
// disk): it is followed, since only the program's own names are touched.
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
        const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            const wxString entry = wxString::FromUTF8(parent + "/" + name);
            wxLogMessage("Removing the work folder %s that no running job holds", entry);
            if (!TWRemoveTreeAt(folder, name))
                wxLogMessage("The work folder %s could not be removed whole", entry);
        }
        ::close(fd); // gives up the lock
    }
    ::close(folder);
}

} // namespace

TWWorkFolder::TWWorkFolder(const wxString& job)
{
    wxASSERT_MSG(IsJob(job.utf8_string()), "a job the clean-up does not know");
    const wxFileName parentName = TWConfig::GetOutputTempPath();
    if (!parentName.IsOk()) {
        TWConfig::GetTempPath(&why);
        return;
    }
    const std::string parent = parentName.GetFullPath().utf8_string();
    // A killed run may have left a large tree: removing it on the GUI
    // thread would freeze the window.  The exports and re-signings run on
    // workers, so what is left goes with the next of them.
    if (!wxThread::IsMain())
        RemoveLeftovers(parent);

    // Between mkdtemp and flock another instance's sweep may take the lock
    // of the new, empty folder and remove it: the folder is ours only once
    // we hold the lock and it is still there.  Any other failure ends the
    // attempts with its own reason, and no attempt leaves its folder.
    int error = 0;
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string name = parent + "/" + job.utf8_string() + "-XXXXXX";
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
        lock = fd;
        path = wxString::FromUTF8(name);
        return;
    }
    why = wxString::Format("A work folder could not be made in %s: %s. Make sure it can be "
                           "created, then try again.",
                           parentName.GetFullPath(), wxString::FromUTF8(std::strerror(error)));
    wxLogError("%s", why);
}

TWWorkFolder::~TWWorkFolder()
{
    if (!path.empty() && !wxRemoveTree(path))
        wxLogMessage("The work folder %s could not be removed whole", path);
    if (lock >= 0)
        ::close(lock);
}
