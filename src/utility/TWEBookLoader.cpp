#include "TWEBookLoader.h"

#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/stream.h>
#include <wx/xml/xml.h>

#include "TWDescriptor.h"
#include "TWInputFile.h"
#include "TWPath.h"
#include "TWStop.h"
#include "TWSystemError.h"
#include "TWUtils.h"
#include "TWXmlFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <iterator>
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

// A folder or a file by device and inode: what a name leads to, whichever
// name (a link, or another hard link of the same file) reached it.
using FolderId = std::pair<dev_t, ino_t>;

// What only the desktop reads of a book, relative to the book: an app's
// copy leaves these paths out.
const char* const kDesktopOnlyPaths[] = {"ebook",   "offline",        "pdf",
                                         "history", "content/vector", "WebSearch"};

// One folder as the copy holds it: its own files, and the folders its
// entries reach (the sub-folders it copies, and folders copied already that
// a link of it reaches again).
struct CopiedFolder
{
    std::string where;  // its copy, relative to the top target
    std::string source; // its real path, ending in "/"
    uint64_t files = 0; // one for each entry that reaches a file
    uint64_t bytes = 0;
    std::vector<size_t> reaches;
    std::vector<size_t> fileEntries; // the book's files its entries reach, once per entry
};

// One file of the book, however many names and links reach it.
struct BookFile
{
    std::string where;  // its first copy, relative to the top target
    std::string source; // its real path, as first reached
    uint64_t size = 0;
};

struct CopyContext
{
    std::string root;          // the real path of the top source: no link may lead out of it
    std::string given;         // the top source as the caller named it
    std::string top;           // the top target, ending in "/"
    bool write = true;         // false: walked as the copy would be, nothing written
    bool app = false;          // a book copied into an app (TWCopyBook)
    std::set<FolderId> path;   // the folders being copied, outermost first
    // Every folder whose copy holds all of it, with where that copy is: a
    // folder that links reach again is copied once, else a book whose
    // folders each link twice to the next would copy 2^depth folders.
    std::map<FolderId, size_t> copied;
    std::vector<CopiedFolder> folders;
    std::vector<size_t> finished; // folders in the order their copies were done
    // Every regular file reached, once by device and inode: the book's own
    // size counts a file once, whether links or hard links name it again,
    // and an app's copy holds its bytes once.
    std::map<FolderId, size_t> fileIds;
    std::vector<BookFile> files;
    FolderId target{0, 0};     // the top target: never copied into itself
    std::string outsideLink;   // the link that led out, when one did
    std::string unreadable;    // what could not be read, when something could not
    int error = 0;             // and why, when the system said why
};

bool CopyTree(const std::string& source, const std::string& target, CopyContext& context,
              size_t& folder);

