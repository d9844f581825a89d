#include "TWFileUtil.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/xml/xml.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool WriteAll(int fd, const char* p, size_t n)
{
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

} // namespace

bool wxSaveFileAtomically(const wxString& path, const void* data, size_t length, int mode)
{
    const std::string target = path.utf8_string();
    wxFileName fn(path);
    const std::string dir = fn.GetPath().utf8_string();
    std::string tmpl = (dir.empty() ? std::string(".") : dir) + "/." +
                       fn.GetFullName().utf8_string() + ".XXXXXX";

    std::string buf = tmpl;
    int fd = ::mkstemp(buf.data());
    if (fd < 0) {
        wxLogError("Cannot create a temporary file beside %s: %s", path, wxString(strerror(errno)));
        return false;
    }

    // Keep the mode of the file being replaced; a new file gets the usual
    // mode for the user's umask.
    struct stat st;
    mode_t fileMode;
    if (mode >= 0)
        fileMode = static_cast<mode_t>(mode);
    else if (::stat(target.c_str(), &st) == 0)
        fileMode = st.st_mode & 07777;
    else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        fileMode = 0666 & ~mask;
    }

    bool ok = WriteAll(fd, static_cast<const char*>(data), length) &&
              ::fchmod(fd, fileMode) == 0 && ::fsync(fd) == 0;
    int savedErrno = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (ok && ::rename(buf.c_str(), target.c_str()) != 0) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        ::unlink(buf.c_str());
        wxLogError("Cannot save %s: %s", path, wxString(strerror(savedErrno)));
    }
    return ok;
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
    if (!wxFileName::FileExists(source))
        return false;
    const wxString part = target + ".part";
    if (wxCopyFile(source, part, true) && wxRenameFile(part, target, true))
        return true;
    if (wxFileName::FileExists(part))
        wxRemoveFile(part);
    return false;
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
    char* folder = realpath(ParentOf(link).c_str(), nullptr);
    if (!folder)
        return TWLinkTarget::Unresolved;
    std::string current = folder;
    free(folder);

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
