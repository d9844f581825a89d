/*
 * Keeps one app's working folder, images and book list, and saves them to and loads them from an
 * App element of the app list. Every constructor runs InitializeResource, which ties the app to
 * the folder <work path>/<id> and copies the default config; images can only be imported after
 * that. Icon and startup images go through ImportImage, which reads a PNG once, copies its bytes
 * under a fixed name in that folder and writes a 128-pixel preview beside it. Books get ids from
 * nextBookID, which Load raises past every id it reads, and SaveServerList writes the URL books to
 * a separate XML file.
 */
#include "TWApp.h"

#include <wx/filefn.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/xml/xml.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cwchar>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "TWAppManager.h"
#include "TWAppName.h"
#include "TWAtomicSave.h"
#include "TWConfig.h"
#include "TWEBookLoader.h"
#include "TWEvent.h"
#include "TWImageHeader.h"
#include "TWInputFile.h"
#include "TWPath.h"
#include "TWUtils.h"
#include "TWXmlFile.h"

namespace {

// Side length in pixels of both previews. Images are forced to this square whatever their aspect
// ratio.
const int kPreviewSize = 128;

wxString DefaultIconFile()
{
    return TWConfig::GetResourcesPath() + "/DefaultAppIcon.png";
}

wxString DefaultStartupFile()
{
    return TWConfig::GetResourcesPath() + "/DefaultStartup.png";
}

// Images are decoded with wxImage only: this runs on the export thread too,
// where no bitmap may be made.
bool DecodePng(const std::string& bytes, wxImage& image)
{
    // If no PNG handler is registered, LoadFile could not decode, so this fails early.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        return false;
    uint32_t width = 0, height = 0;
    // Oversized images are refused from the header alone, before any pixels are decoded. When the
    // header cannot be read, LoadFile makes the decision instead.
    if (wxPngHeaderSize(bytes, width, height) && (width > kMaxImageSide || height > kMaxImageSide)) {
        wxLogMessage("TWApp image of %u x %u pixels refused: more than %u on a side", width, height,
                     kMaxImageSide);
        return false;
    }
    wxLogNull quiet; // a refused file is reported by the caller's own line
    wxMemoryInputStream in(bytes.data(), bytes.size());
    return image.LoadFile(in, wxBITMAP_TYPE_PNG) && image.IsOk();
}

bool LoadPngFile(const wxString& path, wxImage& image)
{
    std::string bytes;
    // Checks run in order: the file exists, it is read within kMaxImageFileSize, and it decodes.
    // The first failure returns false.
    return wxFileExists(path) && wxReadFileBytes(path, bytes, kMaxImageFileSize) && DecodePng(bytes, image);
}

bool SavePreview(const wxImage& source, const wxString& path)
{
    // Nearest-neighbour scaling with no aspect correction, so a 300x200 image is stretched to
    // 128x128.
    wxImage preview = source.Scale(kPreviewSize, kPreviewSize, wxIMAGE_QUALITY_NEAREST);
    wxMemoryOutputStream out;
    {
        wxLogNull quiet;
        if (!preview.SaveFile(out, wxBITMAP_TYPE_PNG))
            return false;
    }
    // The encoded PNG is copied out of the memory stream so that the whole file is replaced
    // atomically.
    std::string bytes(out.GetSize(), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    return wxSaveFileAtomically(path, bytes);
}

// The texts each image kind logs, so that both imports share one road.
struct ImportKind
{
    // The adding and copying texts are formats taking one path; copyFailed takes the source path
    // and then the target path.
    const char* missing;
    const char* adding;
    const char* notPng;
    // Fixed name in the app folder, so each import overwrites the previous image of the same kind.
    const char* fileName;
    const char* copying;
    const char* copyFailed;
    const char* previewName;
    const char* savingPreview;
};

const ImportKind kIcon = {
    "TWApp add icon failed",  "TWApp add icon %s",          "TWApp icon is not image",
    "appIcon.png",            "TWApp copy icon to %s",      "TWApp copy icon error, %s, %s",
    "appIconPreview.png",     "TWApp save preview %s",
};

const ImportKind kStartup = {
    "TWApp add startup image failed",  "TWApp add startup image %s",
    "TWApp startup image is not png image", "appStartup.png",
    "TWApp copy startup image to %s",  "TWApp copy startup image error, %s, %s",
    "appStartupPreview.png",           "TWApp save startup preview %s",
};

// A null path logs and returns false. why is set only when the read fails; failures in decoding,
// copying or writing the preview leave it untouched.
bool ImportImage(const ImportKind& kind, const wxString& folder, const wchar_t* path,
                 wxString* why)
{
    if (!path) {
        wxLogMessage("%s", kind.missing);
        return false;
    }
    const wxString source(path);
    wxLogMessage(kind.adding, source);

    // One read: the bytes checked are the bytes copied.  What was opened
    // is judged, not a look at the name first: the read says why a FIFO,
    // a device, a folder or a link to nothing is refused.
    std::string bytes;
    wxString reason;
    if (!wxReadFileBytes(source, bytes, kMaxImageFileSize, &reason)) {
        wxLogMessage("%s: %s", kind.missing, reason);
        if (why)
            *why = reason;
        return false;
    }
    wxImage image;
    if (!DecodePng(bytes, image)) {
        wxLogMessage("%s", kind.notPng);
        return false;
    }
    const wxString target = folder + "/" + kind.fileName;
    wxLogMessage(kind.copying, target);
    // The saved bytes are the original file's, not a re-encoding of the decoded image. If the
    // preview then fails, this copy stays in place but the call still returns false.
    if (!wxSaveFileAtomically(target, bytes)) {
        wxLogMessage(kind.copyFailed, source, target);
        return false;
    }
    const wxString preview = folder + "/" + kind.previewName;
    wxLogMessage(kind.savingPreview, preview);
    if (!SavePreview(image, preview)) {
        wxLogMessage("TWApp save preview failed");
        return false;
    }
    return true;
}

// "True" or "False": the App element's own spelling of its flags.
wxString AppFlag(bool value)
{
    return value ? "True" : "False";
}

// Only the exact text "True" reads as true, so "true" or "1" read as false. An absent attribute
// gives whenAbsent.
bool ReadAppFlag(const wxXmlNode* node, const wchar_t* name, bool whenAbsent)
{
    const wxString* value = wxXmlFindAttribute(node, name);
    return value ? *value == L"True" : whenAbsent;
}

// The leading decimal number of a text (blanks and a sign allowed), 0 when
// it does not begin with one.
int LeadingNumber(const wxString& text)
{
    // wcstol skips leading blanks and stops at the first non-digit, so "12abc" gives 12 and "abc"
    // gives 0. The clamp keeps huge values within int, so "99999999999" becomes INT_MAX on a
    // 64-bit long.
    long value = std::wcstol(text.wc_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

} // namespace

TWApp::TWApp()
{
    // The new id comes from the manager, and InitializeResource must run before the images because
    // their import writes into the folder it names.
    id = TWAppManager::Get()->GetNewAppID();
    InitializeResource();
    SetAppIcon(DefaultIconFile().wc_str());
    SetStartupImage(DefaultStartupFile().wc_str());
    // The same product ids that Load uses when the attributes are absent.
    subscribeIAPYear = wxS("subscribe_year");
    subscribeIAPHalfYearly = wxS("subscribe_halfyearly");
    subscribeIAPQuarter = wxS("subscribe_quarter");
}

// No default images are imported here: Load supplies the names, and GetAppIconFullPath and
// GetAppStartupImageFullPath import a default later if a name is still empty.
TWApp::TWApp(long appID)
{
    id = appID;
    InitializeResource();
}

TWApp::TWApp(long appID, const TWAppConfig& defaults, const wxString& workPath)
{
    id = appID;
    InitializeResource(defaults, workPath);
}

void TWApp::InitializeResource()
{
    std::unique_ptr<TWAppConfig> defaults(TWAppConfig::LoadDefault());
    InitializeResource(*defaults, TWConfig::GetWorkPath());
}

void TWApp::InitializeResource(const TWAppConfig& defaults, const wxString& workPath)
{
    // Example: work path /w and id 42 give /w/42.
    appFolder = workPath + wxS("/") + std::to_wstring(id);
    // Asked of the system directly: an app list of a thousand apps asks it
    // a thousand times at start, and the toolkit's check costs more than
    // the call.
    std::error_code error;
    // The error_code overload does not throw. On any error is_directory returns false, so creating
    // the folder with its parents is attempted.
    if (!std::filesystem::is_directory(std::filesystem::path(appFolder.utf8_string()), error))
        wxFileName::Mkdir(appFolder, 0777, wxPATH_MKDIR_FULL);
    config = defaults;
    // Code-signing results never carry over from the defaults or from an earlier run.
    testCodesignPassed = false;
    appStoreCodesignPassed = false;
}

bool TWApp::SetAppIcon(const wchar_t* path, wxString* why)
{
    // appIcon changes only after a successful import, and the event follows, so listeners see the
    // new file.
    if (!ImportImage(kIcon, appFolder, path, why))
        return false;
    appIcon = kIcon.fileName;
    TWEvent::Get()->ProcessEvent(EVENT_APP_ICON_CHANGED, this);
    return true;
}

bool TWApp::SetStartupImage(const wchar_t* path, wxString* why)
{
    if (!ImportImage(kStartup, appFolder, path, why))
        return false;
    startupImage = kStartup.fileName;
    // The chosen source path is remembered, except when it is the default file: then it is
    // cleared, so the saved list names no source.
    sourceStartupImage = path;
    if (sourceStartupImage == DefaultStartupFile())
        sourceStartupImage.clear();
    return true;
}

wxImage TWApp::LoadPreview(const wxString& file, const wxString& fallback) const
{
    wxImage image;
    // The app's own preview comes first. The resource fallback is full size, so it is scaled here.
    // If both fail, an invalid image is returned.
    if (LoadPngFile(appFolder + "/" + file, image))
        return image;
    if (LoadPngFile(fallback, image))
        return image.Scale(kPreviewSize, kPreviewSize, wxIMAGE_QUALITY_NEAREST);
    return wxImage();
}

wxImage TWApp::GetAppIconPreviewImage() const
{
    return LoadPreview(kIcon.previewName, DefaultIconFile());
}

wxImage TWApp::GetStartupPreviewImage() const
{
    return LoadPreview(kStartup.previewName, DefaultStartupFile());
}

wxBitmap TWApp::GetAppIconPreview() const
{
    wxImage image = GetAppIconPreviewImage();
    // Only these Bitmap forms create a bitmap; the Image forms stay with wxImage. An invalid image
    // gives an empty bitmap.
    return image.IsOk() ? wxBitmap(image) : wxBitmap();
}

wxBitmap TWApp::GetStartupPreview() const
{
    wxImage image = GetStartupPreviewImage();
    return image.IsOk() ? wxBitmap(image) : wxBitmap();
}

wxString TWApp::GetAppIconFullPath()
{
    // An empty name, as from a loaded list that names no icon, imports the default now, which also
    // fires the icon event. If that fails too, an empty string is returned.
    if (appIcon.empty())
        SetAppIcon(DefaultIconFile().wc_str());
    return appIcon.empty() ? wxString() : appFolder + "/" + appIcon;
}

wxString TWApp::GetAppStartupImageFullPath()
{
    if (startupImage.empty())
        SetStartupImage(DefaultStartupFile().wc_str());
    return startupImage.empty() ? wxString() : appFolder + "/" + startupImage;
}

bool TWApp::AddBook(const wchar_t* folder, wxString* why, wxString* notice)
{
    const wxString path = folder ? wxString(folder) : wxString();
    TWEBookLoader loader;
    // On failure why gets the loader's own problem text and the list is unchanged.
    if (!loader.Load(path)) {
        wxLogMessage("AddBook Error, Can't load book %s", path);
        if (why)
            *why = loader.problem;
        return false;
    }
    TWBookInfo book;
    book.title = loader.title;
    book.path = path;
    book.isURL = false;
    // Post-increment: the book takes the current counter value and the counter moves past it.
    book.id = static_cast<int>(nextBookID++);
    books.push_back(book);
    // The Android notice is worked out only when the caller asks for it.
    if (notice)
        *notice = AndroidBookNotice(path, loader.reach);
    return true;
}

wxString TWApp::AndroidBookNotice(const wxString& path, const TWBookReach& reach) const
{
    // Empty unless Android export is on and the book's reach outgrows what Android accepts. The
    // message key depends on whether a file was the most-reached item.
    if (!config.enableAndroidExport || !reach.Outgrows())
        return wxString();
    return TWBookOutgrowsText(wxGetTranslation(reach.mostReachedIsFile ? "AppBook_AndroidWillRefuseFile"
                                                                       : "AppBook_AndroidWillRefuse"),
                              path, reach);
}

bool TWApp::AddBook(TWBookInfo* book)
{
    // A null book is ignored; the call returns true either way.
    if (book)
        books.push_back(*book);
    return true;
}

void TWApp::RemoveBook(TWBookInfo* book)
{
    if (!book)
        return;
    // Matched by id; only the first match is erased.
    auto it = std::find_if(books.begin(), books.end(),
                           [&](const TWBookInfo& b) { return b.id == book->id; });
    if (it == books.end())
        return;
    wxLogMessage("Remove book: %d, %s", it->id, it->path);
    books.erase(it);
}

void TWApp::RemoveBook(const wchar_t* folder)
{
    const wxString path = folder ? wxString(folder) : wxString();
    // Compares the stored path text exactly, unlike FoundEBook, which compares places. Only the
    // first match goes.
    auto it = std::find_if(books.begin(), books.end(),
                           [&](const TWBookInfo& b) { return b.path == path; });
    if (it != books.end())
        books.erase(it);
}

void TWApp::RemoveBook(int index)
{
    // An out-of-range index does nothing.
    if (index >= 0 && static_cast<size_t>(index) < books.size())
        books.erase(books.begin() + index);
}

void TWApp::ClearAllBooks()
{
    books.clear();
}

void TWApp::SwapBook(int first, int second)
{
    const int count = static_cast<int>(books.size());
    // Any out-of-range index makes the call do nothing.
    if (first < 0 || second < 0 || first >= count || second >= count)
        return;
    std::swap(books[first], books[second]);
}

bool TWApp::FoundEBook(const wchar_t* folder) const
{
    // A book is found by the place its path names, not by the text: the
    // stored path may have come through a link or with a trailing
    // separator (the folder chooser, an older version), and the one looked
    // for is the command line's, made the real path.
    const wxString path = folder ? wxString(folder) : wxString();
    return std::any_of(books.begin(), books.end(),
                       [&](const TWBookInfo& b) { return TWSamePlace(b.path, path); });
}

bool TWApp::HasUsableFileName(wxString* why) const
{
    return TWIsSafeAppName(name, why);
}

wxFileName TWApp::PackagePath(const wxString& folder, const wxString& extension) const
{
    wxString why;
    if (!HasUsableFileName(&why)) {
        wxLogError("No package path for app %ld: %s", id, why);
        return wxFileName();
    }
    // Example: output path /out, name Reader, folder Android and extension apk give
    // /out/Reader/Android/Reader.apk. An unusable name gives an empty wxFileName after logging.
    return wxFileName(wxString::Format("%s/%s/%s/%s.%s", config.outputPath, name, folder, name,
                                       extension));
}

wxFileName TWApp::GetIOSTestFile() const
{
    return PackagePath("IOSTest", "ipa");
}

wxFileName TWApp::GetAppStoreFile() const
{
    return PackagePath("AppStore", "ipa");
}

wxFileName TWApp::GetAndroidFile() const
{
    return PackagePath("Android", "apk");
}

wxString TWApp::GetTempFile(const wxString& folder, const wxString& extension) const
{
    wxString why;
    if (!HasUsableFileName(&why)) {
        wxLogError("No temporary file for app %ld: %s", id, why);
        return wxString();
    }
    if (folder.empty())
        return wxString();
    // No dot is inserted, so extension must carry its own. For example, folder /tmp and ".apk"
    // give /tmp/Reader.apk. The name check runs first, so an unusable name logs even when folder
    // is empty.
    return folder + "/" + name + extension;
}

void TWApp::SetPublished(bool published)
{
    isPublished = published;
    // Every change is written through the manager at once.
    TWAppManager::Get()->Save();
}

void TWApp::SetUploaded(bool uploaded)
{
    isUploaded = uploaded;
    TWAppManager::Get()->Save();
}

bool TWApp::Save(wxXmlNode* element) const
{
    // Attribute names are the saved format and must match those read in Load.
    element->AddAttribute("Name", name);
    element->AddAttribute("AppIcon", appIcon);
    element->AddAttribute("StartupImage", startupImage);
    element->AddAttribute("Copyright", copyright);
    element->AddAttribute("SourceStartupImage", sourceStartupImage);
    element->AddAttribute("ServerURL", serverURL);
    element->AddAttribute("SubscribeQuarter", AppFlag(subscribeQuarter));
    element->AddAttribute("SubscribeHalfYearly", AppFlag(subscribeHalfYearly));
    element->AddAttribute("SubscribeYear", AppFlag(subscribeYear));
    element->AddAttribute("IsPublished", AppFlag(isPublished));
    element->AddAttribute("IsUploaded", AppFlag(isUploaded));
    element->AddAttribute("SubscribeIAP_Year", subscribeIAPYear);
    element->AddAttribute("SubscribeIAP_HalfYearly", subscribeIAPHalfYearly);
    element->AddAttribute("SubscribeIAP_Quarter", subscribeIAPQuarter);

    wxXmlNode* bookList = TWXmlAppender(element).AppendElement("Books");
    TWXmlAppender append(bookList);
    for (const TWBookInfo& book : books) {
        wxXmlNode* node = append.AppendElement("Book");
        node->AddAttribute("ID", wxString::Format("%d", book.id));
        node->AddAttribute("IAPItem", book.iapItem);
        node->AddAttribute("Title", book.title);
        node->AddAttribute("Path", book.path);
        // Book flags use lowercase "true"/"false", unlike the app's own "True"/"False"; Load
        // checks each spelling where it belongs.
        node->AddAttribute("isURL", book.isURL ? "true" : "false");
        node->AddAttribute("URL", book.url);
        node->AddAttribute("publishDate", book.publishDate);
    }
    // The result depends only on config.Save. The Books element is already appended by then.
    return config.Save(element);
}

bool TWApp::Load(wxXmlNode* element)
{
    wxLogMessage(wxS("App load from node "));

    // Only Name has a default; every other missing text attribute is left empty.
    wxXmlReadAttribute(element, L"Name", name, L"New App");
    // An app list of an older version, or one written by hand, may name no
    // image: the app then gets the default when one is needed.
    wxXmlReadAttribute(element, L"AppIcon", appIcon);
    wxXmlReadAttribute(element, L"StartupImage", startupImage);
    wxXmlReadAttribute(element, L"SourceStartupImage", sourceStartupImage);
    wxXmlReadAttribute(element, L"Copyright", copyright);
    wxXmlReadAttribute(element, L"ServerURL", serverURL);
    subscribeQuarter = ReadAppFlag(element, L"SubscribeQuarter", false);
    subscribeHalfYearly = ReadAppFlag(element, L"SubscribeHalfYearly", false);
    subscribeYear = ReadAppFlag(element, L"SubscribeYear", false);
    // A list without IsPublished treats the app as published; the other flags default to false.
    isPublished = ReadAppFlag(element, L"IsPublished", true);
    isUploaded = ReadAppFlag(element, L"IsUploaded", false);
    wxXmlReadAttribute(element, L"SubscribeIAP_Year", subscribeIAPYear, L"subscribe_year");
    wxXmlReadAttribute(element, L"SubscribeIAP_HalfYearly", subscribeIAPHalfYearly,
                       L"subscribe_halfyearly");
    wxXmlReadAttribute(element, L"SubscribeIAP_Quarter", subscribeIAPQuarter, L"subscribe_quarter");
    wxLogMessage(wxS("App name: %s"), name);

    // Only Books and Config are read; other elements and non-element nodes are skipped.
    for (wxXmlNode* child = element->GetChildren(); child; child = child->GetNext()) {
        if (child->GetType() != wxXML_ELEMENT_NODE)
            continue;
        if (child->GetName() == wxS("Books")) {
            for (wxXmlNode* node = child->GetChildren(); node; node = node->GetNext()) {
                if (node->GetType() != wxXML_ELEMENT_NODE)
                    continue;
                TWBookInfo book;
                wxXmlReadAttribute(node, L"Title", book.title);
                wxXmlReadAttribute(node, L"Path", book.path);
                wxXmlReadAttribute(node, L"IAPItem", book.iapItem);
                const wxString* isURL = wxXmlFindAttribute(node, L"isURL");
                if (isURL && *isURL == L"true")
                    book.isURL = true;
                else if (book.title.empty()) {
                    TWEBookLoader loader;
                    if (loader.LoadTitle(book.path))
                        book.title = loader.title;
                }
                wxXmlReadAttribute(node, L"URL", book.url);
                wxXmlReadAttribute(node, L"publishDate", book.publishDate);
                // Entries with neither URL nor path are dropped before an id is assigned, so they
                // use up no id.
                if (book.url.empty() && book.path.empty()) {
                    wxLogMessage("App ebook path is empty");
                    continue;
                }
                wxString idText;
                wxXmlReadAttribute(node, L"ID", idText);
                if (idText.empty())
                    book.id = static_cast<int>(nextBookID++);
                else {
                    // The counter is raised past every id read. For example, with nextBookID at 1,
                    // IDs 3 and then 7 leave it at 8, so later additions never reuse them.
                    book.id = LeadingNumber(idText);
                    if (book.id >= nextBookID)
                        nextBookID = static_cast<long>(book.id) + 1;
                }
                books.push_back(book);
            }
        } else if (child->GetName() == wxS("Config")) {
            // A config error stops loading at once. Books read before it stay in the list.
            if (!config.Load(child)) {
                wxLogMessage("App Load config error");
                return false;
            }
        }
    }
    return true;
}

bool TWApp::SaveServerList(const wxString& path, const wxString& updateURL) const
{
    wxXmlDocument doc;
    doc.SetFileEncoding("UTF-8");
    // SetRoot hands ownership of the root to the document.
    wxXmlNode* root = new wxXmlNode(wxXML_ELEMENT_NODE, "books");
    doc.SetRoot(root);
    TWXmlAppender append(root);
    for (const TWBookInfo& book : books) {
        if (book.url.empty())
            continue;
        wxXmlNode* node = append.AppendElement("book");
        node->AddAttribute("ID", wxString::Format("%d", book.id));
        node->AddAttribute("name", book.title);
        node->AddAttribute("IAPItemID", book.iapItem);
        node->AddAttribute("url", book.url);
        node->AddAttribute("publishDate", book.publishDate);
    }
    append.AppendElement("copyright")->AddAttribute("value", copyright);
    append.AppendElement("updateURL")->AddAttribute("value", updateURL);
    return wxSaveXmlAtomically(doc, path, 2);
}
