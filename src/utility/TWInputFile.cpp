#include "TWInputFile.h"

#include <wx/log.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

#include "TWSystemError.h"

wxString TWKindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISLNK(mode))
        return "a symbolic link";
    return "no regular file";
}

wxString TWSizeText(size_t bytes)
{
    for (const auto& unit : {std::make_pair(size_t(1) << 30, "GiB"), std::make_pair(size_t(1) << 20, "MiB"),
                             std::make_pair(size_t(1) << 10, "KiB")})
        if (bytes >= unit.first && bytes % unit.first == 0)
            return wxString::Format("%zu %s", bytes / unit.first, unit.second);
    return wxString::Format("%zu bytes", bytes);
}

TWInputFile::TWInputFile(const std::string& path, TWLinks links)
{
    Open(path, links);
}

TWInputFile::TWInputFile(const wxString& path, TWLinks links)
{
    Open(path.utf8_string(), links);
}

TWInputFile::~TWInputFile()
{
    if (fd >= 0)
        ::close(fd);
}

void TWInputFile::Refuse(int cause, const wxString& why)
{
    error = cause;
    reason = why;
}

void TWInputFile::Open(const std::string& path, TWLinks links)
{
    // O_NONBLOCK: the open of a FIFO returns at once instead of waiting for
    // a writer; the file is judged by what was opened.  O_NOCTTY: a link
    // followed to a terminal must not make it the program's own.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY |
                      (links == TWLinks::Refuse ? O_NOFOLLOW : 0);
    const int opened = ::open(path.c_str(), flags);
    if (opened < 0) {
        const int cause = errno;
        struct stat entry;
        const bool seen = (links == TWLinks::Refuse ? ::lstat(path.c_str(), &entry)
                                                    : ::stat(path.c_str(), &entry)) == 0;
        if (cause == ENXIO || cause == ENODEV) {
            // A socket, or a device without a driver, cannot be opened at
            // all: no regular file either, refused as one that opened.  The
            // name is looked at only to say which.
            Refuse(0, seen && !S_ISREG(entry.st_mode) ? "it is " + TWKindOf(entry.st_mode)
                                                       : wxString("it is no regular file"));
            return;
        }
        // ELOOP is also what a loop of links gives: the text says which.
        if (cause == ELOOP && seen && S_ISLNK(entry.st_mode))
            Refuse(cause, "it is " + TWKindOf(entry.st_mode));
        else if (links == TWLinks::Follow && (cause == ENOENT || cause == ELOOP) &&
                 ::lstat(path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode))
            // Out of reach, not absent: a synced folder not mounted yet.
            Refuse(cause, cause == ENOENT ? wxString("it is a symbolic link that leads nowhere")
                                          : wxString("it is a loop of symbolic links"));
        else
            Refuse(cause, wxSysErrorMsgStr(static_cast<unsigned long>(cause)));
        return;
    }
    if (::fstat(opened, &info) != 0) {
        Refuse(errno, wxSysErrorMsgStr(static_cast<unsigned long>(errno)));
        ::close(opened);
        return;
    }
    if (!S_ISREG(info.st_mode)) {
        Refuse(0, "it is " + TWKindOf(info.st_mode));
        ::close(opened);
        return;
    }
    const int status = ::fcntl(opened, F_GETFL);
    if (status < 0 || ::fcntl(opened, F_SETFL, status & ~O_NONBLOCK) != 0) {
        Refuse(errno, wxSysErrorMsgStr(static_cast<unsigned long>(errno)));
        ::close(opened);
        return;
    }
    fd = opened;
}

void TWInputFile::LogRefusal(const wxString& text) const
{
    // Carries the error as TWLogSystemError does, so that a failing step
    // shows why; a refused kind of file counts as an invalid argument.
    wxLogger(wxLOG_Error, __FILE__, __LINE__, __WXFUNCTION__, wxLOG_COMPONENT)
        .MaybeStore(kLogKeyWriteError, static_cast<wxUIntPtr>(error != 0 ? error : EINVAL))
        .Log("%s: %s", text, reason);
}

int TWInputFile::Release()
{
    const int released = fd;
    fd = -1;
    return released;
}

TWFileStream::TWFileStream(int fd) : fd(fd)
{
    struct stat info;
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        m_lasterror = wxSTREAM_READ_ERROR;
        return;
    }
    length = info.st_size;
}

TWFileStream::~TWFileStream()
{
    if (fd >= 0)
        ::close(fd);
}

size_t TWFileStream::OnSysRead(void* buffer, size_t size)
{
    if (fd < 0) {
        m_lasterror = wxSTREAM_READ_ERROR;
        return 0;
    }
    ssize_t got;
    do
        got = ::pread(fd, buffer, size, position);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        m_lasterror = wxSTREAM_READ_ERROR;
        return 0;
    }
    if (got == 0 && size > 0)
        m_lasterror = wxSTREAM_EOF;
    position += got;
    return static_cast<size_t>(got);
}

wxFileOffset TWFileStream::OnSysSeek(wxFileOffset offset, wxSeekMode mode)
{
    const wxFileOffset from = mode == wxFromStart ? 0 : mode == wxFromCurrent ? position : length;
    // Judged without overflow: offset may be anything a damaged file says.
    if (offset < -from || offset > length - from)
        return wxInvalidOffset;
    position = from + offset;
    return position;
}

bool TWInputFile::FitsIn(size_t limit)
{
    if (fd < 0)
        return false;
    if (static_cast<unsigned long long>(info.st_size) <= limit)
        return true;
    Refuse(EFBIG, "it is larger than " + TWSizeText(limit));
    return false;
}

bool TWInputFile::ReadAll(std::string& bytes, size_t limit)
{
    if (!FitsIn(limit))
        return false;
    std::string read;
    read.reserve(static_cast<size_t>(info.st_size));
    char buffer[64 * 1024];
    while (true) {
        // One byte past limit tells a file of limit bytes from a larger one.
        const size_t room = limit - std::min(limit, read.size());
        const ssize_t got = ::read(fd, buffer, room < sizeof buffer ? room + 1 : sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int cause = errno;
            Refuse(cause, wxSysErrorMsgStr(static_cast<unsigned long>(cause)));
            return false;
        }
        if (got == 0)
            break;
        if (static_cast<size_t>(got) > room) {
            // It grew while it was read.
            Refuse(EFBIG, "it is larger than " + TWSizeText(limit));
            return false;
        }
        read.append(buffer, static_cast<size_t>(got));
    }
    bytes.swap(read);
    return true;
}

bool wxReadFileBytes(const wxString& path, std::string& bytes, size_t limit, wxString* why)
{
    TWInputFile file(path, TWLinks::Follow);
    if (file.ReadAll(bytes, limit))
        return true;
    if (file.Error() == EFBIG)
        file.LogRefusal("Cannot read " + path);
    if (why)
        *why = path + ": " + file.Reason();
    return false;
}
