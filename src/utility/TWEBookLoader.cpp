#include "TWEBookLoader.h"

#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/stream.h>
#include <wx/xml/xml.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

bool TakeTitle(const wxXmlDocument& doc, wxString& title)
{
    wxXmlNode* root = doc.GetRoot();
    if (!root || root->GetName() != "bookinfo") {
        wxLogMessage("Root node is not bookinfo");
        return false;
    }
    title = root->GetAttribute("title", wxEmptyString);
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
    wxXmlDocument doc;
    bool loaded;
    {
        wxLogNull quiet; // the parser's own complaint would reach the user
        loaded = wxFileName::FileExists(description) && doc.Load(description, "UTF-8");
    }
    if (!loaded) {
        wxLogMessage("Load bookinfo failed %s", description);
        return false;
    }
    return TakeTitle(doc, title);
}

bool TWEBookLoader::Load(wxInputStream& stream)
{
    wxXmlDocument doc;
    bool loaded;
    {
        wxLogNull quiet;
        loaded = stream.IsOk() && doc.Load(stream, "UTF-8");
    }
    if (!loaded) {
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

wxString FromNative(const std::string& bytes)
{
    return wxString::FromUTF8(bytes.data(), bytes.size());
}

using FolderId = std::pair<dev_t, ino_t>;

struct CopyContext
{
    std::set<FolderId> path;   // the folders being copied, outermost first
    FolderId target{0, 0};     // the top target: never copied into itself
};

bool CopyTree(const wxString& source, const wxString& target, CopyContext& context);

// Copies one file that is not yet at to.  The bytes and the permission bits
// come from from; a link to a file is copied as the file it leads to.
bool CopyOneFile(const wxString& from, const wxString& to)
{
    bool copied;
    int error = 0;
    {
        wxLogNull quiet; // our own line below says which copy failed
        errno = 0;
        copied = wxCopyFile(from, to, false);
        error = errno;
    }
    if (!copied) {
        wxLogError("Could not copy %s to %s !", from, to);
        if (error != 0)
            wxLogMessage("%s", wxString(strerror(error)));
    }
    return copied;
}

// A link whose target is missing is copied as the same link: it holds no
// data that could be lost, and leaving it out would change the tree.
bool CopyDanglingLink(const std::string& from, const std::string& to)
{
    std::string target(PATH_MAX, '\0');
    ssize_t length = readlink(from.c_str(), target.data(), target.size());
    if (length < 0 || symlink(target.substr(0, static_cast<size_t>(length)).c_str(), to.c_str()) != 0) {
        wxLogError("Could not copy %s to %s !", FromNative(from), FromNative(to));
        return false;
    }
    return true;
}

bool CopyEntry(const wxString& from, const wxString& to, CopyContext& context)
{
    std::string fromPath = Native(from);
    std::string toPath = Native(to);
    struct stat link, info;
    if (lstat(fromPath.c_str(), &link) != 0) {
        wxLogError("Could not copy %s to %s !", from, to);
        return false;
    }
    bool dangling = stat(fromPath.c_str(), &info) != 0;
    struct stat existing;
    bool present = lstat(toPath.c_str(), &existing) == 0;

    if (!dangling && S_ISDIR(info.st_mode)) {
        FolderId id{info.st_dev, info.st_ino};
        if (context.path.count(id) || id == context.target) {
            // A link back to a folder being copied (or to the target itself)
            // would copy without end.
            wxLogMessage("Skipping %s: it leads back into the copy", from);
            return true;
        }
        return CopyTree(from, to, context);
    }
    if (present)
        return true; // the target's own file wins
    if (dangling)
        return CopyDanglingLink(fromPath, toPath);
    return CopyOneFile(from, to);
}

bool CopyTree(const wxString& sourceText, const wxString& targetText, CopyContext& context)
{
    wxString source = sourceText;
    wxString target = targetText;
    if (!source.EndsWith("/") && !source.EndsWith("\\"))
        source += "/";
    if (!target.EndsWith("/") && !target.EndsWith("\\"))
        target += "/";

    if (!wxFileName::DirExists(source)) {
        wxLogError("%s does not exist!\r\nCan not copy directory", source);
        return false;
    }
    if (!wxFileName::DirExists(target) && !wxFileName::Mkdir(target, 0777, wxPATH_MKDIR_FULL)) {
        wxLogError("%s could not be created!", target);
        return false;
    }

    struct stat info;
    if (stat(Native(source).c_str(), &info) != 0) {
        wxLogError("%s does not exist!\r\nCan not copy directory", source);
        return false;
    }
    FolderId id{info.st_dev, info.st_ino};
    if (context.target == FolderId{0, 0}) {
        struct stat targetInfo;
        if (stat(Native(target).c_str(), &targetInfo) == 0)
            context.target = {targetInfo.st_dev, targetInfo.st_ino};
    }
    context.path.insert(id);

    std::vector<wxString> names;
    wxDir dir;
    bool opened;
    {
        wxLogNull quiet;
        opened = dir.Open(source);
    }
    if (!opened) {
        wxLogError("Can not read directory %s", source);
        context.path.erase(id);
        return false;
    }
    wxString name;
    for (bool more = dir.GetFirst(&name, wxEmptyString,
                                  wxDIR_FILES | wxDIR_DIRS | wxDIR_HIDDEN | wxDIR_NO_FOLLOW);
         more; more = dir.GetNext(&name))
        names.push_back(name);
    std::sort(names.begin(), names.end());

    bool ok = true;
    for (const wxString& entry : names) {
        if (!CopyEntry(source + entry, target + entry, context)) {
            ok = false;
            break;
        }
    }
    context.path.erase(id);
    return ok;
}

} // namespace

bool wxCopyDir(wxString source, wxString target)
{
    // An empty text would become "/" once a separator is appended.
    if (source.empty() || target.empty()) {
        wxLogError("Can not copy directory: the %s folder is not given",
                   source.empty() ? "source" : "target");
        return false;
    }
    CopyContext context;
    return CopyTree(source, target, context);
}
