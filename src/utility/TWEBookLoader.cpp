#include "TWEBookLoader.h"

#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/stream.h>
#include <wx/xml/xml.h>

#include "TWFileUtil.h"
#include "TWUtils.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The real path of the link at link when it leads to an entry inside root
// (a real path), else empty.  A book may hold links between its own files;
// what they lead to is read as if it stood at the link, and opened by its
// real path, since a file of a book is opened without following a link.
std::string InsideTarget(const std::string& link, const std::string& root)
{
    if (TWResolveLink(link, root) != TWLinkTarget::Inside)
        return std::string();
    const std::string real = TWRealPath(link);
    return TWIsInsideFolder(real, root) ? real : std::string();
}

bool TakeTitle(const wxXmlDocument& doc, wxString& title)
{
    wxXmlNode* root = doc.GetRoot();
    if (!root || root->GetName() != "bookinfo") {
        wxLogMessage("Root node is not bookinfo");
        return false;
    }
    // Read in place: only what is kept is copied.
    const wxString* value = wxXmlFindAttribute(root, L"title");
    if (!value)
        title.clear();
    else if (value->length() > TWEBookLoader::kMaxTitleLength) {
        wxLogMessage("Book title of %zu characters cut to %zu", value->length(),
                     TWEBookLoader::kMaxTitleLength);
        title = value->Left(TWEBookLoader::kMaxTitleLength);
    } else
        title = *value;
    return true;
}

} // namespace

bool TWEBookLoader::Load(const wxString& folder)
{
    wxLogMessage("Load EBook %s", folder);
    wxString page = wxString::Format("%s/content/medium/page1.jpg", folder);
    if (!wxFileName::FileExists(page)) {
        wxLogMessage("medium folder is not exist");
        return false;
    }
    wxString description = folder + "/data/bookinfo.xml";
    std::string path = description.utf8_string();
    struct stat link;
    if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
        path = InsideTarget(path, TWRealPath(folder.utf8_string()));
    wxXmlDocument doc;
    std::string bytes;
    // Only the root's title is read: a description larger than any real one
    // is refused before it is read into memory, and nothing below the root
    // is built.
    TWInputFile file(path, TWLinks::Refuse);
    bool loaded = file.ReadAll(bytes, kMaxDescriptionSize) &&
                  wxLoadXmlBounded(doc, bytes, TWXmlTree::RootOnly);
    if (!loaded) {
        wxLogMessage("Load bookinfo failed %s", description);
        if (!file.IsOpened() && file.Error() != ENOENT)
            wxLogMessage("%s cannot be read: %s", description, file.Reason());
        return false;
    }
    return TakeTitle(doc, title);
}

bool TWEBookLoader::Load(wxInputStream& stream)
{
    std::string bytes;
    char buffer[64 * 1024];
    while (stream.IsOk() && bytes.size() <= kMaxDescriptionSize) {
        stream.Read(buffer, sizeof buffer);
        bytes.append(buffer, stream.LastRead());
        if (stream.LastRead() == 0)
            break;
    }
    wxXmlDocument doc;
    if (bytes.size() > kMaxDescriptionSize || !wxLoadXmlBounded(doc, bytes, TWXmlTree::RootOnly)) {
        wxLogMessage("Load bookinfo failed");
        return false;
    }
    return TakeTitle(doc, title);
}

