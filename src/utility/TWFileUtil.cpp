#include "TWFileUtil.h"

#include <wx/datetime.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/strconv.h>
#include <wx/thread.h>
#include <wx/xml/xml.h>

#include <expat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool TWWriteAll(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t written = ::write(fd, p, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

namespace {

// Lock-free, so that a signal handler may set it.
std::atomic<bool> g_allWorkStopped{false};
static_assert(std::atomic<bool>::is_always_lock_free);

} // namespace

void TWStopAllWork()
{
    g_allWorkStopped = true;
}

bool TWAllWorkStopped()
{
    return g_allWorkStopped;
}

bool TWStopRequested()
{
    if (g_allWorkStopped && !wxThread::IsMain())
        return true;
    wxThread* current = wxThread::This();
    return current && current->TestDestroy();
}

bool TWCopyData(int in, int out)
{
    std::vector<char> buffer(256 * 1024);
    while (true) {
        if (TWStopRequested()) {
            errno = ECANCELED;
            return false;
        }
        ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got == 0;
        if (!TWWriteAll(out, buffer.data(), static_cast<size_t>(got)))
            return false;
    }
}

size_t TWReadAt(int fd, void* data, size_t count, off_t offset)
{
    char* p = static_cast<char*>(data);
    size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd, p + done, count - done, offset + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    return done;
}

void TWLogSystemError(int error, const wxString& text)
{
    // A step a stop cut short (a copy ends between its chunks) did not fail:
    // the work was stopped, which the job tells once.
    if (error == ECANCELED && TWStopRequested())
        return;
    if (error == 0) {
        wxLogError("%s", text);
        return;
    }
    wxLogger(wxLOG_Error, __FILE__, __LINE__, __WXFUNCTION__, wxLOG_COMPONENT)
        .MaybeStore(kLogKeyWriteError, static_cast<wxUIntPtr>(error))
        .Log("%s: %s", text, wxSysErrorMsgStr(static_cast<unsigned long>(error)));
}

TWSystemReasonLog::TWSystemReasonLog()
{
    wxLog::SetThreadActiveTarget(this);
}

TWSystemReasonLog::~TWSystemReasonLog()
{
    wxLog::SetThreadActiveTarget(nullptr);
}

void TWSystemReasonLog::DoLogRecord(wxLogLevel level, const wxString& message,
                                    const wxLogRecordInfo& info)
{
    wxUIntPtr code = 0;
    // Either message carries the system's text already.
    if (info.GetNumValue(wxLOG_KEY_SYS_ERROR_CODE, &code) ||
        info.GetNumValue(kLogKeyWriteError, &code))
        last = message;
    if (first.empty() && level <= wxLOG_Message)
        first = message;
    // The message already carries that text: the record handed on leaves
    // out the code, or it would be appended twice.
    wxLogRecordInfo plain(info.filename, info.line, info.func, info.component);
    plain.timestampMS = info.timestampMS;
    plain.threadId = info.threadId;
    wxLog::SetThreadActiveTarget(nullptr);
    wxLog::OnLog(level, message, plain);
    wxLog::SetThreadActiveTarget(this);
}

