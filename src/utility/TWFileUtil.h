// File helpers that every persistent file of the program goes through.
#pragma once

#include <wx/log.h>
#include <wx/string.h>

#include <cstdint>
#include <string>

#include <sys/stat.h>

class wxXmlDocument;

// Logs text as an error with the system's reason for error (an errno value)
// after it: "Cannot save X: No space left on device".  Every failed write
// of the program's own (a temporary file, the writing, the sync, the
// rename, a copy, a folder) is logged through here.  The record carries
// error under kLogKeyWriteError, as the toolkit's own failed file
// operations carry theirs under wxLOG_KEY_SYS_ERROR_CODE: by either the
// export thread knows the reason a failing step gives.  An error of 0 logs
// text alone, without the key.
void TWLogSystemError(int error, const wxString& text);
constexpr const char* kLogKeyWriteError = "tw.write_error";

// A worker thread's own log target while it lives (made and destroyed on
// that thread).  It keeps the last record that carries a system error (the
// toolkit's failed file operations log one, "... (error 28: No space left
// on device)", and so does TWLogSystemError), which a failure dialog shows
// under its own text, and hands every record on the way records of other
// worker threads go: queued for the main thread's log.
class TWSystemReasonLog : public wxLog
{
public:
    TWSystemReasonLog();
    ~TWSystemReasonLog() override;

    const wxString& Last() const { return last; }
    // The first record of message level or worse since the start or the
    // last Forget(): what a step that logs nothing but its refusals said.
    const wxString& First() const { return first; }
    void Forget()
    {
        last.clear();
        first.clear();
    }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo& info) override;

private:
    wxString last;
    wxString first;
};

// Writes bytes to path atomically: a temporary file in the same folder,
// flushed and synced, then renamed over path.  Either the old file stays
// whole or the new one is there whole.  New files get mode 0666 & ~umask
// unless mode says otherwise.  Returns false (and logs why) on any failure;
// the temporary file is removed then.  Temporary files of path that an
// interrupted save left behind (untouched for a minute) are removed first.
bool wxSaveFileAtomically(const wxString& path, const void* data, size_t length, int mode = -1);
bool wxSaveFileAtomically(const wxString& path, const std::string& bytes, int mode = -1);

// Serialises an XML document (UTF-8, the given indentation) and saves it
// with wxSaveFileAtomically.
bool wxSaveXmlAtomically(const wxXmlDocument& doc, const wxString& path, int indent = 2);

// The deepest nesting of elements the program reads.  No file it reads
// comes near it; the toolkit frees a document's tree recursively, and a
// file nested some hundred thousand levels deep would overflow the stack.
constexpr int kXmlMaxDepth = 256;

// Every XML file of the program is read through these: the tree
// wxXmlDocument::Load builds, in whatever encoding the document declares,
// but a document nested deeper than kXmlMaxDepth, and one that declares an
// entity (in its DOCTYPE), do not load (false, as for one that is not
// well-formed): the parse that builds the tree stops there, so the memory
// a load takes stays within a few times the document's size.  Nothing is
// logged: each caller says what failed in its own words.
//
// The tree takes some 40 times the bytes of a document of empty elements;
// a reader that needs the root element alone (its attributes) asks for
// RootOnly: the whole document is still checked, but nothing below the
// root is kept.
enum class TWXmlTree
{
    Whole,
    RootOnly,
};
bool wxLoadXmlBounded(wxXmlDocument& doc, const std::string& bytes, TWXmlTree tree = TWXmlTree::Whole);
bool wxLoadXmlBounded(wxXmlDocument& doc, const wxString& path, TWXmlTree tree = TWXmlTree::Whole);

// Copies source over target through a temporary name beside it, so that
// target is either the old file or the whole new one: a full disk or a copy
// that breaks off never leaves a truncated file under target's name.  The
// name is replaced, never written through: a link standing at target (in a
// tree unpacked from somebody's archive) is replaced by the copy.  The copy
// gets source's permission bits.  source is opened as a TWInputFile.  False
// when source is missing or no regular file, or on any failure (the
// temporary file is removed).
bool wxCopyFileAtomically(const wxString& source, const wxString& target);

// Whether files can be written into folder now: a small probe file is made,
// written, synced and removed.  False, with the system's reason ("Permission
// denied", "No space left on device"), when any of that fails.
bool wxCanWriteInFolder(const wxString& folder, wxString* reason = nullptr);

