#include "TWPath.h"

#include <wx/filename.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool TWIsAbsent(const wxString& path)
{
    struct stat entry;
    return ::lstat(path.utf8_string().c_str(), &entry) != 0 && errno == ENOENT;
}
