#include "TWFileUtil.h"

#include <wx/datetime.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/xml/xml.h>

#include <expat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <sstream>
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

bool TWCopyData(int in, int out)
{
    std::vector<char> buffer(256 * 1024);
    while (true) {
        ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got == 0;
        if (!TWWriteAll(out, buffer.data(), static_cast<size_t>(got)))
            return false;
    }
}

void TWLogSystemError(int error, const wxString& text)
{
    if (error == 0) {
        wxLogError("%s", text);
        return;
    }
    wxLogger(wxLOG_Error, __FILE__, __LINE__, __WXFUNCTION__, wxLOG_COMPONENT)
        .MaybeStore(kLogKeyWriteError, static_cast<wxUIntPtr>(error))
        .Log("%s: %s", text, wxSysErrorMsgStr(static_cast<unsigned long>(error)));
}

namespace {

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
// instead of writing through it.  writeError is the errno of a failed
// writing, 0 when the data was written.  On failure the temporary file goes.
bool CommitBeside(int fd, const std::string& temp, const wxString& path, mode_t mode, int writeError)
{
    int error = writeError;
    if (error == 0 && (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0))
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temp.c_str(), path.utf8_string().c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        TWLogSystemError(error, "Cannot save " + path);
    }
    return error == 0;
}

} // namespace

bool wxSaveFileAtomically(const wxString& path, const void* data, size_t length, int mode)
{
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
    return CommitBeside(fd, temp, path, fileMode, writeError);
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

namespace {

struct DepthCount
{
    XML_Parser parser;
    int depth = 0;
    bool tooDeep = false;

    static void OnStart(void* data, const XML_Char*, const XML_Char**)
    {
        auto* self = static_cast<DepthCount*>(data);
        if (++self->depth > kXmlMaxDepth) {
            self->tooDeep = true;
            XML_StopParser(self->parser, XML_FALSE);
        }
    }

    static void OnEnd(void* data, const XML_Char*) { --static_cast<DepthCount*>(data)->depth; }
};

} // namespace

bool TWXmlDepthWithinBound(const char* data, size_t size)
{
    DepthCount count;
    count.parser = XML_ParserCreate(nullptr);
    if (!count.parser)
        return false;
    XML_SetUserData(count.parser, &count);
    XML_SetElementHandler(count.parser, DepthCount::OnStart, DepthCount::OnEnd);
    const size_t chunk = 1 << 20;
    for (size_t at = 0; !count.tooDeep;) {
        const size_t length = std::min(chunk, size - at);
        const bool last = at + length == size;
        if (XML_Parse(count.parser, data + at, static_cast<int>(length), last) != XML_STATUS_OK ||
            last)
            break;
        at += length;
    }
    XML_ParserFree(count.parser);
    return !count.tooDeep;
}

bool wxLoadXmlBounded(wxXmlDocument& doc, const std::string& bytes)
{
    if (!TWXmlDepthWithinBound(bytes.data(), bytes.size()))
        return false;
    wxLogNull quiet;
    wxMemoryInputStream in(bytes.data(), bytes.size());
    return doc.Load(in, "UTF-8");
}

bool wxLoadXmlBounded(wxXmlDocument& doc, const wxString& path)
{
    std::string bytes;
    return wxReadFileBytes(path, bytes) && wxLoadXmlBounded(doc, bytes);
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

bool wxReadFileBytes(const wxString& path, std::string& bytes)
{
    std::ifstream in(path.utf8_string(), std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad())
        return false;
    bytes = s.str();
    return true;
}

bool wxCopyFileAtomically(const wxString& source, const wxString& target)
{
    int in = ::open(source.utf8_string().c_str(), O_RDONLY | O_CLOEXEC);
    int error = in < 0 ? errno : 0;
    struct stat info;
    if (error == 0 && ::fstat(in, &info) != 0)
        error = errno;
    else if (error == 0 && !S_ISREG(info.st_mode))
        error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    if (error != 0) {
        if (in >= 0)
            ::close(in);
        TWLogSystemError(error, "Cannot copy " + source + " to " + target);
        return false;
    }
    std::string temp;
    int out = CreateBeside(target, temp);
    if (out < 0) {
        ::close(in);
        return false;
    }
    const int copyError = TWCopyData(in, out) ? 0 : errno;
    ::close(in);
    return CommitBeside(out, temp, target, info.st_mode & 0777, copyError);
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
