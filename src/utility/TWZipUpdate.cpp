/*
 * Records the status of each regular file below a folder, then repacks that folder, copying the
 * compressed data of an earlier archive's entries for files whose status still matches instead of
 * compressing them again. UpdateZipFromDir opens the earlier archive with errors silenced and
 * hands Repacker to WriteZipAtomically. Repacker indexes the old entries by name up front, then
 * decides file by file, through its AddFile override, whether to copy or pack. The snapshot must
 * be taken before the folder is packed, because Unchanged compares each file against it.
 */
#include "TWZipUpdate.h"

#include "TWPath.h"
#include "TWZipWriter.h"

#include <wx/log.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// File times come from a coarse kernel clock (a few milliseconds); a file
// written this close before the snapshot could change again unseen.
const long long kSettledNs = 100LL * 1000 * 1000;

// Packs a tree as a fresh pack does, copying the compressed data of every
// file the snapshot vouches for from the earlier archive.
class Repacker : public TWZipTreeWriter
{
public:
    Repacker(wxZipOutputStream& zip, wxZipInputStream* old, const TWZipSnapshot& snapshot)
        : TWZipTreeWriter(zip), old(old), snapshot(snapshot)
    {
        logEntries = false;
        if (!old)
            return;
        // Every old entry is read here, before any copy, so AddFile can look any name up later;
        // the map owns the entries.
        for (wxZipEntry* e = old->GetNextEntry(); e; e = old->GetNextEntry())
            previous[TWNative(e->GetInternalName())].reset(e);
    }

    size_t reused = 0, packed = 0;

protected:
    bool AddFile(const std::string& path, const std::string& entryName,
                 const struct stat& info) override
    {
        auto it = previous.find(entryName);
        // Reuse needs a snapshot match, a stored Unix mode equal to a regular file with the same
        // permission bits (0644 gives 0100644 in the high 16 bits), and an equal uncompressed
        // size; anything else is packed afresh.
        if (old && it != previous.end() && snapshot.Unchanged(entryName, path) &&
            (it->second->GetExternalAttributes() >> 16) == (S_IFREG | (info.st_mode & 0777)) &&
            it->second->GetSize() == static_cast<wxFileOffset>(info.st_size)) {
            if (!old->OpenEntry(*it->second))
                return false;
            // The output stream takes ownership of the copied entry and copies the raw compressed
            // bytes from the entry opened just above.
            if (!zip.CopyEntry(new wxZipEntry(*it->second), *old))
                return false;
            ++reused;
            return true;
        }
        if (!TWZipTreeWriter::AddFile(path, entryName, info))
            return false;
        ++packed;
        return true;
    }

private:
    wxZipInputStream* old;
    const TWZipSnapshot& snapshot;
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
    // Seconds and nanoseconds fold into one count: 5 s and 250 ns give 5000000250.
    status.mtimeNs = info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
    status.ctimeNs = info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec;
    status.mode = info.st_mode;
    return true;
}

bool TWZipSnapshot::Take(const wxString& folder)
{
    files.clear();
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    takenNs = now.tv_sec * 1000000000LL + now.tv_nsec;

    // A stack of folders gives a depth-first walk; the root's prefix is empty, so relative names
    // never start with a slash.
    std::vector<std::pair<std::string, std::string>> pending{{TWNative(folder), ""}};
    while (!pending.empty()) {
        const auto [dir, prefix] = pending.back();
        pending.pop_back();
        std::vector<std::string> names;
        if (!TWSortedNames(dir, names)) {
            // errno is saved because logging may change it, and callers read it after a false
            // return.
            const int error = errno;
            wxLogMessage("Can not read directory %s/", wxString::FromUTF8(dir));
            files.clear();
            errno = error;
            return false;
        }
        for (const std::string& name : names) {
            const std::string path = dir + "/" + name;
            const std::string relative = prefix.empty() ? name : prefix + "/" + name;
            struct stat info;
            // A name that vanished since the listing is skipped; links and other non-regular files
            // are not recorded, so they never count as unchanged.
            if (lstat(path.c_str(), &info) != 0)
                continue;
            Status status;
            if (S_ISDIR(info.st_mode))
                pending.emplace_back(path, relative);
            else if (Read(path, status))
                files[relative] = status;
        }
    }
    return true;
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
    // Both times must lie more than kSettledNs before the snapshot: taken at 10.000 s, a file
    // modified at 9.950 s fails, since 9.950 is not below 9.900, and is packed again.
    return now.device == then.device && now.inode == then.inode && now.size == then.size &&
           now.mtimeNs == then.mtimeNs && now.ctimeNs == then.ctimeNs && now.mode == then.mode &&
           then.mtimeNs < takenNs - kSettledNs && then.ctimeNs < takenNs - kSettledNs;
}

bool UpdateZipFromDir(const wxString& folder, const wxString& previous,
                      const TWZipSnapshot& snapshot, const wxString& archive,
                      size_t* reusedEntries)
{
    std::unique_ptr<wxFFileInputStream> oldFile;
    std::unique_ptr<wxZipInputStream> oldZip;
    {
        // wxLogNull silences the toolkit's error reports only until this block ends.
        wxLogNull quiet; // a missing or damaged earlier package only means no reuse
        oldFile = std::make_unique<wxFFileInputStream>(previous, "rb");
        if (oldFile->IsOk()) {
            oldZip = std::make_unique<wxZipInputStream>(*oldFile, wxConvUTF8);
            if (!oldZip->IsOk())
                oldZip.reset();
        }
    }

    size_t reused = 0, packed = 0;
    bool ok = WriteZipAtomically(archive, [&](wxZipOutputStream& zip, const std::string& tempPath) {
        Repacker repacker(zip, oldZip.get(), snapshot);
        repacker.skip = tempPath;
        const bool packedAll =
            repacker.Append(TWNative(folder), "") == TWZipTreeWriter::Result::Done;
        // The counts are copied out even when packing fails, but they are reported only after a
        // successful write.
        reused = repacker.reused;
        packed = repacker.packed;
        return packedAll;
    });
    if (!ok) {
        wxLogMessage("Create zip error, can't write dest file: %s", archive);
        return false;
    }
    wxLogMessage("Zip %s: %zu entries reused, %zu packed", archive, reused, packed);
    if (reusedEntries)
        *reusedEntries = reused;
    return true;
}