uint64_t Sum(uint64_t a, uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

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

// A copy fails at from: the copy logs why, a walk that writes nothing keeps
// it for its caller.
bool CopyFailed(const std::string& from, const std::string& to, int error, CopyContext& context)
{
    context.unreadable = from;
    context.error = error;
    if (context.write)
        TWLogSystemError(error, "Could not copy " + Shown(from) + " to " + Shown(to));
    return false;
}

// Copies one file that is not yet at to: its bytes and permission bits.
// Names are bytes here, whatever their encoding, so a file is copied under
// exactly the name it has.  The entry is judged by what opened, not by an
// earlier look at its name: the book folder may change while it is copied.
// source is what is opened: from itself, or the real path of a link in from
// that leads inside the book.
// made tells whether a file now stands at to.
bool CopyOneFile(const std::string& from, const std::string& source, const std::string& to,
                 CopyContext& context, bool* made = nullptr)
{
    if (made)
        *made = false;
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
    if (out < 0)
        return CopyFailed(from, to, errno, context);
    bool ok = TWCopyData(in.Descriptor(), out);
    int error = ok ? 0 : errno;
    ok = ok && fchmod(out, in.Info().st_mode & 0777) == 0;
    ok = close(out) == 0 && ok;
    if (!ok) {
        unlink(to.c_str());
        CopyFailed(from, to, error, context);
    }
    if (made)
        *made = ok;
    return ok;
}

// A link that leads to nothing is copied as the same link: it holds no
// data that could be lost, and leaving it out would change the tree.
bool CopyDanglingLink(const std::string& from, const std::string& to, CopyContext& context)
{
    std::string target(PATH_MAX, '\0');
    ssize_t length = readlink(from.c_str(), target.data(), target.size());
    if (length < 0 || symlink(target.substr(0, static_cast<size_t>(length)).c_str(), to.c_str()) != 0)
        return CopyFailed(from, to, errno, context);
    return true;
}

bool LeadsOutside(const std::string& from, const std::string& to, CopyContext& context)
{
    if (context.write)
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
    std::string opened;  // where it is opened: itself, or a link's real path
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
    judged.kind = S_ISDIR(judged.info.st_mode) ? JudgedEntry::Kind::Folder : JudgedEntry::Kind::File;
    if (!S_ISLNK(link.st_mode)) {
        judged.opened = from;
        return judged;
    }
    // What a link leads to is opened by its real path, which must still lie
    // in the book: the link may have changed since it was judged.  A folder
    // is walked by its real path too, so a path never passes more links
    // than the one at its end (the system resolves at most 40 on one path,
    // and a book's links can lead through more).
    judged.opened = InsideTarget(from, root);
    if (judged.opened.empty())
        judged.kind = JudgedEntry::Kind::Outside;
    return judged;
}

// A folder (or, in an app's copy, a file) copied already stands here as a
// link to its copy: every path of the book reads the same in the copy, and
// its files are there once.  copy is where it was copied, relative to the
// top target; what names what it is for the log.
bool LinkToCopy(const std::string& from, const std::string& to, const std::string& copy,
                const char* what, CopyContext& context)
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
    if (symlink(leadsTo.c_str(), to.c_str()) != 0)
        return CopyFailed(from, to, errno, context);
    wxLogMessage("%s leads to a %s copied already: copied as a link to %s", Shown(from), what,
                 Shown(leadsTo));
    return true;
}

// Whether the entry copied to to is one an app's copy leaves out: judged by
// the path as the copy reaches it, which is the path the viewer reads.
bool IsDesktopOnly(const std::string& to, const CopyContext& context)
{
    if (!context.app)
        return false;
    const std::string relative = to.substr(context.top.size());
    return std::any_of(std::begin(kDesktopOnlyPaths), std::end(kDesktopOnlyPaths),
                       [&](const char* path) { return relative == path; });
}