namespace {

std::string Native(const wxString& text)
{
    wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

// A path for a log line: its bytes need not be UTF-8 (a book made on
// another system), and such bytes are shown as octal escapes.
wxString Shown(const std::string& bytes)
{
    static const wxMBConvUTF8 lenient(wxMBConvUTF8::MAP_INVALID_UTF8_TO_OCTAL);
    return wxString(bytes.data(), lenient, bytes.size());
}

using FolderId = std::pair<dev_t, ino_t>;

struct CopyContext
{
    std::string root;          // the real path of the top source: no link may lead out of it
    std::set<FolderId> path;   // the folders being copied, outermost first
    FolderId target{0, 0};     // the top target: never copied into itself
    std::string outsideLink;   // the link that led out, when one did
};

bool CopyTree(const std::string& source, const std::string& target, CopyContext& context);

bool IsFolder(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Makes path with its missing parents, mode 0777 (less the umask).  0, or
// the system's error when path is no folder afterwards.
int MakeFolders(const std::string& path)
{
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0777);
    const int error = mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
    return IsFolder(path) ? 0 : error != 0 ? error : ENOTDIR;
}

void CopyFailed(const std::string& from, const std::string& to, int error)
{
    TWLogSystemError(error, "Could not copy " + Shown(from) + " to " + Shown(to));
}

// Copies one file that is not yet at to: its bytes and permission bits.
// Names are bytes here, whatever their encoding, so a file is copied under
// exactly the name it has.  The entry is judged by what opened, not by an
// earlier look at its name: the book folder may change while it is copied.
// source is what is opened: from itself, or the real path of a link in from
// that leads inside the book.
bool CopyOneFile(const std::string& from, const std::string& source, const std::string& to)
{
    TWInputFile in(source, TWLinks::Refuse);
    if (!in.IsOpened()) {
        if (in.Error() == 0) {
            // A device, pipe or socket has no bytes to copy (and reading one
            // may never end).
            wxLogMessage("Skipping %s: it is neither a file nor a folder", Shown(from));
            return true;
        }
        in.LogRefusal("Could not copy " + Shown(from) + " to " + Shown(to));
        return false;
    }
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        CopyFailed(from, to, errno);
        return false;
    }
    bool ok = TWCopyData(in.Descriptor(), out);
    int error = ok ? 0 : errno;
    ok = ok && fchmod(out, in.Info().st_mode & 0777) == 0;
    ok = close(out) == 0 && ok;
    if (!ok) {
        unlink(to.c_str());
        CopyFailed(from, to, error);
    }
    return ok;
}

// A link that leads to nothing is copied as the same link: it holds no
// data that could be lost, and leaving it out would change the tree.
bool CopyDanglingLink(const std::string& from, const std::string& to)
{
    std::string target(PATH_MAX, '\0');
    ssize_t length = readlink(from.c_str(), target.data(), target.size());
    if (length < 0 || symlink(target.substr(0, static_cast<size_t>(length)).c_str(), to.c_str()) != 0) {
        CopyFailed(from, to, errno);
        return false;
    }
    return true;
}

bool LeadsOutside(const std::string& from, const std::string& to, CopyContext& context)
{
    wxLogError("Could not copy %s to %s ! It is a link that leads outside %s.", Shown(from),
               Shown(to), Shown(context.root));
    context.outsideLink = from;
    return false;
}

bool CopyEntry(const std::string& from, const std::string& to, CopyContext& context)
{
    struct stat link, info;
    if (lstat(from.c_str(), &link) != 0) {
        CopyFailed(from, to, errno);
        return false;
    }
    struct stat existing;
    bool present = lstat(to.c_str(), &existing) == 0;

    if (S_ISLNK(link.st_mode)) {
        // What a link leads to is copied as if it stood here, so a link out
        // of the folder would pull files from elsewhere into the copy (and
        // from there into an app published to the world).
        switch (TWResolveLink(from, context.root)) {
        case TWLinkTarget::Outside:
            return LeadsOutside(from, to, context);
        case TWLinkTarget::Unresolved:
            return present || CopyDanglingLink(from, to); // the target's own entry wins
        case TWLinkTarget::Inside:
            break;
        }
    }
    if (stat(from.c_str(), &info) != 0) {
        CopyFailed(from, to, errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        FolderId id{info.st_dev, info.st_ino};
        if (context.path.count(id) || id == context.target) {
            // A link back to a folder being copied (or to the target itself)
            // would copy without end.
            wxLogMessage("Skipping %s: it leads back into the copy", Shown(from));
            return true;
        }
        return CopyTree(from + "/", to + "/", context);
    }
    if (present)
        return true; // the target's own file wins
    if (!S_ISLNK(link.st_mode))
        return CopyOneFile(from, from, to);
    // The file a link leads to is opened by its real path, which must still
    // lie in the book: the link may have changed since it was judged.
    const std::string real = InsideTarget(from, context.root);
    if (real.empty())
        return LeadsOutside(from, to, context);
    return CopyOneFile(from, real, to);
}

// source and target end in "/".
bool CopyTree(const std::string& source, const std::string& target, CopyContext& context)
{
    if (!IsFolder(source)) {
        wxLogError("%s does not exist!\r\nCan not copy directory", Shown(source));
        return false;
    }
    if (!IsFolder(target)) {
        if (const int error = MakeFolders(target.substr(0, target.size() - 1))) {
            TWLogSystemError(error, Shown(target) + " could not be created");
            return false;
        }
    }

    struct stat info;
    if (stat(source.c_str(), &info) != 0) {
        wxLogError("%s does not exist!\r\nCan not copy directory", Shown(source));
        return false;
    }
    FolderId id{info.st_dev, info.st_ino};
    if (context.target == FolderId{0, 0}) {
        struct stat targetInfo;
        if (stat(target.c_str(), &targetInfo) == 0)
            context.target = {targetInfo.st_dev, targetInfo.st_ino};
    }
    context.path.insert(id);

    std::vector<std::string> names;
    DIR* dir = opendir(source.c_str());
    if (!dir) {
        wxLogError("Can not read directory %s", Shown(source));
        context.path.erase(id);
        return false;
    }
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());

    bool ok = true;
    for (const std::string& name : names) {
        if (!CopyEntry(source + name, target + name, context)) {
            ok = false;
            break;
        }
    }
    context.path.erase(id);
    return ok;
}

} // namespace

bool wxCopyDir(wxString source, wxString target, wxString* outsideLink)
{
    if (outsideLink)
        outsideLink->clear();
    // An empty text would become "/" once a separator is appended.
    if (source.empty() || target.empty()) {
        wxLogError("Can not copy directory: the %s folder is not given",
                   source.empty() ? "source" : "target");
        return false;
    }
    if (!source.EndsWith("/") && !source.EndsWith("\\"))
        source += "/";
    if (!target.EndsWith("/") && !target.EndsWith("\\"))
        target += "/";
    CopyContext context;
    context.root = TWRealPath(Native(source));
    const std::string top = Native(source);
    bool ok = CopyTree(top, Native(target), context);
    if (outsideLink && !context.outsideLink.empty())
        *outsideLink = Shown(context.outsideLink.substr(top.size()));
    return ok;
}