// A file that the user or another program supplies, opened for reading.
// The name is opened first and the open file judged after, so that what
// was judged is what is read: a name checked first and opened after may
// have become a FIFO in between (whose open waits for a writer for ever),
// a device or a link.  The open does not block and does not follow a link
// in the last component; only a regular file is kept, and its descriptor
// is then made blocking again.  A FIFO, socket, device, folder or link is
// refused, and Reason() says which.
class TWInputFile
{
public:
    explicit TWInputFile(const std::string& path);
    explicit TWInputFile(const wxString& path);
    ~TWInputFile();
    TWInputFile(const TWInputFile&) = delete;
    TWInputFile& operator=(const TWInputFile&) = delete;

    bool IsOpened() const { return fd >= 0; }
    int Descriptor() const { return fd; }
    // The opened file's own status (its size, mode, device and inode).
    const struct stat& Info() const { return info; }
    // The system's error of a refused open, or 0 when the name opened but
    // is no regular file.
    int Error() const { return error; }
    // Why the file was refused, for a log line: "it is a FIFO", "it is a
    // symbolic link", the system's text ("No such file or directory").
    // Empty when the file is open.
    const wxString& Reason() const { return reason; }
    // Logs "text: reason" as an error that carries the reason the way
    // TWLogSystemError does.
    void LogRefusal(const wxString& text) const;
    // The descriptor becomes the caller's (to close, or to hand to a stream).
    int Release();
    // Reads from the current position to the end; false on a read error, or
    // when more than limit bytes are there (nothing beyond limit is read).
    bool ReadAll(std::string& bytes, size_t limit = SIZE_MAX);

private:
    void Open(const std::string& path);

    int fd = -1;
    int error = 0;
    struct stat info {};
    wxString reason;
};

// Reads a whole file into bytes through TWInputFile; false when it cannot
// be read or is no regular file.
bool wxReadFileBytes(const wxString& path, std::string& bytes);

// Writes all of data to fd, short writes retried; false on an error (errno
// says which).
bool TWWriteAll(int fd, const void* data, size_t size);
// Copies what is left to read of in to out; false on a read or write error
// (errno says which).
bool TWCopyData(int in, int out);
// Reads up to count bytes of fd at offset, short reads retried, without
// moving the file's position; how many were read: fewer at the end of the
// file, or on an error (errno says which).
size_t TWReadAt(int fd, void* data, size_t count, off_t offset);

// The real path of path (every link resolved), or empty when it cannot be
// resolved.
std::string TWRealPath(const std::string& path);

// True when path (a real path, without links) is folder or lies below it.
bool TWIsInsideFolder(const std::string& path, const std::string& folder);

// Where the symbolic link at link leads, judged the way the system resolves
// it: one component at a time from the link's own folder, every link met on
// the way followed in turn (at most 40, as the system allows).  root is a
// real path.  Inside: it reaches an existing entry in root.  Outside: it
// reaches a place outside root, or a missing name whose remaining
// components, read as text, climb out of root.  Unresolved: it reaches
// nothing (a missing name that stays inside root, a loop, a file used as a
// folder, a link that cannot be read).
enum class TWLinkTarget { Inside, Outside, Unresolved };
TWLinkTarget TWResolveLink(const std::string& link, const std::string& root);

// A free name beside path for a copy of a file that could not be read and
// is kept instead of being overwritten: path + ".bad-YYYYMMDD-HHMMSS", with
// "-2", "-3", ... when that is taken.
wxString wxAsideName(const wxString& path);

// Takes every permission of group and others from path (a file or folder of
// this user, not a link), so that it keeps mode at most; logs the change.
// False when path is missing or could not be changed.
bool wxKeepPrivate(const wxString& path, int mode);

// What a file that is not a regular one is, from its mode (of lstat or
// fstat), for a log line or a message: "a folder", "a symbolic link", "a
// FIFO", "a socket", "a device".
wxString TWKindOf(mode_t mode);

// Removes name in folder (a descriptor, or AT_FDCWD with a path) and
// everything below it, the way a clean-up must: every entry is judged on
// itself, never through a link, so a link anywhere in the tree, name
// included, is removed and never followed; only the components that lead
// to name are followed, as the caller named them.  A folder in the tree
// that its mode keeps closed to its owner (a tool or an unpacked package
// left it so) is opened up to the owner first.  True when nothing is left
// at name (also when nothing was there); false at the first entry that
// cannot be removed, the rest left as it is (errno says why).
bool TWRemoveTreeAt(int folder, const std::string& name);
bool wxRemoveTree(const wxString& path);
