#include "TWZipWriter.h"

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/strconv.h>
#include <wx/zipstrm.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "TWSystemError.h"
#include "TWStop.h"
#include "TWDescriptor.h"
#include "TWInputFile.h"
#include "TWPath.h"

namespace {

wxString FromNative(const std::string& bytes)
{
    return wxString::FromUTF8(bytes.data(), bytes.size());
}

std::vector<std::string> ListFolder(const wxString& folder, bool& readable)
{
    std::vector<std::string> names;
    wxDir dir;
    {
        wxLogNull quiet;
        readable = dir.Open(folder);
    }
    if (!readable)
        return names;
    wxString name;
    for (bool more = dir.GetFirst(&name, wxEmptyString, wxDIR_FILES | wxDIR_DIRS | wxDIR_HIDDEN |
                                                           wxDIR_NO_FOLLOW);
         more; more = dir.GetNext(&name))
        names.push_back(TWNative(name));
    std::sort(names.begin(), names.end());
    return names;
}

wxZipEntry* NewEntry(const std::string& name, mode_t typeAndMode, bool folder)
{
    auto* entry = new wxZipEntry(FromNative(name), wxDateTime::Now());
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

// Packs the file at path into the entry begun; a stop ends it between
// chunks (ECANCELED).
bool CopyFileInto(wxZipOutputStream& zip, const std::string& path)
{
    // Judged again by what opened: the tree may have changed since it was
    // listed, and a link put in place of a file could lead out of it.
    TWInputFile file(path, TWLinks::Refuse);
    if (!file.IsOpened())
        return false;
    const int fd = file.Descriptor();
    std::vector<char> buffer(256 * 1024);
    bool ok = true;
    while (ok) {
        if (TWStopRequested()) {
            errno = ECANCELED;
            return false;
        }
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
    return ok;
}

} // namespace

TWZipTreeWriter::Result TWZipTreeWriter::Append(const std::string& folderPath,
                                                const std::string& prefix)
{
    std::string folder = folderPath;
    if (folder.empty() || folder.back() != '/')
        folder += "/";
    bool readable = false;
    std::vector<std::string> names = ListFolder(FromNative(folder), readable);
    if (!readable) {
        if (logEntries)
            wxLogMessage("Can not read folder %s", FromNative(folder));
        return Result::Failed;
    }
    if (names.empty()) {
        if (logEntries)
            wxLogMessage("Get first file error %s", FromNative(folder));
        return Result::Empty;
    }

    for (const std::string& name : names) {
        std::string path = folder + name;
        std::string entryName = prefix.empty() ? name : prefix + "/" + name;
        if (logEntries)
            wxLogMessage("Found file item: %s", FromNative(path));
        if (path == skip)
            continue;

        struct stat info;
        if (lstat(path.c_str(), &info) != 0) {
            if (logEntries)
                wxLogMessage("Can not read %s", FromNative(path));
            return Result::Failed;
        }
        if (S_ISLNK(info.st_mode)) {
            // Stored as a link: a framework's links stay links, and a link
            // back into the tree is never followed round in a loop.
            std::string target(PATH_MAX, '\0');
            ssize_t length = readlink(path.c_str(), target.data(), target.size());
            if (length < 0) {
                if (logEntries)
                    wxLogMessage("Can not read link %s", FromNative(path));
                return Result::Failed;
            }
            target.resize(static_cast<size_t>(length));
            if (logEntries)
                wxLogMessage("Append link to zip: %s", FromNative(name));
            if (!zip.PutNextEntry(NewEntry(entryName, S_IFLNK | 0777, false)))
                return Result::Failed;
            zip.Write(target.data(), target.size());
            if (!zip.IsOk() || !zip.CloseEntry())
                return Result::Failed;
        } else if (S_ISREG(info.st_mode)) {
            if (logEntries)
                wxLogMessage("Append file to zip: %s", FromNative(name));
            if (!AddFile(path, entryName, info))
                return Result::Failed;
        } else if (S_ISDIR(info.st_mode)) {
            if (logEntries)
                wxLogMessage("Append dir to zip: %s", FromNative(name));
            if (!zip.PutNextEntry(NewEntry(entryName + "/", S_IFDIR | (info.st_mode & 0777), true)))
                return Result::Failed;
            if (!zip.CloseEntry())
                return Result::Failed;
            if (Append(path, entryName) == Result::Failed)
                return Result::Failed;
        }
        // Devices, sockets and pipes have no place in an archive.
    }
    return zip.IsOk() ? Result::Done : Result::Failed;
}

bool TWZipNeedsZip64(unsigned long long size)
{
    // 0xFFFFFFFF itself is the escape value that sends a reader to the
    // ZIP64 field.  Deflate adds at most a few bytes a block to data it
    // cannot compress; a thousandth and a kibibyte leave room to spare.
    constexpr unsigned long long kPlain = 0xFFFFFFFFull;
    return size >= kPlain || size + size / 1024 + 1024 >= kPlain;
}

bool TWZipTreeWriter::AddFile(const std::string& path, const std::string& entryName,
                              const struct stat& info)
{
    zip.SetFormat(TWZipNeedsZip64(static_cast<unsigned long long>(info.st_size))
                      ? wxZIP_FORMAT_ZIP64
                      : wxZIP_FORMAT_DEFAULT);
    if (!zip.PutNextEntry(NewEntry(entryName, S_IFREG | (info.st_mode & 0777), false)))
        return false;
    if (!CopyFileInto(zip, path)) {
        // Stopped between its chunks, the file was read well enough.
        if (logEntries && errno != ECANCELED)
            wxLogMessage("Can not read %s", FromNative(path));
        return false;
    }
    return zip.CloseEntry();
}

namespace {

// The archive's file: every byte written, short writes retried, and the
// system's error kept when a write fails.  The toolkit's file stream takes
// a write that stops short (a full disk, a file size limit) for a failure
// that no error explains.
class ArchiveOutputStream : public wxOutputStream
{
public:
    explicit ArchiveOutputStream(int fd) : fd(fd) {}
    int SystemError() const { return error; }
    bool IsSeekable() const override { return true; }

protected:
    size_t OnSysWrite(const void* buffer, size_t size) override
    {
        if (TWWriteAll(fd, buffer, size))
            return size;
        error = errno;
        m_lasterror = wxSTREAM_WRITE_ERROR;
        return 0;
    }
    wxFileOffset OnSysSeek(wxFileOffset offset, wxSeekMode mode) override
    {
        const int whence = mode == wxFromStart ? SEEK_SET : mode == wxFromCurrent ? SEEK_CUR : SEEK_END;
        const off_t at = lseek(fd, static_cast<off_t>(offset), whence);
        return at < 0 ? wxInvalidOffset : static_cast<wxFileOffset>(at);
    }
    wxFileOffset OnSysTell() const override
    {
        const off_t at = lseek(fd, 0, SEEK_CUR);
        return at < 0 ? wxInvalidOffset : static_cast<wxFileOffset>(at);
    }

private:
    int fd;
    int error = 0;
};

} // namespace

bool WriteZipAtomically(const wxString& archive,
                        const std::function<bool(wxZipOutputStream&, const std::string&)>& fill,
                        bool* packed)
{
    if (packed)
        *packed = false;
    wxFileName target(archive);
    target.MakeAbsolute();
    std::string finalPath = TWNative(target.GetFullPath());
    std::string tempPath = finalPath + ".partial-XXXXXX";
    int fd = mkstemp(tempPath.data());
    if (fd < 0) {
        TWLogSystemError(errno, "Create zip error, can't open dest file: " + archive);
        return false;
    }
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);

    bool ok = false;
    int writeError = 0; // what the system said when the archive was written
    {
        ArchiveOutputStream out(fd);
        {
            wxZipOutputStream zip(out, -1, wxConvUTF8);
            bool filled = fill(zip, tempPath);
            bool closed = zip.Close();
            ok = filled && closed && out.IsOk();
            if (packed)
                *packed = filled;
        }
        writeError = out.SystemError(); // 0 when a source could not be read
        if (ok && fsync(fd) != 0) {
            ok = false;
            writeError = errno;
        }
    }
    if (close(fd) != 0 && ok) {
        ok = false;
        writeError = errno;
    }
    if (ok && rename(tempPath.c_str(), finalPath.c_str()) != 0) {
        ok = false;
        writeError = errno;
    }
    if (!ok) {
        unlink(tempPath.c_str());
        if (writeError != 0)
            TWLogSystemError(writeError, "Cannot write " + archive);
    }
    return ok;
}

bool AppendZipFile(wxZipOutputStream& zip, wxDir& dir, wxString prefix)
{
    TWZipTreeWriter writer(zip);
    return writer.Append(TWNative(dir.GetName()), TWNative(prefix)) ==
           TWZipTreeWriter::Result::Done;
}