namespace {

// A save refused for what stands at path, logged as a failed write is:
// "Cannot save X: it is a device", carrying error for the failing step.
void LogRefusedSave(const wxString& path, int error, const wxString& why)
{
    wxLogger(wxLOG_Error, __FILE__, __LINE__, __WXFUNCTION__, wxLOG_COMPONENT)
        .MaybeStore(kLogKeyWriteError, static_cast<wxUIntPtr>(error != 0 ? error : EINVAL))
        .Log("Cannot save %s: %s", path, why);
}

// The temporary name of a save of name: "." + name + "." + the six letters
// or digits mkstemp puts in place of XXXXXX.
bool IsTemporaryOf(const std::string& entry, const std::string& name)
{
    const std::string prefix = "." + name + ".";
    if (entry.size() != prefix.size() + 6 || entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = prefix.size(); i < entry.size(); ++i) {
        const char c = entry[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// A save that was killed between writing and renaming leaves its temporary
// file, as large as the file itself.  Those of this file are removed when it
// is saved again, before the new one is written (on a full disk that may be
// what makes room).  One written to within the last minute may belong to a
// save still under way in another thread or process, and stays.
void RemoveStaleTemporaries(const std::string& dir, const std::string& name)
{
    DIR* folder = ::opendir(dir.c_str());
    if (!folder)
        return;
    const time_t before = std::time(nullptr) - 60;
    while (dirent* entry = ::readdir(folder)) {
        if (!IsTemporaryOf(entry->d_name, name))
            continue;
        const std::string path = dir + "/" + entry->d_name;
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
            st.st_mtime < before)
            ::unlink(path.c_str());
    }
    ::closedir(folder);
}

// A new file beside path under a name of its own (never an existing entry,
// so never a link): its descriptor, or -1 (logged).
int CreateBeside(const wxString& path, std::string& temp)
{
    wxFileName fn(path);
    const std::string dir = fn.GetPath().utf8_string();
    const std::string folder = dir.empty() ? std::string(".") : dir;
    const std::string name = fn.GetFullName().utf8_string();
    RemoveStaleTemporaries(folder, name);
    temp = folder + "/." + name + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        TWLogSystemError(errno, "Cannot create a temporary file beside " + path);
    return fd;
}

// Gives the written temporary file its mode, syncs it and renames it over
// path, which replaces whatever stood under that name (a link included)
// instead of writing through it.  With regularOnly, what stands at path
// just before the rename must be a regular file or nothing: a rename
// replaces a device node or a FIFO as readily as a file.  writeError is the
// errno of a failed writing, 0 when the data was written.  On failure the
// temporary file goes.
bool CommitBeside(int fd, const std::string& temp, const wxString& path, mode_t mode, int writeError,
                  bool regularOnly = false)
{
    int error = writeError;
    if (error == 0 && (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0))
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    wxString why;
    if (error == 0 && regularOnly) {
        struct stat entry;
        if (::lstat(path.utf8_string().c_str(), &entry) == 0 && !S_ISREG(entry.st_mode)) {
            error = S_ISDIR(entry.st_mode) ? EISDIR : EINVAL;
            why = S_ISDIR(entry.st_mode) ? wxSysErrorMsgStr(EISDIR) : "it is " + TWKindOf(entry.st_mode);
        }
    }
    if (error == 0 && ::rename(temp.c_str(), path.utf8_string().c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        if (why.empty())
            TWLogSystemError(error, "Cannot save " + path);
        else
            LogRefusedSave(path, error, why);
    }
    return error == 0;
}

} // namespace

namespace {

// Where a save of path goes: into target, the name to replace, when that
// is a regular file or nothing stands there yet.  A link the user put at
// path (a data folder synced elsewhere, a dotfile manager) stays a link,
// and the file it leads to is replaced in its own folder.  Anything else is
// left as it is, with the reason in why and an errno in error: a device or
// a FIFO (a log silenced with a link to /dev/null; a rename would put a
// file in its place), a folder, a socket, and a link that leads nowhere or
// into a loop (a synced folder not mounted yet: the file is out of reach,
// not absent, and the link must still be there when it is mounted).
bool SaveTarget(const wxString& path, wxString& target, int& error, wxString& why)
{
    const std::string native = path.utf8_string();
    target = path;
    struct stat entry;
    if (::lstat(native.c_str(), &entry) != 0) {
        // Nothing there: a new file (a missing folder is the save's own to
        // make or meet).  A name that cannot be looked at (a file where
        // its folder should be, a folder closed to us) is out of reach, not
        // free.
        if (errno == ENOENT)
            return true;
        error = errno;
        why = wxSysErrorMsgStr(static_cast<unsigned long>(error));
        return false;
    }
    if (S_ISREG(entry.st_mode))
        return true;
    if (!S_ISLNK(entry.st_mode)) {
        // What the rename itself would say of a folder, in the system's words.
        error = S_ISDIR(entry.st_mode) ? EISDIR : EINVAL;
        why = S_ISDIR(entry.st_mode) ? wxSysErrorMsgStr(EISDIR) : "it is " + TWKindOf(entry.st_mode);
        return false;
    }
    struct stat reached;
    if (::stat(native.c_str(), &reached) != 0) {
        error = errno;
        why = error == ENOENT ? wxString("it is a symbolic link that leads nowhere")
              : error == ELOOP ? wxString("it is a loop of symbolic links")
                               : "it is a symbolic link: " +
                                     wxSysErrorMsgStr(static_cast<unsigned long>(error));
        return false;
    }
    if (!S_ISREG(reached.st_mode)) {
        error = EINVAL;
        why = "it is a symbolic link to " + TWKindOf(reached.st_mode);
        return false;
    }
    const std::string real = TWRealPath(native);
    if (real.empty()) {
        error = errno != 0 ? errno : ENOENT;
        why = "it is a symbolic link: " + wxSysErrorMsgStr(static_cast<unsigned long>(error));
        return false;
    }
    target = wxString::FromUTF8(real);
    return true;
}

} // namespace

bool TWCanReplace(const wxString& path, wxString* why)
{
    wxString target;
    wxString reason;
    int error = 0;
    if (SaveTarget(path, target, error, reason))
        return true;
    if (why)
        *why = reason;
    return false;
}

bool wxSaveFileAtomically(const wxString& named, const void* data, size_t length, int mode)
{
    wxString path;
    wxString why;
    int refusal = 0;
    if (!SaveTarget(named, path, refusal, why)) {
        LogRefusedSave(named, refusal, why);
        return false;
    }
    std::string temp;
    int fd = CreateBeside(path, temp);
    if (fd < 0)
        return false;

    // Keep the mode of the file being replaced; a new file gets the usual
    // mode for the user's umask.
    struct stat st;
    mode_t fileMode;
    if (mode >= 0)
        fileMode = static_cast<mode_t>(mode);
    else if (::stat(path.utf8_string().c_str(), &st) == 0)
        fileMode = st.st_mode & 07777;
    else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        fileMode = 0666 & ~mask;
    }
    const int writeError = TWWriteAll(fd, data, length) ? 0 : errno;
    // The name is judged again at the rename: it may have become a device
    // or a FIFO while the file was written.
    return CommitBeside(fd, temp, path, fileMode, writeError, true);
}

bool wxSaveFileAtomically(const wxString& path, const std::string& bytes, int mode)
{
    return wxSaveFileAtomically(path, bytes.data(), bytes.size(), mode);
}

bool wxSaveXmlAtomically(const wxXmlDocument& doc, const wxString& path, int indent)
{
    wxMemoryOutputStream out;
    if (!doc.Save(out, indent)) {
        wxLogError("Cannot serialise %s", path);
        return false;
    }
    const size_t size = out.GetSize();
    std::string bytes(size, '\0');
    out.CopyTo(bytes.data(), size);
    return wxSaveFileAtomically(path, bytes);
}

TWXmlAppender::TWXmlAppender(wxXmlNode* parent) : parent(parent)
{
    for (wxXmlNode* child = parent->GetChildren(); child; child = child->GetNext())
        last = child;
}

wxXmlNode* TWXmlAppender::Append(wxXmlNode* child)
{
    child->SetParent(parent);
    child->SetNext(nullptr);
    if (last)
        last->SetNext(child);
    else
        parent->SetChildren(child);
    last = child;
    return child;
}

wxXmlNode* TWXmlAppender::AppendElement(const wxString& name)
{
    return Append(new wxXmlNode(wxXML_ELEMENT_NODE, name));
}

namespace {

// Builds the tree wxXmlDocument::Load builds (elements with their
// attributes in order, text that is not blank, CDATA sections, comments
// inside the root; no processing instructions, which no file of the program
// holds) from one expat parse that also bounds the depth: what is counted is
// what is built, so no declaration or encoding can make the two differ.
// The toolkit's loader is not used: it reads in pieces of one kilobyte, and
// expat before 2.6 scans a start tag again from its beginning for every
// piece, so a long attribute costs time in the square of its length; its
// general converter also costs more than the rest of the load for a list of
// a thousand apps.
struct TreeBuilder
{
    XML_Parser parser = nullptr;
    int depth = 0; // of the element being read
    std::unique_ptr<wxXmlNode> root;
    wxXmlNode* current = nullptr;
    wxXmlNode* lastChild = nullptr; // of current
    std::string text;               // character data not yet added
    std::wstring wide;              // kept between texts: its room is reused
    wxXmlDoctype doctype;
    bool rootOnly = false;

    // A name or value from the parser, written into target.  The parser
    // hands over UTF-8 it has checked, whatever the document's encoding, so
    // it is decoded here in one pass and copied once, without the toolkit's
    // converter (which measures, converts and copies again).
    void AssignText(wxString& target, const XML_Char* utf8, size_t length)
    {
        static_assert(sizeof(wchar_t) == 4, "a character is one wchar_t");
        if (wide.size() < length)
            wide.resize(length);
        size_t count = 0;
        for (size_t i = 0; i < length; ++count) {
            const auto lead = static_cast<unsigned char>(utf8[i++]);
            size_t more = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
            char32_t c = more == 0 ? lead : lead & (0x3F >> more);
            for (; more > 0 && i < length; --more)
                c = c << 6 | (static_cast<unsigned char>(utf8[i++]) & 0x3F);
            wide[count] = static_cast<wchar_t>(c);
        }
        target.assign(wide.data(), count);
    }

    wxString ToText(const XML_Char* utf8, size_t length)
    {
        wxString result;
        AssignText(result, utf8, length);
        return result;
    }

    void Append(wxXmlNode* node)
    {
        // Linked by hand: AddChild walks the whole list for every child.
        node->SetParent(current);
        if (lastChild)
            lastChild->SetNext(node);
        else
            current->SetChildren(node);
        lastChild = node;
    }

    void FlushText()
    {
        if (!text.empty() && current && text.find_first_not_of(" \t\r\n") != std::string::npos)
            Append(new wxXmlNode(wxXML_TEXT_NODE, "text", ToText(text.data(), text.size())));
        text.clear();
    }

    static void OnStart(void* data, const XML_Char* name, const XML_Char** attributes)
    {
        auto* self = static_cast<TreeBuilder*>(data);
        if (++self->depth > kXmlMaxDepth) {
            // Unreadable then, as a document that is not well-formed.
            XML_StopParser(self->parser, XML_FALSE);
            return;
        }
        if (self->rootOnly && self->root)
            return;
        self->FlushText();
        auto* node = new wxXmlNode(wxXML_ELEMENT_NODE, self->ToText(name, std::strlen(name)));
        wxXmlAttribute* last = nullptr;
        for (const XML_Char** a = attributes; a[0] && a[1]; a += 2) {
            // Written in place: the toolkit's strings cannot be moved, and
            // a copy of a finished one would allocate every name and value
            // twice.
            auto* attribute = new wxXmlAttribute;
            self->AssignText(const_cast<wxString&>(attribute->GetName()), a[0], std::strlen(a[0]));
            self->AssignText(const_cast<wxString&>(attribute->GetValue()), a[1], std::strlen(a[1]));
            if (last)
                last->SetNext(attribute);
            else
                node->SetAttributes(attribute);
            last = attribute;
        }
        if (self->current)
            self->Append(node);
        else
            self->root.reset(node);
        self->current = node;
        self->lastChild = nullptr;
    }

    static void OnEnd(void* data, const XML_Char*)
    {
        auto* self = static_cast<TreeBuilder*>(data);
        if (--self->depth > 0 && self->rootOnly)
            return;
        self->FlushText();
        self->lastChild = self->current;
        self->current = self->current->GetParent();
    }

    static void OnText(void* data, const XML_Char* chars, int length)
    {
        static_cast<TreeBuilder*>(data)->text.append(chars, static_cast<size_t>(length));
    }

    static void OnCDataStart(void* data)
    {
        auto* self = static_cast<TreeBuilder*>(data);
        self->FlushText();
    }

    // A section is kept even when empty or blank, as the toolkit keeps it.
    static void OnCDataEnd(void* data)
    {
        auto* self = static_cast<TreeBuilder*>(data);
        if (self->current)
            self->Append(new wxXmlNode(wxXML_CDATA_SECTION_NODE, "cdata",
                                       self->ToText(self->text.data(), self->text.size())));
        self->text.clear();
    }

    static void OnComment(void* data, const XML_Char* comment)
    {
        auto* self = static_cast<TreeBuilder*>(data);
        self->FlushText();
        if (self->current)
            self->Append(new wxXmlNode(wxXML_COMMENT_NODE, "comment",
                                       self->ToText(comment, std::strlen(comment))));
    }

    // Kept as the toolkit's own loader keeps it: a document saved again
    // keeps its declaration.
    static void OnDoctype(void* data, const XML_Char* name, const XML_Char* systemId,
                          const XML_Char* publicId, int)
    {
        auto* self = static_cast<TreeBuilder*>(data);
        auto text = [self](const XML_Char* value) {
            return value ? self->ToText(value, std::strlen(value)) : wxString();
        };
        self->doctype = wxXmlDoctype(text(name), text(systemId), text(publicId));
    }

    // No file the program reads declares an entity, and one entity used a
    // few dozen times expands a file of megabytes into gigabytes of tree:
    // below the parser's own amplification limit.  Any declaration makes
    // the document unreadable, before anything is expanded: a parse stopped
    // for good from a handler fails, as one of a document that is not
    // well-formed.
    static void OnEntityDeclaration(void* data, const XML_Char*, int, const XML_Char*, int,
                                    const XML_Char*, const XML_Char*, const XML_Char*,
                                    const XML_Char*)
    {
        XML_StopParser(static_cast<TreeBuilder*>(data)->parser, XML_FALSE);
    }

    // An encoding expat has no table of its own for (windows-1252,
    // ISO-8859-2, ...): a table of its 256 bytes, as the toolkit's loader
    // makes one.  Only encodings of one byte a character can be described
    // so; a byte the encoding leaves undefined is an error where it occurs.
    static int OnUnknownEncoding(void*, const XML_Char* name, XML_Encoding* info)
    {
        wxCSConv conv(wxString::FromUTF8(name));
        if (!conv.IsOk())
            return XML_STATUS_ERROR;
        for (int byte = 0; byte < 256; ++byte) {
            const char in = static_cast<char>(byte);
            wchar_t out[2];
            info->map[byte] = conv.ToWChar(out, 2, &in, 1) == 1 ? static_cast<int>(out[0]) : -1;
        }
        info->data = nullptr;
        info->convert = nullptr;
        info->release = nullptr;
        return XML_STATUS_OK;
    }
};

} // namespace

bool wxLoadXmlBounded(wxXmlDocument& doc, const std::string& bytes, TWXmlTree tree)
{
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser)
        return false;
    TreeBuilder builder;
    builder.parser = parser;
    builder.rootOnly = tree == TWXmlTree::RootOnly;
    XML_SetUserData(parser, &builder);
    XML_SetElementHandler(parser, TreeBuilder::OnStart, TreeBuilder::OnEnd);
    if (!builder.rootOnly) {
        XML_SetCharacterDataHandler(parser, TreeBuilder::OnText);
        XML_SetCdataSectionHandler(parser, TreeBuilder::OnCDataStart, TreeBuilder::OnCDataEnd);
        XML_SetCommentHandler(parser, TreeBuilder::OnComment);
    }
    XML_SetUnknownEncodingHandler(parser, TreeBuilder::OnUnknownEncoding, nullptr);
    XML_SetStartDoctypeDeclHandler(parser, TreeBuilder::OnDoctype);
    XML_SetEntityDeclHandler(parser, TreeBuilder::OnEntityDeclaration);
    // In as few pieces as the parser's int length allows: a token cut
    // between two pieces is scanned again from its start.
    const size_t piece = 1u << 30;
    bool parsed = true;
    for (size_t at = 0; parsed;) {
        const size_t length = std::min(piece, bytes.size() - at);
        const bool last = at + length == bytes.size();
        parsed = XML_Parse(parser, bytes.data() + at, static_cast<int>(length), last) == XML_STATUS_OK;
        at += length;
        if (last)
            break;
    }
    XML_ParserFree(parser);
    if (!parsed || !builder.root)
        return false;
    doc.SetRoot(builder.root.release());
    doc.SetDoctype(builder.doctype);
    return true;
}

bool wxLoadXmlBounded(wxXmlDocument& doc, const wxString& path, TWXmlTree tree)
{
    std::string bytes;
    return wxReadFileBytes(path, bytes, kMaxDataFileSize) && wxLoadXmlBounded(doc, bytes, tree);
}

bool wxCanWriteInFolder(const wxString& folder, wxString* reason)
{
    std::string probe = folder.utf8_string() + "/.tomewright-probe-XXXXXX";
    const int fd = ::mkstemp(probe.data());
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        // A block's worth: a full disk refuses it, at the write or the sync.
        const std::string bytes(4096, '\0');
        if (!TWWriteAll(fd, bytes.data(), bytes.size()) || ::fsync(fd) != 0)
            error = errno;
        if (::close(fd) != 0 && error == 0)
            error = errno;
        ::unlink(probe.c_str());
    }
    if (error != 0 && reason)
        *reason = wxString(strerror(error));
    return error == 0;
}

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

