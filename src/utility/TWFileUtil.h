// File helpers that every persistent file of the program goes through.
#pragma once

#include <wx/log.h>
#include <wx/stream.h>
#include <wx/string.h>

#include <cstdint>
#include <string>
#include <vector>

#include <sys/stat.h>

class wxXmlDocument;
class wxXmlNode;

// Logs text as an error with the system's reason for error (an errno value)
// after it: "Cannot save X: No space left on device".  Every failed write
// of the program's own (a temporary file, the writing, the sync, the
// rename, a copy, a folder) is logged through here.  The record carries
// error under kLogKeyWriteError, as the toolkit's own failed file
// operations carry theirs under wxLOG_KEY_SYS_ERROR_CODE: by either the
// export thread knows the reason a failing step gives.  An error of 0 logs
// text alone, without the key.  ECANCELED at a stop (TWStopRequested) logs
// nothing: the step was stopped, not failed, and its job says so once.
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
// unless mode says otherwise.  Only a regular file is replaced, or a new
// one made where nothing stands: a link at path (the user's own) is kept,
// and the file it leads to is replaced in that file's folder.  Anything
// else at path, or where its link leads, is left as it is and the save
// fails: a device or a FIFO (a rename would put a file in place of
// /dev/null), a folder, a socket, a link that leads nowhere or into a loop
// (a synced folder that is not mounted yet: the file is out of reach, not
// absent).  Returns false (and logs why) on any failure; the temporary
// file is removed then.  Temporary files of path that an interrupted save
// left behind (untouched for a minute) are removed first.
bool wxSaveFileAtomically(const wxString& path, const void* data, size_t length, int mode = -1);
bool wxSaveFileAtomically(const wxString& path, const std::string& bytes, int mode = -1);

// Whether wxSaveFileAtomically would save at path (a regular file there,
// through a link or not, or nothing at all); when not, why says what stands
// there ("it is a symbolic link to a device").
bool TWCanReplace(const wxString& path, wxString* why = nullptr);

// Whether nothing at all stands at path, not even a link that leads
// nowhere: the one case in which a file of the program is new (a first
// start) rather than out of reach or unreadable.
bool TWIsAbsent(const wxString& path);

// Serialises an XML document (UTF-8, the given indentation) and saves it
// with wxSaveFileAtomically.
bool wxSaveXmlAtomically(const wxXmlDocument& doc, const wxString& path, int indent = 2);

// Appends children to one element, each in the same short time however many
// it has: wxXmlNode::AddChild walks the whole list of children for every
// child it adds, so a list of n built with it takes n * n / 2 steps (seconds
// for an index of 20,000 books).  Every writer of a file builds its lists
// through this.
class TWXmlAppender
{
public:
    // New children go after those parent holds already.
    explicit TWXmlAppender(wxXmlNode* parent);

    // child becomes parent's last child; returns child.
    wxXmlNode* Append(wxXmlNode* child);
    // A new element of that name, appended.
    wxXmlNode* AppendElement(const wxString& name);

private:
    wxXmlNode* parent;
    wxXmlNode* last = nullptr;
};

// The deepest nesting of elements the program reads.  No file it reads
// comes near it; the toolkit frees a document's tree recursively, and a
// file nested some hundred thousand levels deep would overflow the stack.
constexpr int kXmlMaxDepth = 256;

// Every XML file of the program is read through these: the tree
// wxXmlDocument::Load builds, in whatever encoding the document declares,
// but a document nested deeper than kXmlMaxDepth, and one that declares an
// entity (in its DOCTYPE), do not load (false, as for one that is not
// well-formed): the parse that builds the tree stops there, so the memory
// a load takes stays within a few times the document's size.  A file is
// read with wxReadFileBytes, at most kMaxDataFileSize bytes (a larger one
// logs that alone).  Nothing else is logged: each caller says what failed
// in its own words.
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
// gets source's permission bits.  source is opened as a TWInputFile that
// follows a link (a file the user or the program names).  False
// when source is missing or no regular file, or on any failure (the
// temporary file is removed).
bool wxCopyFileAtomically(const wxString& source, const wxString& target);

// Whether files can be written into folder now: a small probe file is made,
// written, synced and removed.  False, with the system's reason ("Permission
// denied", "No space left on device"), when any of that fails.
bool wxCanWriteInFolder(const wxString& folder, wxString* reason = nullptr);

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

