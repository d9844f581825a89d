#include "TWEBookLoader.h"

#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>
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
#include <map>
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

namespace {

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
    std::string top;           // the top target, ending in "/"
    std::set<FolderId> path;   // the folders being copied, outermost first
    // Every folder copied (or being copied), with where its copy is: a
    // folder that links reach again is copied once, else a book whose
    // folders each link twice to the next would copy 2^depth folders.
    std::map<FolderId, std::string> copied;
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

// What an entry of a book is, as both the copy and the check of a book
// that is added judge it: the one rule for a book's links.
struct JudgedEntry
{
    enum class Kind { Outside, Dangling, Folder, File, Failed } kind = Kind::Failed;
    struct stat info{};  // what it leads to (Folder, File)
    std::string opened;  // where a File is opened: itself, or a link's real path
    int error = 0;       // Failed
};

JudgedEntry JudgeEntry(const std::string& from, const std::string& root)
{
    JudgedEntry judged;
    struct stat link;
    if (lstat(from.c_str(), &link) != 0) {
        judged.error = errno;
        return judged;
    }
    if (S_ISLNK(link.st_mode)) {
        // What a link leads to is copied as if it stood here, so a link out
        // of the folder would pull files from elsewhere into the copy (and
        // from there into an app published to the world).
        switch (TWResolveLink(from, root)) {
        case TWLinkTarget::Outside:
            judged.kind = JudgedEntry::Kind::Outside;
            return judged;
        case TWLinkTarget::Unresolved:
            judged.kind = JudgedEntry::Kind::Dangling;
            return judged;
        case TWLinkTarget::Inside:
            break;
        }
    }
    if (stat(from.c_str(), &judged.info) != 0) {
        judged.error = errno;
        return judged;
    }
    if (S_ISDIR(judged.info.st_mode)) {
        judged.kind = JudgedEntry::Kind::Folder;
        return judged;
    }
    judged.kind = JudgedEntry::Kind::File;
    if (!S_ISLNK(link.st_mode)) {
        judged.opened = from;
        return judged;
    }
    // The file a link leads to is opened by its real path, which must still
    // lie in the book: the link may have changed since it was judged.
    judged.opened = InsideTarget(from, root);
    if (judged.opened.empty())
        judged.kind = JudgedEntry::Kind::Outside;
    return judged;
}

// A folder copied already stands here as a link to its copy: every path of
// the book reads the same in the copy, and its files are there once.
// copy is where the folder was copied, relative to the top target.
bool LinkToCopy(const std::string& from, const std::string& to, const std::string& copy,
                const CopyContext& context)
{
    // From the link's folder up to the folder it shares with the copy, then
    // down to the copy.
    const std::string here = to.substr(context.top.size());
    size_t shared = 0;
    for (size_t at = here.find('/'); at != std::string::npos; at = here.find('/', at + 1)) {
        if (copy.compare(0, at + 1, here, 0, at + 1) != 0)
            break;
        shared = at + 1;
    }
    std::string leadsTo;
    for (size_t at = here.find('/', shared); at != std::string::npos; at = here.find('/', at + 1))
        leadsTo += "../";
    leadsTo += copy.substr(shared);
    if (symlink(leadsTo.c_str(), to.c_str()) != 0) {
        CopyFailed(from, to, errno);
        return false;
    }
    wxLogMessage("%s leads to a folder copied already: copied as a link to %s", Shown(from),
                 Shown(leadsTo));
    return true;
}

bool CopyEntry(const std::string& from, const std::string& to, CopyContext& context)
{
    struct stat existing;
    const bool present = lstat(to.c_str(), &existing) == 0;
    const JudgedEntry judged = JudgeEntry(from, context.root);
    switch (judged.kind) {
    case JudgedEntry::Kind::Failed:
        CopyFailed(from, to, judged.error);
        return false;
    case JudgedEntry::Kind::Outside:
        return LeadsOutside(from, to, context);
    case JudgedEntry::Kind::Dangling:
        return present || CopyDanglingLink(from, to); // the target's own entry wins
    case JudgedEntry::Kind::Folder: {
        FolderId id{judged.info.st_dev, judged.info.st_ino};
        if (context.path.count(id) || id == context.target) {
            // A link back to a folder being copied (or to the target itself)
            // would copy without end.
            wxLogMessage("Skipping %s: it leads back into the copy", Shown(from));
            return true;
        }
        const auto done = context.copied.find(id);
        if (done == context.copied.end())
            return CopyTree(from + "/", to + "/", context);
        if (present)
            return true; // the target's own entry wins
        return LinkToCopy(from, to, done->second, context);
    }
    case JudgedEntry::Kind::File:
        break;
    }
    if (present)
        return true; // the target's own file wins
    return CopyOneFile(from, judged.opened, to);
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
    context.copied.emplace(id, target.substr(context.top.size(), target.size() - context.top.size() - 1));

    std::vector<std::string> names;
    if (!TWSortedNames(source, names)) {
        wxLogError("Can not read directory %s", Shown(source));
        context.path.erase(id);
        return false;
    }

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

enum class LinkVerdict { Inside, Outside, Unreadable };

// Walks folder (ending in "/") as CopyTree would copy it, judging each
// entry as the copy does; at the first link that leads outside root, or
// folder that cannot be read, found names it.  judged holds every folder
// entered: what links reach again has been judged, whatever the path, so
// the walk is linear in the book's entries (and a link back into a folder
// on the way ends at once).
LinkVerdict JudgeTree(const std::string& folder, const std::string& root,
                      std::set<FolderId>& judged, std::string& found)
{
    struct stat info;
    std::vector<std::string> names;
    if (stat(folder.c_str(), &info) != 0 || !TWSortedNames(folder, names)) {
        found = folder.substr(0, folder.size() - 1);
        return LinkVerdict::Unreadable;
    }
    judged.insert({info.st_dev, info.st_ino});
    for (const std::string& name : names) {
        const std::string from = folder + name;
        const JudgedEntry entry = JudgeEntry(from, root);
        LinkVerdict verdict = LinkVerdict::Inside;
        if (entry.kind == JudgedEntry::Kind::Outside) {
            found = from;
            verdict = LinkVerdict::Outside;
        } else if (entry.kind == JudgedEntry::Kind::Folder &&
                   !judged.count({entry.info.st_dev, entry.info.st_ino})) {
            verdict = JudgeTree(from + "/", root, judged, found);
        }
        if (verdict != LinkVerdict::Inside)
            return verdict;
    }
    return LinkVerdict::Inside;
}

// Whether every link of the book at top (whose real path is root) stays
// inside it; else the first that does not, relative to the book, in link.
LinkVerdict JudgeBookLinks(const std::string& top, const std::string& root, std::string& link)
{
    if (root.empty()) {
        link = top;
        return LinkVerdict::Unreadable;
    }
    std::set<FolderId> judged;
    std::string found;
    const std::string folder = top.empty() || top.back() != '/' ? top + "/" : top;
    const LinkVerdict verdict = JudgeTree(folder, root, judged, found);
    link = found.compare(0, folder.size(), folder) == 0 ? found.substr(folder.size()) : found;
    return verdict;
}

} // namespace

bool TWEBookLoader::Load(const wxString& folder)
{
    return Read(folder, true);
}

bool TWEBookLoader::LoadTitle(const wxString& folder)
{
    return Read(folder, false);
}

bool TWEBookLoader::Read(const wxString& folder, bool judgeLinks)
{
    wxLogMessage("Load EBook %s", folder);
    problem = wxGetTranslation("EBookPathIsInvalid");
    wxString page = wxString::Format("%s/content/medium/page1.jpg", folder);
    if (!wxFileName::FileExists(page)) {
        wxLogMessage("medium folder is not exist");
        return false;
    }
    const std::string top = TWNative(folder);
    const std::string root = TWRealPath(top);
    std::string link = top;
    LinkVerdict verdict = root.empty() ? LinkVerdict::Unreadable : LinkVerdict::Inside;
    if (judgeLinks)
        verdict = JudgeBookLinks(top, root, link);
    switch (verdict) {
    case LinkVerdict::Inside:
        break;
    case LinkVerdict::Outside:
        problem = TWBookOutsideLinkText(folder, Shown(link));
        wxLogMessage("%s", problem);
        return false;
    case LinkVerdict::Unreadable:
        problem = wxString::Format("The eBook %s cannot be read whole: the folder %s cannot be read.",
                                   folder, Shown(link));
        wxLogMessage("%s", problem);
        return false;
    }
    const wxString description = folder + "/data/bookinfo.xml";
    // Opened by its real path, which must still lie in the book: a link on
    // the way (the description's own, or its folder's) may have changed
    // since it was judged.
    std::string path = TWNative(description);
    const std::string real = TWRealPath(path);
    if (!real.empty()) {
        if (!TWIsInsideFolder(real, root)) {
            problem = TWBookOutsideLinkText(folder, "data/bookinfo.xml");
            wxLogMessage("%s", problem);
            return false;
        }
        path = real;
    }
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
        if (!file.Reason().empty() && file.Error() != ENOENT) {
            wxLogMessage("%s cannot be read: %s", description, file.Reason());
            problem = wxString::Format("The description of the eBook cannot be read: %s: %s",
                                       description, file.Reason());
        }
        return false;
    }
    if (!TakeTitle(doc, title))
        return false;
    problem.clear();
    return true;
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

wxString TWBookOutsideLinkText(const wxString& bookPath, const wxString& link)
{
    return wxString::Format("The eBook %s holds a link that leads outside its folder: %s. "
                            "Only what is inside the book's folder can go into an app: remove "
                            "the link, or put what it leads to into the book.",
                            bookPath, link);
}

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
    context.root = TWRealPath(TWNative(source));
    context.top = TWNative(target);
    const std::string top = TWNative(source);
    bool ok = CopyTree(top, context.top, context);
    if (outsideLink && !context.outsideLink.empty())
        *outsideLink = Shown(context.outsideLink.substr(top.size()));
    return ok;
}
