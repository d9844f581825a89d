#include "TWURLImage.h"

#include "TWAddress.h"
#include "TWAtomicSave.h"
#include "TWKeepAside.h"
#include "TWPath.h"
#include "TWPaths.h"
#include "TWXmlFile.h"

#include <wx/dir.h>
#include <wx/log.h>
#include <wx/xml/xml.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace {

// "LastIndex" as the C library's atoi reads it (leading blanks and a sign,
// digits up to the first other character, 0 without digits), held to the
// range of the counter instead of overflowing.
int ParseIndex(const wxString& text)
{
    wxScopedCharBuffer utf8 = text.utf8_str();
    errno = 0;
    long value = strtol(utf8.data(), nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// The number an image name stands for, or -1 for a name that is no
// decimal number (such as "cover").
long NumberOf(const wxString& name)
{
    if (name.empty() || name.length() > 10)
        return -1;
    for (wxUniChar c : name) {
        if (c < '0' || c > '9')
            return -1;
    }
    long value = 0;
    name.ToLong(&value);
    return value;
}

} // namespace

TWURLImage* TWURLImage::GetInstance()
{
    // Made once, by whichever thread asks first.
    static TWURLImage* instance = new TWURLImage();
    return instance;
}

TWURLImage::TWURLImage()
{
    DoLoad();
}

void TWURLImage::Load()
{
    std::lock_guard<std::mutex> lock(mutex);
    DoLoad();
}

void TWURLImage::Save()
{
    std::lock_guard<std::mutex> lock(mutex);
    DoSave();
}

wxFileName TWURLImage::PathForIndex()
{
    return wxFileName(wxString::Format("%s/urlImage.xml", TWDocumentPath()));
}

wxFileName TWURLImage::PathForImage()
{
    return wxFileName::DirName(wxString::Format("%s/URLImages", TWDocumentPath()));
}

bool TWURLImage::IsPlainImageName(const wxString& name)
{
    if (name.empty())
        return false;
    for (wxUniChar c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '_' || c == '-';
        if (!plain)
            return false;
    }
    return true;
}

void TWURLImage::DoLoad()
{
    const wxString path = PathForIndex().GetFullPath();
    bool keptAside = false;
    if (!TWIsAbsent(path)) {
        wxXmlDocument doc;
        // Quiet, and too deep counts as unreadable; reported below, with
        // what became of the file.
        const bool parsed = wxLoadXmlBounded(doc, path) && doc.GetRoot();
        if (parsed)
            ReadIndex(*doc.GetRoot());
        else
            keptAside = SetAside(path);
    }
    // Whatever the index says, or when it is gone: a new number is never
    // that of an image already in the cache folder, which belongs to some
    // book (and the exporters would copy it into another book's app).
    RaiseAboveCachedFiles();
    // A file kept aside through a link left an empty one where it was: the
    // new index takes its place now, not an empty file that the next start
    // would keep aside again.
    if (keptAside)
        DoSave();
}

void TWURLImage::ReadIndex(const wxXmlNode& root)
{
    images.clear();
    wxString lastText = root.GetAttribute("LastIndex", wxEmptyString);
    wxLogMessage("Last index: %s", lastText);
    lastIndex = std::max(0, ParseIndex(lastText));

    for (wxXmlNode* list = root.GetChildren(); list; list = list->GetNext()) {
        if (list->GetType() != wxXML_ELEMENT_NODE || list->GetName() != "Images")
            continue;
        for (wxXmlNode* item = list->GetChildren(); item; item = item->GetNext()) {
            if (item->GetType() != wxXML_ELEMENT_NODE)
                continue;
            wxString url = item->GetAttribute("URL", wxEmptyString);
            wxString name = item->GetAttribute("Path", wxEmptyString);
            if (url.empty() || name.empty())
                continue;
            if (!IsPlainImageName(name)) {
                // A name such as "../x" would put the image outside its
                // folder; the address gets a new number instead.
                wxLogMessage("Ignoring image name %s of %s", name, TWMaskedAddress(url));
                continue;
            }
            images[url] = name;
        }
    }

    // Numbers are handed out from the counter alone; a counter below a
    // number in use would give two books one image file.
    for (const auto& entry : images)
        RaiseAbove(NumberOf(entry.second));
}

bool TWURLImage::SetAside(const wxString& path)
{
    // Which book has which image is lost with the index; the file is kept
    // for whoever wants to look, and the next save writes a new one.
    wxString aside = wxAsideName(path);
    wxString why;
    if (wxKeepAside(path, aside)) {
        wxLogError("The image index %s could not be read. It was kept as %s; new images are "
                   "numbered above those in the cache folder.",
                   path, aside);
        return true;
    }
    if (TWCanReplace(path, &why))
        wxLogError("The image index %s could not be read, nor moved aside to %s; it is "
                   "replaced at the next save.",
                   path, aside);
    else
        // A save would fail there too, and tell so.
        wxLogError("The image index %s could not be read (%s); it is left as it is, and the "
                   "index is not saved while it is there.",
                   path, why);
    return false;
}

void TWURLImage::RaiseAbove(long number)
{
    if (number >= lastIndex && number < INT_MAX)
        lastIndex = static_cast<int>(number + 1);
}

void TWURLImage::RaiseAboveCachedFiles()
{
    wxDir folder(PathForImage().GetPath());
    if (!folder.IsOpened())
        return;
    wxString name;
    for (bool more = folder.GetFirst(&name, wxEmptyString, wxDIR_FILES | wxDIR_HIDDEN); more;
         more = folder.GetNext(&name))
        RaiseAbove(NumberOf(name.BeforeFirst('.')));
}

void TWURLImage::DoSave()
{
    wxXmlDocument doc;
    auto* root = new wxXmlNode(wxXML_ELEMENT_NODE, "Tomewright");
    root->AddAttribute("LastIndex", wxString::Format("%d", lastIndex));
    doc.SetRoot(root);
    TWXmlAppender list(TWXmlAppender(root).AppendElement("Images"));

    // Sorted so that the file does not change order from save to save.
    std::vector<std::pair<wxString, wxString>> entries;
    for (const auto& entry : images)
        entries.emplace_back(entry.first, entry.second);
    std::sort(entries.begin(), entries.end());
    for (const auto& [url, name] : entries) {
        wxXmlNode* item = list.AppendElement("URL");
        item->AddAttribute("URL", url);
        item->AddAttribute("Path", name);
    }
    wxSaveXmlAtomically(doc, PathForIndex().GetFullPath(), 2);
}

wxFileName TWURLImage::GetImagePath(const wxString& url)
{
    std::lock_guard<std::mutex> lock(mutex);
    wxString folder = PathForImage().GetPath();
    wxString& name = images[url];
    if (!name.empty())
        return wxFileName(wxString::Format("%s/%s.jpg", folder, name));

    if (lastIndex == INT_MAX) {
        wxLogError("No image number is left for %s", TWMaskedAddress(url));
        images.erase(url);
        return wxFileName();
    }
    wxFileName path(wxString::Format("%s/%d.jpg", folder, lastIndex));
    name = wxString::Format("%d", lastIndex);
    if (!wxFileName::DirExists(folder))
        wxFileName::Mkdir(folder, 0777, wxPATH_MKDIR_FULL);
    ++lastIndex;
    DoSave();
    return path;
}
