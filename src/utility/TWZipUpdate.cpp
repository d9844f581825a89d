#include "TWZipUpdate.h"

#include <wx/datetime.h>
#include <wx/file.h>
#include <wx/log.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <vector>

namespace {

// File times come from a coarse kernel clock (a few milliseconds); a file
// written this close before the snapshot could change again unseen.
const long long kSettledNs = 100LL * 1000 * 1000;

std::string Native(const wxString& text)
{
    return text.utf8_string();
}

std::vector<std::string> SortedNames(const std::string& folder, bool& readable)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    readable = dir != nullptr;
    if (!dir)
        return names;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

wxZipEntry* NewEntry(const std::string& name, mode_t typeAndMode, bool folder)
{
    auto* entry = new wxZipEntry(wxString::FromUTF8(name), wxDateTime::Now());
    entry->SetSystemMadeBy(wxZIP_SYSTEM_UNIX);
    entry->SetIsDir(folder);
    wxUint32 attributes = static_cast<wxUint32>(typeAndMode) << 16;
    if (folder)
        attributes |= wxZIP_A_SUBDIR;
    if ((typeAndMode & 0222) == 0)
        attributes |= wxZIP_A_RDONLY;
    entry->SetExternalAttributes(attributes);
    return entry;
}

bool CopyFileInto(wxZipOutputStream& zip, const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::vector<char> buffer(256 * 1024);
    bool ok = true;
    while (ok) {
        ssize_t got = read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            ok = false;
        if (got <= 0)
            break;
        zip.Write(buffer.data(), static_cast<size_t>(got));
        ok = zip.LastWrite() == static_cast<size_t>(got) && zip.IsOk();
    }
    close(fd);
    return ok;
}

class Repacker
{
public:
    Repacker(wxZipOutputStream& zip, wxZipInputStream* old, const TWZipSnapshot& snapshot,
             const std::string& skip)
        : zip(zip), old(old), snapshot(snapshot), skip(skip)
    {
        if (!old)
            return;
        for (wxZipEntry* e = old->GetNextEntry(); e; e = old->GetNextEntry())
            previous[Native(e->GetInternalName())].reset(e);
    }

    bool Pack(const std::string& folder, const std::string& prefix)
    {
        bool readable = false;
        const std::vector<std::string> names = SortedNames(folder, readable);
        if (!readable || names.empty())
            return false;
        for (const std::string& name : names) {
            const std::string path = folder + "/" + name;
            const std::string entryName = prefix.empty() ? name : prefix + "/" + name;
            if (path == skip)
                continue;
            struct stat info;
            if (lstat(path.c_str(), &info) != 0)
                return false;
            if (S_ISLNK(info.st_mode)) {
                std::string target(PATH_MAX, '\0');
                ssize_t length = readlink(path.c_str(), target.data(), target.size());
                if (length < 0)
                    return false;
                target.resize(static_cast<size_t>(length));
                if (!zip.PutNextEntry(NewEntry(entryName, S_IFLNK | 0777, false)))
                    return false;
                zip.Write(target.data(), target.size());
                if (!zip.IsOk() || !zip.CloseEntry())
                    return false;
            } else if (S_ISREG(info.st_mode)) {
                if (!AddFile(path, entryName, info))
                    return false;
            } else if (S_ISDIR(info.st_mode)) {
                if (!zip.PutNextEntry(NewEntry(entryName + "/", S_IFDIR | (info.st_mode & 0777), true)) ||
                    !zip.CloseEntry())
                    return false;
                // An empty folder stays an entry of its own, as in a fresh pack.
                bool subReadable = false;
                if (SortedNames(path, subReadable).empty()) {
                    if (!subReadable)
                        return false;
                    continue;
                }
                if (!Pack(path, entryName))
                    return false;
            }
        }
        return zip.IsOk();
    }

    size_t reused = 0, packed = 0;

private:
    bool AddFile(const std::string& path, const std::string& entryName, const struct stat& info)
    {
        auto it = previous.find(entryName);
        if (old && it != previous.end() && snapshot.Unchanged(entryName, path) &&
            (it->second->GetExternalAttributes() >> 16) == (S_IFREG | (info.st_mode & 0777)) &&
            it->second->GetSize() == static_cast<wxFileOffset>(info.st_size)) {
            if (!old->OpenEntry(*it->second))
                return false;
            if (!zip.CopyEntry(new wxZipEntry(*it->second), *old))
                return false;
            ++reused;
            return true;
        }
        if (!zip.PutNextEntry(NewEntry(entryName, S_IFREG | (info.st_mode & 0777), false)) ||
            !CopyFileInto(zip, path) || !zip.CloseEntry())
            return false;
        ++packed;
        return true;
    }