// Copies the entry from (of the folder copied as parent) to to.
bool CopyEntry(const std::string& from, const std::string& to, size_t parent, CopyContext& context)
{
    struct stat existing;
    const bool present = context.write && lstat(to.c_str(), &existing) == 0;
    const JudgedEntry judged = JudgeEntry(from, context.root);
    switch (judged.kind) {
    case JudgedEntry::Kind::Failed:
        return CopyFailed(from, to, judged.error, context);
    case JudgedEntry::Kind::Outside:
        return LeadsOutside(from, to, context);
    case JudgedEntry::Kind::Dangling:
        if (context.app) {
            if (context.write)
                wxLogMessage("Leaving out %s: it is a link that leads to nothing", Shown(from));
            return true;
        }
        // The target's own entry wins.
        return present || !context.write || CopyDanglingLink(from, to, context);
    case JudgedEntry::Kind::Folder: {
        FolderId id{judged.info.st_dev, judged.info.st_ino};
        if (context.path.count(id) || id == context.target) {
            // A link back to a folder being copied (or to the target itself)
            // would copy without end.
            if (context.write)
                wxLogMessage("Skipping %s: it leads back into the copy", Shown(from));
            return true;
        }
        const auto done = context.copied.find(id);
        // A folder the target has of its own takes the tree, as a folder
        // copied for the first time merges into it; any other entry of the
        // target's own stays as it is, and no link is made over it.
        if (done == context.copied.end() || (present && S_ISDIR(existing.st_mode))) {
            size_t folder = 0;
            if (!CopyTree(judged.opened + "/", to + "/", context, folder))
                return false;
            context.folders[parent].reaches.push_back(folder);
            return true;
        }
        if (present)
            return true;
        const size_t folder = done->second;
        context.folders[parent].reaches.push_back(folder);
        return !context.write ||
               LinkToCopy(from, to, context.folders[folder].where, "folder", context);
    }
    case JudgedEntry::Kind::File:
        break;
    }
    if (present)
        return true; // the target's own file wins
    if (!S_ISREG(judged.info.st_mode))
        return !context.write || CopyOneFile(from, judged.opened, to, context);
    // A package that holds no links holds the file once for each entry that
    // reaches it; the book holds it once.
    const uint64_t size = static_cast<uint64_t>(judged.info.st_size);
    const FolderId id{judged.info.st_dev, judged.info.st_ino};
    const auto [known, first] = context.fileIds.emplace(id, context.files.size());
    if (first)
        context.files.push_back({to.substr(context.top.size()), judged.opened, size});
    CopiedFolder& folder = context.folders[parent];
    ++folder.files;
    folder.bytes = Sum(folder.bytes, size);
    folder.fileEntries.push_back(known->second);
    if (!context.write)
        return true;
    // An app's copy holds a file reached again (by another link, or another
    // hard link of it) as a link to its first copy, as it holds a folder
    // reached again: 60 links to one large page must not make the package
    // 60 times its size.
    if (!first && context.app)
        return LinkToCopy(from, to, context.files[known->second].where, "file", context);
    bool made = false;
    if (!CopyOneFile(from, judged.opened, to, context, &made))
        return false;
    // Nothing stands there to link to (it was no file when it was opened).
    if (first && !made) {
        context.fileIds.erase(known);
        context.files.pop_back();
        folder.fileEntries.pop_back();
        --folder.files;
        if (folder.bytes != UINT64_MAX)
            folder.bytes -= size;
    }
    return true;
}