// Writes all of data to fd, short writes retried; false on an error (errno
// says which).
bool TWWriteAll(int fd, const void* data, size_t size);
// The program is ending: from now on TWStopRequested is true on every
// thread but the GUI thread, for good.  Async-signal-safe (a signal that
// ends the program calls it at once).
void TWStopAllWork();
// Whether TWStopAllWork was called.  Async-signal-safe.
bool TWAllWorkStopped();
// Whether the work under way is to end now: the program is ending
// (TWStopAllWork) and this is not the GUI thread, whose own saves at the end
// must still be made, or the toolkit thread that runs it has been asked to
// stop (wxThread::Delete).  The one stop check: every loop that copies,
// packs or waits checks it between chunks, so that a stop ends the work
// within moments whatever the file's size.
bool TWStopRequested();
// Copies what is left to read of in to out; false on a read or write error
// (errno says which), or at a stop (TWStopRequested, errno ECANCELED).
bool TWCopyData(int in, int out);
// Reads up to count bytes of fd at offset, short reads retried, without
// moving the file's position; how many were read: fewer at the end of the
// file, or on an error (errno says which).
size_t TWReadAt(int fd, void* data, size_t count, off_t offset);

// The names in folder but "." and "..", sorted, added to names; false when
// the folder cannot be opened or its listing fails part way (errno says
// why).
bool TWSortedNames(const std::string& folder, std::vector<std::string>& names);

// The bytes of text as the system's calls take them: paths, arguments and
// environment values are UTF-8 in this program.
std::string TWNative(const wxString& text);

// The real path of path (every link resolved), or empty when it cannot be
// resolved.
std::string TWRealPath(const std::string& path);

// A path as typed in this run, as the place it names: relative to the
// working folder of this run only, it is made absolute.  The longest
// leading part that is there is the kernel's real path of it (a link on
// the way resolved, and ".." after it leading where the system takes it);
// the rest, which is not there (yet), is its text without "." and ".."
// and repeated or trailing separators.  A path is compared and stored in
// that form, so a later run from another folder finds the same book.  A
// working folder whose name is not UTF-8 text leaves the path as typed.
wxString TWAbsolutePath(const wxString& typed);

// Whether the two paths name the same place: the same file or folder (its
// device and inode) where both are there, however each was written (through
// a link, with a trailing separator, with "..").  Where either is not
// there, or cannot be looked at, their TWAbsolutePath texts decide.
bool TWSamePlace(const wxString& a, const wxString& b);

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

// Renames from in fromFolder to to in toFolder (folder descriptors, or
// AT_FDCWD with paths) as every keep-aside of the program does: never over
// an existing name, so a name taken since it was chosen is not lost.  0, or
// the system's error (EEXIST when to is taken).
int TWRenameAside(int fromFolder, const std::string& from, int toFolder, const std::string& to);

// Keeps the unreadable file at path aside before a new one is saved at
// path, at the cost of a rename whatever its size.  A regular file at path
// is renamed to aside (a free name beside it, from wxAsideName).  When path
// is a link the user made (to a data folder synced elsewhere) to a regular
// file, the file it leads to is renamed in its own folder instead (aside
// then holds that name) and an empty file put in its place, so that the
// link stays and the next save replaces that file through it.  Anything
// else (a FIFO, a device, a folder, a link that leads nowhere or into a
// loop) is nobody's damaged file and is left as it is: false, nothing
// moved, as when the rename fails.
bool wxKeepAside(const wxString& path, wxString& aside);
// Why a file that could not be read stays where it stands, after
// wxKeepAside has left it there, which decides what brings it back: a link
// that leads nowhere or into a loop, or something that is no file (a
// folder, a FIFO, a device, a socket), both left there on purpose with
// nothing tried; or a file whose rename failed.
enum class TWLeftInPlace { LinkLeadsNowhere, NoFile, RenameFailed };
TWLeftInPlace TWWhyLeftInPlace(const wxString& path);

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
// cannot be removed, the rest left as it is (errno says why).  With
// stoppable, a stop (TWStopRequested) ends it between two entries in the
// same way (errno ECANCELED).
bool TWRemoveTreeAt(int folder, const std::string& name, bool stoppable = false);
bool wxRemoveTree(const wxString& path);
// Opens the open folder fd up to its owner when its mode keeps it closed (a
// tool or an unpacked package left it so): its entries cannot be read or
// removed otherwise.  False, errno set, when that cannot be done.
bool TWOpenUpFolder(int fd);
// Removes everything in the open folder fd the way TWRemoveTreeAt does,
// the folder itself being the one that was opened (and judged) whatever
// its name has become meanwhile.  fd stays the caller's, open.  True when
// the folder is empty; false at the first entry that cannot be removed
// (errno says why).
bool TWEmptyFolder(int fd);