    wxZipOutputStream& zip;
    wxZipInputStream* old;
    const TWZipSnapshot& snapshot;
    std::string skip;
    std::map<std::string, std::unique_ptr<wxZipEntry>> previous;
};

} // namespace

bool TWZipSnapshot::Read(const std::string& path, Status& status)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    status.device = info.st_dev;
    status.inode = info.st_ino;
    status.size = static_cast<unsigned long long>(info.st_size);
    status.mtimeNs = info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
    status.ctimeNs = info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec;
    status.mode = info.st_mode;
    return true;
}

void TWZipSnapshot::Take(const wxString& folder)
{
    files.clear();
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    takenNs = now.tv_sec * 1000000000LL + now.tv_nsec;

    std::vector<std::pair<std::string, std::string>> pending{{Native(folder), ""}};
    while (!pending.empty()) {
        const auto [dir, prefix] = pending.back();
        pending.pop_back();
        bool readable = false;
        for (const std::string& name : SortedNames(dir, readable)) {
            const std::string path = dir + "/" + name;
            const std::string relative = prefix.empty() ? name : prefix + "/" + name;
            struct stat info;
            if (lstat(path.c_str(), &info) != 0)
                continue;
            Status status;
            if (S_ISDIR(info.st_mode))
                pending.emplace_back(path, relative);
            else if (Read(path, status))
                files[relative] = status;
        }
    }
}

bool TWZipSnapshot::Unchanged(const std::string& relative, const std::string& absolute) const
{
    auto it = files.find(relative);
    if (it == files.end())
        return false;
    const Status& then = it->second;
    Status now;
    if (!Read(absolute, now))
        return false;
    return now.device == then.device && now.inode == then.inode && now.size == then.size &&
           now.mtimeNs == then.mtimeNs && now.ctimeNs == then.ctimeNs && now.mode == then.mode &&
           then.mtimeNs < takenNs - kSettledNs && then.ctimeNs < takenNs - kSettledNs;
}

bool UpdateZipFromDir(const wxString& folder, const wxString& previous,
                      const TWZipSnapshot& snapshot, const wxString& archive,
                      size_t* reusedEntries)
{
    const std::string finalPath = Native(archive);
    std::string tempPath = finalPath + ".partial-XXXXXX";
    int fd = mkstemp(tempPath.data());
    if (fd < 0) {
        wxLogMessage("Create zip error, can't open dest file: %s", archive);
        return false;
    }
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);

    std::unique_ptr<wxFFileInputStream> oldFile;
    std::unique_ptr<wxZipInputStream> oldZip;
    {
        wxLogNull quiet; // a missing or damaged earlier package only means no reuse
        oldFile = std::make_unique<wxFFileInputStream>(previous, "rb");
        if (oldFile->IsOk()) {
            oldZip = std::make_unique<wxZipInputStream>(*oldFile, wxConvUTF8);
            if (!oldZip->IsOk())
                oldZip.reset();
        }
    }

    bool ok = false;
    size_t reused = 0, packed = 0;
    {
        wxFile file(fd);
        wxFileOutputStream out(file);
        {
            wxZipOutputStream zip(out, -1, wxConvUTF8);
            Repacker repacker(zip, oldZip.get(), snapshot, tempPath);
            const bool packedAll = repacker.Pack(Native(folder), "");
            const bool closed = zip.Close();
            ok = packedAll && closed;
            reused = repacker.reused;
            packed = repacker.packed;
        }
        ok = ok && out.IsOk() && out.Close();
        ok = ok && fsync(fd) == 0;
        ok = file.Close() && ok;
    }
    if (!ok || rename(tempPath.c_str(), finalPath.c_str()) != 0) {
        wxLogMessage("Create zip error, can't write dest file: %s", archive);
        unlink(tempPath.c_str());
        return false;
    }
    wxLogMessage("Zip %s: %zu entries reused, %zu packed", archive, reused, packed);
    if (reusedEntries)
        *reusedEntries = reused;
    return true;
}