// source (a real path) and target end in "/"; folder gets the copy's index
// in context.folders.
bool CopyTree(const std::string& source, const std::string& target, CopyContext& context,
              size_t& folder)
{
    struct stat info;
    if (stat(source.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        context.unreadable = source.substr(0, source.size() - 1);
        if (context.write)
            wxLogError("%s does not exist!\r\nCan not copy directory", Shown(source));
        return false;
    }
    if (context.write && !IsFolder(target)) {
        if (const int error = MakeFolders(target.substr(0, target.size() - 1))) {
            TWLogSystemError(error, Shown(target) + " could not be created");
            return false;
        }
    }

    FolderId id{info.st_dev, info.st_ino};
    if (context.write && context.target == FolderId{0, 0}) {
        struct stat targetInfo;
        if (stat(target.c_str(), &targetInfo) == 0)
            context.target = {targetInfo.st_dev, targetInfo.st_ino};
    }
    context.path.insert(id);
    folder = context.folders.size();
    // The first copy of a folder is the one later links lead to.
    const bool first = context.copied.emplace(id, folder).second;
    context.folders.emplace_back();
    context.folders.back().where =
        target.substr(context.top.size(), target.size() - context.top.size() - 1);
    context.folders.back().source = source;

    std::vector<std::string> names;
    if (!TWSortedNames(source, names)) {
        context.unreadable = source.substr(0, source.size() - 1);
        if (context.write)
            wxLogError("Can not read directory %s", Shown(source));
        context.path.erase(id);
        return false;
    }

    bool ok = true;
    bool whole = true;
    for (const std::string& name : names) {
        // A book of many folders is a long walk on a worker, measured or
        // copied: a stop ends it between two entries (a file's copy also
        // between its chunks), and the job tells the stop.
        if (TWStopRequested()) {
            context.error = ECANCELED;
            ok = false;
            break;
        }
        if (IsDesktopOnly(target + name, context)) {
            whole = false;
            continue;
        }
        if (!CopyEntry(source + name, target + name, folder, context)) {
            ok = false;
            break;
        }
    }
    context.path.erase(id);
    // A path that reaches this folder again keeps what this path leaves
    // out: it gets a copy of its own.
    if (first && !whole)
        context.copied.erase(id);
    context.finished.push_back(folder);
    return ok;
}

// path (one the walk of context met) as the user's text names it: relative
// to the book when it lies in it.
wxString InBook(const std::string& path, const CopyContext& context)
{
    if (path == context.root)
        return Shown(context.given);
    const std::string inside = context.root + "/";
    return Shown(path.compare(0, inside.size(), inside) == 0 ? path.substr(inside.size()) : path);
}

// What the copy that context made (or walked) holds.  Every folder a
// copy's entry reaches was done before it: read in the order the copies
// were done, each folder's sum by path is there when a folder that reaches
// it needs it; read backwards, the paths to a folder are all counted before
// it hands them on.  A file is reached by the paths to each folder entry
// that names it.
void Measure(const CopyContext& context, TWBookReach& reach)
{
    reach = TWBookReach();
    reach.files = context.files.size();
    for (const BookFile& file : context.files)
        reach.bytes = Sum(reach.bytes, file.size);
    const std::vector<CopiedFolder>& folders = context.folders;
    std::vector<uint64_t> files(folders.size()), bytes(folders.size()), ways(folders.size());
    for (size_t done : context.finished) {
        files[done] = folders[done].files;
        bytes[done] = folders[done].bytes;
        for (size_t reached : folders[done].reaches) {
            files[done] = Sum(files[done], files[reached]);
            bytes[done] = Sum(bytes[done], bytes[reached]);
        }
    }
    if (context.finished.empty())
        return;
    const size_t top = context.finished.back();
    reach.pathFiles = files[top];
    reach.pathBytes = bytes[top];
    ways[top] = 1;
    size_t most = top;
    for (auto done = context.finished.rbegin(); done != context.finished.rend(); ++done) {
        for (size_t reached : folders[*done].reaches)
            ways[reached] = Sum(ways[reached], ways[*done]);
        if (ways[*done] > ways[most] || (ways[*done] == ways[most] && files[*done] > files[most]))
            most = *done;
    }
    reach.ways = ways[most];
    // Named by its real place, as the user finds it in the book, not by the
    // first path that led there.
    const std::string& real = folders[most].source;
    reach.mostReached = most == top ? wxString() : InBook(real.substr(0, real.size() - 1), context);

    // A file is named only when more paths reach it than the folder
    // reached most: the files of a folder that links reach again are
    // reached as often as it, and the folder is what to look at.
    std::vector<uint64_t> fileWays(context.files.size());
    for (size_t done : context.finished)
        for (size_t file : folders[done].fileEntries)
            fileWays[file] = Sum(fileWays[file], ways[done]);
    const auto mostFile = std::max_element(fileWays.begin(), fileWays.end());
    if (mostFile != fileWays.end() && *mostFile > reach.ways) {
        reach.ways = *mostFile;
        reach.mostReached = InBook(context.files[mostFile - fileWays.begin()].source, context);
        reach.mostReachedIsFile = true;
    }
}

// The copy of source (ending in "/") into target (ending in "/"; empty for
// a walk that writes nothing).
bool CopyBookTree(const std::string& source, const std::string& target, bool app,
                  CopyContext& context)
{
    context.given = source.substr(0, source.size() - 1);
    context.root = TWRealPath(source);
    context.top = target;
    context.write = !target.empty();
    context.app = app;
    size_t folder = 0;
    return CopyTree(context.root.empty() ? source : context.root + "/", target, context, folder);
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
    TWBookReach measured;
    wxString page = wxString::Format("%s/content/medium/page1.jpg", folder);
    if (!wxFileName::FileExists(page)) {
        wxLogMessage("medium folder is not exist");
        return false;
    }
    const std::string top = TWNative(folder);
    const std::string root = TWRealPath(top);
    if (root.empty())
        return Unreadable(folder, wxString(folder), 0);
    if (judgeLinks) {
        // Judged as the copy into an app will copy it: what can be added
        // can be copied, and what the copy would hold is known.
        CopyContext context;
        if (!CopyBookTree(top.back() == '/' ? top : top + "/", std::string(), true, context)) {
            if (context.outsideLink.empty())
                return Unreadable(folder, InBook(context.unreadable, context), context.error);
            problem = TWBookOutsideLinkText(folder, InBook(context.outsideLink, context));
            wxLogMessage("%s", problem);
            return false;
        }
        Measure(context, measured);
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
    reach = measured;
    return true;
}

bool TWEBookLoader::Unreadable(const wxString& folder, const wxString& what, int error)
{
    if (error == 0)
        problem = wxString::Format("The eBook %s cannot be read whole: the folder %s cannot be read.",
                                   folder, what);
    else
        problem = wxString::Format("The eBook %s cannot be read whole: %s cannot be read: %s.", folder,
                                   what, wxSysErrorMsgStr(error));
    wxLogMessage("%s", problem);
    return false;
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

namespace {

bool CopyFolder(wxString source, wxString target, wxString* outsideLink, bool app, TWBookReach* reach)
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
    const bool ok = CopyBookTree(TWNative(source), TWNative(target), app, context);
    if (outsideLink && !context.outsideLink.empty())
        *outsideLink = InBook(context.outsideLink, context);
    if (ok && reach)
        Measure(context, *reach);
    return ok;
}

// A count for a message: "16388", or "more than 18446744073709551614".
wxString CountText(uint64_t count)
{
    if (count == UINT64_MAX)
        return wxString::Format("more than %llu", static_cast<unsigned long long>(count - 1));
    return wxString::Format("%llu", static_cast<unsigned long long>(count));
}

// A size for a message, to three figures: "512 bytes", "38.4 MB".
wxString SizeText(uint64_t bytes)
{
    if (bytes == UINT64_MAX)
        return "more than 18 EB";
    if (bytes < 1000)
        return wxString::Format("%llu bytes", static_cast<unsigned long long>(bytes));
    double value = static_cast<double>(bytes);
    const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    size_t unit = 0;
    for (value /= 1000; value >= 999.95 && unit + 1 < std::size(units); ++unit)
        value /= 1000;
    return wxString::Format(value < 99.95 ? "%.1f %s" : "%.0f %s", value, units[unit]);
}

} // namespace

bool wxCopyDir(wxString source, wxString target, wxString* outsideLink)
{
    return CopyFolder(source, target, outsideLink, false, nullptr);
}

bool TWCopyBook(const wxString& book, const wxString& folder, wxString* outsideLink, TWBookReach* reach)
{
    return CopyFolder(book, folder, outsideLink, true, reach);
}

bool TWMeasureBook(const wxString& book, TWBookReach& reach, wxString* outsideLink)
{
    if (outsideLink)
        outsideLink->clear();
    std::string source = TWNative(book);
    if (source.empty())
        return false;
    if (source.back() != '/')
        source += "/";
    CopyContext context;
    if (!CopyBookTree(source, std::string(), true, context)) {
        if (outsideLink && !context.outsideLink.empty())
            *outsideLink = InBook(context.outsideLink, context);
        return false;
    }
    Measure(context, reach);
    return true;
}

bool TWBookReach::Outgrows() const
{
    // More than twice, without a product that could overflow: a package
    // holds at least what the book holds.
    return (pathFiles > files && pathFiles - files > files) ||
           (pathBytes > bytes && pathBytes - bytes > bytes);
}

wxString TWBookOutgrowsText(const wxString& form, const wxString& bookPath, const TWBookReach& reach)
{
    const std::pair<const char*, wxString> fields[] = {
        {"{book}", bookPath},
        {"{folder}", reach.mostReached},
        {"{file}", reach.mostReached},
        {"{paths}", CountText(reach.ways)},
        {"{files}", CountText(reach.pathFiles)},
        {"{size}", SizeText(reach.pathBytes)},
        {"{bookFiles}", CountText(reach.files)},
        {"{bookSize}", SizeText(reach.bytes)},
    };
    wxString text;
    for (size_t at = 0; at < form.length();) {
        bool found = false;
        for (const auto& [name, value] : fields) {
            const size_t length = strlen(name);
            if (form.compare(at, length, name) == 0) {
                text += value;
                at += length;
                found = true;
                break;
            }
        }
        if (!found)
            text += form[at++];
    }
    return text;
}
