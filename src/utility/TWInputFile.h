// Files opened and judged on their descriptor: what was judged is what is
// read.  The bounds of every whole read stand here.
#pragma once

#include <wx/stream.h>
#include <wx/string.h>

#include <cstddef>
#include <string>
#include <sys/stat.h>

// How a TWInputFile treats a symbolic link in the last component of its
// name.  A file the user names (an icon, a keystore, a profile, a package)
// and the program's own files (its data folder, its resources) are opened
// through their links: a link is the user's own doing (a data folder synced
// elsewhere, a dotfile manager).  Inside a tree being copied or unpacked (a
// book folder, an archive) a link could lead out of it; there the caller
// judges the link itself and opens only what it leads to inside.
enum class TWLinks
{
    Follow,
    Refuse,
};

// Bounds of the files read whole, far above any real file of each kind; a
// larger one is refused on the opened file's size before anything is
// reserved, so a huge (or sparse) file cannot exhaust memory.  Every bound
// of a whole read stands here, and every refusal names it through
// TWSizeText ("it is larger than 1 MiB").
constexpr size_t kMaxImageFileSize = size_t(64) << 20; // an icon, a launch or page image
constexpr size_t kMaxKeystoreSize = size_t(1) << 20;
// The program's own XML files (an app list of twenty thousand books takes
// some 5 MB), its templates' files, a package's property lists.
constexpr size_t kMaxDataFileSize = size_t(16) << 20;
// Real provisioning profiles are a few to a few dozen KB.
constexpr size_t kMaxProfileSize = size_t(1) << 20;
// A book's bookinfo.xml, on disk or fetched.
constexpr size_t kMaxDescriptionSize = size_t(16) << 20;
// A licence is a few pages: far more is no licence text.
constexpr size_t kMaxLicenceSize = size_t(1) << 20;
// The preview image of an online book, fetched into the cache: a first
// page of 8,192 pixels a side comes nowhere near.
constexpr size_t kMaxPreviewSize = size_t(64) << 20;

// A size for a message: "64 MiB", "1 KiB", "100 bytes".
wxString TWSizeText(size_t bytes);

// A file that the user or another program supplies, opened for reading.
// The name is opened first and the open file judged after by fstat on the
// descriptor, so that what was judged is what is read: a name checked
// first and opened after may have become a FIFO in between (whose open
// waits for a writer for ever) or a device.  The open does not block (a
// FIFO opens at once) and follows a link in the last component as links
// says; only a regular file is kept, and its descriptor is then made
// blocking again; it is closed on exec.  A FIFO, socket, device or folder
// is refused, and so is a link where links is Refuse; Reason() says which.
class TWInputFile
{
public:
    TWInputFile(const std::string& path, TWLinks links);
    TWInputFile(const wxString& path, TWLinks links);
    ~TWInputFile();
    TWInputFile(const TWInputFile&) = delete;
    TWInputFile& operator=(const TWInputFile&) = delete;

    bool IsOpened() const { return fd >= 0; }
    int Descriptor() const { return fd; }
    // The opened file's own status (its size, mode, device and inode).
    const struct stat& Info() const { return info; }
    // The system's error of a refused open or read (EFBIG for a file over
    // the limit of ReadAll), or 0 when the name is no regular file: one
    // that opened and was judged, or a socket or a device without a driver,
    // which cannot be opened at all (ENXIO, ENODEV).
    int Error() const { return error; }
    // Why the file was refused, for a log line: "it is a FIFO", "it is a
    // symbolic link", "it is larger than 64 MiB", the system's text ("No
    // such file or directory").  Empty when the file is open.
    const wxString& Reason() const { return reason; }
    // Logs "text: reason" as an error that carries the reason the way
    // TWLogSystemError does.
    void LogRefusal(const wxString& text) const;
    // The descriptor becomes the caller's (to close, or to hand to a stream).
    int Release();
    // Whether the opened file holds at most limit bytes; when not, Error()
    // is EFBIG and Reason() names the limit.
    bool FitsIn(size_t limit);
    // Reads from the current position to the end; false on a read error, or
    // when more than limit bytes are there: a larger file is refused by its
    // size before anything is reserved, and nothing beyond limit is read of
    // one that grows.  There is no unbounded form: every reader says what
    // is the most its kind of file can hold.
    bool ReadAll(std::string& bytes, size_t limit);

private:
    void Open(const std::string& path, TWLinks links);
    void Refuse(int cause, const wxString& why);

    int fd = -1;
    int error = 0;
    struct stat info {};
    wxString reason;
};

// An opened file (a descriptor of TWInputFile's, which the stream closes) as
// a stream for the toolkit's readers of archives and images.  Its length is
// the file's when the stream was made.  A reader that goes by the figures of
// a damaged file asks for places before the file's start or past its end
// (the toolkit's own file stream stops the program with an assertion at
// one of them): such a seek fails and leaves the place as it was, as a
// seek the system refuses does.
class TWFileStream : public wxInputStream
{
public:
    explicit TWFileStream(int fd);
    ~TWFileStream() override;
    TWFileStream(const TWFileStream&) = delete;
    TWFileStream& operator=(const TWFileStream&) = delete;

    bool IsOk() const override { return fd >= 0 && wxInputStream::IsOk(); }
    bool IsSeekable() const override { return true; }
    wxFileOffset GetLength() const override { return length; }

protected:
    size_t OnSysRead(void* buffer, size_t size) override;
    wxFileOffset OnSysSeek(wxFileOffset offset, wxSeekMode mode) override;
    wxFileOffset OnSysTell() const override { return position; }

private:
    int fd;
    wxFileOffset length = 0;
    wxFileOffset position = 0;
};

// Reads a whole file into bytes through TWInputFile, following a link; false
// when it cannot be read, is no regular file or holds more than limit bytes
// (that refusal is logged with the file and the limit, the others are the
// caller's to tell).  why, when given, gets the file and the reason of a
// refusal ("/home/a/huge.png: it is larger than 64 MiB") for a box to show.
bool wxReadFileBytes(const wxString& path, std::string& bytes, size_t limit,
                     wxString* why = nullptr);

// What a file that is not a regular one is, from its mode (of lstat or
// fstat), for a log line or a message: "a folder", "a symbolic link", "a
// FIFO", "a socket", "a device".
wxString TWKindOf(mode_t mode);