bool wxCopyFileAtomically(const wxString& source, const wxString& target)
{
    TWInputFile in(source, TWLinks::Follow);
    if (!in.IsOpened()) {
        in.LogRefusal("Cannot copy " + source + " to " + target);
        return false;
    }
    std::string temp;
    int out = CreateBeside(target, temp);
    if (out < 0)
        return false;
    const int copyError = TWCopyData(in.Descriptor(), out) ? 0 : errno;
    return CommitBeside(out, temp, target, in.Info().st_mode & 0777, copyError);
}

bool TWSortedNames(const std::string& folder, std::vector<std::string>& names)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    // readdir tells its end and its failure apart by errno only: a listing
    // cut short by an error is no listing (a folder walked from it would
    // count as empty, and its entries as judged).
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0) {
        errno = error;
        return false;
    }
    std::sort(names.begin(), names.end());
    return true;
}

std::string TWNative(const wxString& text)
{
    return text.utf8_string();
}

std::string TWRealPath(const std::string& path)
{
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved)
        return std::string();
    std::string result = resolved;
    free(resolved);
    return result;
}

wxString TWAbsolutePath(const wxString& typed)
{
    std::string path = TWNative(typed);
    if (path.empty())
        return typed;
    if (path[0] != '/') {
        char here[PATH_MAX];
        if (!getcwd(here, sizeof here))
            return typed; // no folder to be relative to: nothing it could name
        path = std::string(here) + "/" + path;
    }
    std::vector<std::string> parts;
    for (size_t at = 0; at <= path.size();) {
        size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        if (end > at)
            parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    // The kernel reads as much of the path as is there: a link on the way,
    // and ".." after it, lead where the system takes them.  The root is
    // always there.
    size_t there = parts.size();
    std::string resolved;
    for (;; --there) {
        std::string leading;
        for (size_t i = 0; i < there; ++i)
            leading += "/" + parts[i];
        resolved = TWRealPath(leading.empty() ? "/" : leading);
        if (!resolved.empty() || there == 0)
            break;
    }
    // What is not there (yet) is its text, without "." and "..".  Resolved
    // has no link in it, so a ".." that reaches into it is its parent.
    std::vector<std::string> named;
    for (size_t at = 1; at < resolved.size();) {
        const size_t end = std::min(resolved.find('/', at), resolved.size());
        named.push_back(resolved.substr(at, end - at));
        at = end + 1;
    }
    for (size_t i = there; i < parts.size(); ++i) {
        if (parts[i] == "..") {
            if (!named.empty())
                named.pop_back();
        } else if (parts[i] != ".") {
            named.push_back(parts[i]);
        }
    }
    std::string normal;
    for (const std::string& part : named)
        normal += "/" + part;
    if (normal.empty())
        normal = "/";
    const wxString result = wxString::FromUTF8(normal.data(), normal.size());
    // A working folder whose name is not UTF-8 text cannot be shown or
    // stored: such a path is left as it was typed.
    return result.empty() ? typed : result;
}

bool TWSamePlace(const wxString& a, const wxString& b)
{
    struct stat first, second;
    if (::stat(TWNative(a).c_str(), &first) == 0 && ::stat(TWNative(b).c_str(), &second) == 0)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    return TWAbsolutePath(a) == TWAbsolutePath(b);
}

bool TWIsInsideFolder(const std::string& path, const std::string& folder)
{
    if (path == folder)
        return true;
    const std::string prefix = folder == "/" ? folder : folder + "/";
    return path.compare(0, prefix.size(), prefix) == 0;
}

namespace {

std::string ParentOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

std::string ChildOf(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The names of a link's target in order, without empty ones and ".".
std::deque<std::string> NamesOf(const std::string& target)
{
    std::deque<std::string> names;
    size_t start = 0;
    while (start <= target.size()) {
        size_t end = target.find('/', start);
        if (end == std::string::npos)
            end = target.size();
        std::string name = target.substr(start, end - start);
        if (!name.empty() && name != ".")
            names.push_back(name);
        start = end + 1;
    }
    return names;
}

} // namespace

TWLinkTarget TWResolveLink(const std::string& link, const std::string& root)
{
    std::string current = TWRealPath(ParentOf(link));
    if (current.empty())
        return TWLinkTarget::Unresolved;

    std::deque<std::string> pending;
    int links = 0;
    // Puts the target of the link at path in front of what is left to walk.
    auto follow = [&](const std::string& path) {
        std::string target(PATH_MAX, '\0');
        const ssize_t length = readlink(path.c_str(), target.data(), target.size());
        if (length <= 0 || ++links > 40)
            return false;
        target.resize(static_cast<size_t>(length));
        if (target[0] == '/')
            current = "/";
        std::deque<std::string> names = NamesOf(target);
        pending.insert(pending.begin(), names.begin(), names.end());
        return true;
    };
    if (!follow(link))
        return TWLinkTarget::Unresolved;

    while (!pending.empty()) {
        const std::string name = pending.front();
        pending.pop_front();
        if (name == "..") {
            current = ParentOf(current);
            continue;
        }
        const std::string next = ChildOf(current, name);
        struct stat info;
        if (::lstat(next.c_str(), &info) != 0) {
            // Below a missing name there is no link: the rest reads as text.
            current = next;
            for (const std::string& rest : pending)
                current = rest == ".." ? ParentOf(current) : ChildOf(current, rest);
            return TWIsInsideFolder(current, root) ? TWLinkTarget::Unresolved
                                                   : TWLinkTarget::Outside;
        }
        if (S_ISLNK(info.st_mode)) {
            if (!follow(next))
                return TWLinkTarget::Unresolved;
            continue;
        }
        if (!S_ISDIR(info.st_mode) && !pending.empty())
            return TWLinkTarget::Unresolved;
        current = next;
    }
    return TWIsInsideFolder(current, root) ? TWLinkTarget::Inside : TWLinkTarget::Outside;
}

wxString wxAsideName(const wxString& path)
{
    const wxString stamp = wxDateTime::Now().Format("%Y%m%d-%H%M%S");
    wxString aside = path + ".bad-" + stamp;
    for (int n = 2; wxFileName::Exists(aside, wxFILE_EXISTS_ANY | wxFILE_EXISTS_NO_FOLLOW); ++n)
        aside = wxString::Format("%s.bad-%s-%d", path, stamp, n);
    return aside;
}

int TWRenameAside(int fromFolder, const std::string& from, int toFolder, const std::string& to)
{
    if (::renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL)
        return errno;
    // A file system without the flag: the name is judged once more just
    // before the rename, and the caller chose it free a moment ago.
    struct stat taken;
    if (::fstatat(toFolder, to.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return ::renameat(fromFolder, from.c_str(), toFolder, to.c_str()) == 0 ? 0 : errno;
}

TWLeftInPlace TWWhyLeftInPlace(const wxString& path)
{
    const std::string native = path.utf8_string();
    struct stat entry;
    if (::stat(native.c_str(), &entry) != 0) {
        struct stat link;
        if (::lstat(native.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return TWLeftInPlace::LinkLeadsNowhere;
    } else if (!S_ISREG(entry.st_mode)) {
        return TWLeftInPlace::NoFile;
    }
    return TWLeftInPlace::RenameFailed;
}

bool wxKeepAside(const wxString& path, wxString& aside)
{
    const std::string native = path.utf8_string();
    struct stat entry;
    if (::lstat(native.c_str(), &entry) != 0)
        return false;
    if (S_ISREG(entry.st_mode)) {
        errno = TWRenameAside(AT_FDCWD, native, AT_FDCWD, aside.utf8_string());
        return errno == 0;
    }
    // A FIFO, a device, a folder or a socket is nobody's damaged file; a
    // link that leads nowhere (a synced folder not mounted yet) must still
    // be there when its target comes back.
    struct stat reached;
    if (!S_ISLNK(entry.st_mode) || ::stat(native.c_str(), &reached) != 0 ||
        !S_ISREG(reached.st_mode)) {
        errno = EINVAL;
        return false;
    }
    // The file the link leads to is renamed in its own folder, whatever its
    // size: a copy of a huge file would take as long as the file is large.
    const std::string real = TWRealPath(native);
    if (real.empty())
        return false;
    const wxString kept = wxAsideName(wxString::FromUTF8(real));
    errno = TWRenameAside(AT_FDCWD, real, AT_FDCWD, kept.utf8_string());
    if (errno != 0)
        return false;
    aside = kept;
    // An empty file where the target was keeps the link leading to a
    // regular file, which the next save replaces through it.
    const int fd = ::open(real.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        TWLogSystemError(errno, "Cannot put an empty file at " + wxString::FromUTF8(real) +
                                    ", where the link " + path + " leads");
        return true;
    }
    ::fchmod(fd, reached.st_mode & 07777);
    ::close(fd);
    return true;
}

bool TWIsAbsent(const wxString& path)
{
    struct stat entry;
    return ::lstat(path.utf8_string().c_str(), &entry) != 0 && errno == ENOENT;
}

bool wxKeepPrivate(const wxString& path, int mode)
{
    const std::string native = path.utf8_string();
    struct stat st;
    if (::lstat(native.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || st.st_uid != ::getuid())
        return false;
    const mode_t now = st.st_mode & 07777;
    const mode_t wanted = now & static_cast<mode_t>(mode);
    if (wanted == now)
        return true;
    if (::chmod(native.c_str(), wanted) != 0) {
        wxLogError("%s is open to other users (mode %04o) and could not be made private: %s", path,
                   unsigned(now), wxString(strerror(errno)));
        return false;
    }
    wxLogMessage("%s was open to other users (mode %04o): it is now %04o", path, unsigned(now),
                 unsigned(wanted));
    return true;
}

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

// Removes everything in the folder current, which it takes over (and
// closes), every entry judged on itself, never through a link; with
// stoppable, only until a stop (TWStopRequested, errno ECANCELED).
//
// The walk holds one folder open at a time, whatever the depth: it goes
// down into the first sub-folder it meets and, once a folder is empty,
// back up through "..", which must be the very folder it came from (a
// tree moved meanwhile is left as it is).
bool EmptyWalk(int current, bool stoppable)
{
    struct Above
    {
        dev_t device;
        ino_t inode;
        std::string down; // the name of the sub-folder being emptied
    };
    std::vector<Above> above;
    // Gives up with the error of the failing call.
    auto fail = [](DIR* dir, int fd) {
        const int error = errno;
        if (dir)
            ::closedir(dir);
        if (fd >= 0)
            ::close(fd);
        errno = error;
        return false;
    };
    for (;;) {
        DIR* dir = ::fdopendir(current);
        if (!dir)
            return fail(nullptr, current);
        const int fd = ::dirfd(dir);
        std::string down;
        bool failed = false;
        errno = 0;
        while (const dirent* entry = ::readdir(dir)) {
            const char* entryName = entry->d_name;
            if (std::strcmp(entryName, ".") == 0 || std::strcmp(entryName, "..") == 0)
                continue;
            if (stoppable && TWStopRequested()) {
                errno = ECANCELED;
                return fail(dir, -1);
            }
            struct stat es;
            if (::fstatat(fd, entryName, &es, AT_SYMLINK_NOFOLLOW) != 0) {
                failed = errno != ENOENT;
            } else if (S_ISDIR(es.st_mode)) {
                down = entryName;
                break;
            } else if (::unlinkat(fd, entryName, 0) != 0) {
                failed = errno != ENOENT;
            }
            if (failed)
                break;
            errno = 0;
        }
        if (failed || (down.empty() && errno != 0))
            return fail(dir, -1);
        struct stat here;
        if (!down.empty()) {
            const int child = OpenFolderToEmpty(fd, down.c_str());
            if (child < 0 || ::fstat(fd, &here) != 0)
                return fail(dir, child);
            above.push_back({here.st_dev, here.st_ino, down});
            ::closedir(dir);
            current = child;
            continue;
        }
        if (above.empty()) {
            ::closedir(dir);
            return true;
        }
        const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parent < 0)
            return fail(dir, -1);
        ::closedir(dir);
        const Above level = above.back();
        above.pop_back();
        if (::fstat(parent, &here) != 0)
            return fail(nullptr, parent);
        if (here.st_dev != level.device || here.st_ino != level.inode) {
            ::close(parent);
            errno = ESTALE;
            return false;
        }
        if (::unlinkat(parent, level.down.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            return fail(nullptr, parent);
        current = parent;
    }
}

} // namespace

bool TWRemoveTreeAt(int folder, const std::string& name, bool stoppable)
{
    struct stat st;
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT;
    const int current = OpenFolderToEmpty(folder, name.c_str());
    if (current < 0 || !EmptyWalk(current, stoppable))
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
    return own >= 0 && EmptyWalk(own, false);
}

bool wxRemoveTree(const wxString& path)
{
    return TWRemoveTreeAt(AT_FDCWD, path.utf8_string());
}
