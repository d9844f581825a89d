// The book step of the iOS exporter: everything of the app document that the
// viewer reads from its bundle (the app icon, the books with their index and
// subscription list, the bundle icons, the fitted launch images).
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/xml/xml.h>

#include "TWApp.h"
#include "TWConfig.h"
#include "TWEBookLoader.h"
#include "TWAtomicSave.h"
#include "TWXmlFile.h"
#include "TWImageFile.h"
#include "TWIOSAppExport.h"
#include "TWURLImage.h"

namespace {

// The viewer reads the attributes by name, but the files are compared in
// tests and by people: the written order is the listed order.
void SetAttributes(wxXmlNode* node, std::initializer_list<std::pair<const char*, wxString>> attrs)
{
    // Each new attribute is linked after the previous one, and the first becomes the node's list,
    // so the written order follows the initializer list.
    wxXmlAttribute* last = nullptr;
    for (const auto& a : attrs) {
        wxXmlAttribute* attr = new wxXmlAttribute(a.first, a.second);
        if (last)
            last->SetNext(attr);
        else
            node->SetAttributes(attr);
        last = attr;
    }
}

bool CopyFileReplacing(const wxString& source, const wxString& target)
{
    return wxCopyFileAtomically(source, target);
}

} // namespace

bool TWIOSAppExport::CopyEBook()
{
    wxLogMessage("IOSExport update ebook");

    // The index is only built in memory during the loop and is saved after every book has been
    // copied, so any failure before that returns without writing BookIndex.xml.
    wxXmlDocument index;
    wxXmlNode* booksRoot = new wxXmlNode(wxXML_ELEMENT_NODE, "books");
    index.SetRoot(booksRoot);
    TWXmlAppender books(booksRoot);
    SetAttributes(books.AppendElement("copyright"), {{"value", app->copyright}});

    const wxString iconFile = app->GetAppIconFullPath();
    // The app icon comes before any book: with no icon path, or a failed copy to app.png, nothing
    // else is exported. The same path is loaded again below for the bundle icons.
    if (iconFile.empty() || !CopyFileReplacing(iconFile, wxString::Format("%s/app.png", bundleDir)))
        return Fail("IOSExport copy book error", "Could not set eBook: Error Code: 1040");

    for (size_t i = 0; i < app->books.size(); ++i) {
        const TWBookInfo& book = app->books[i];
        // Book folders are numbered from 1 in list order: the first book goes to LocalBook/1, the
        // second to LocalBook/2.
        const int n = static_cast<int>(i) + 1;
        const wxString folder = wxString::Format("%s/LocalBook/%d", bundleDir, n);
        // For a URL book, the image TWURLImage gives for its url is copied as
        // content/medium/page1.jpg. The folder chain is made first so that the target's parent
        // exists.
        if (book.isURL) {
            const wxString source = TWURLImage::GetInstance()->GetImagePath(book.url).GetFullPath();
            const wxString target = folder + "/content/medium/page1.jpg";
            wxLogMessage("IOSExport copy url book from %s\n to %s", source, target);
            wxFileName::Mkdir(folder + "/content/medium", 0777, wxPATH_MKDIR_FULL);
            if (!CopyFileReplacing(source, target))
                return Fail("IOSExport copy book error", TWOnlineBookImageError(book, 1020));
        } else {
            wxLogMessage("IOSExport copy book from %s\n to %s", book.path, folder);
            wxString outsideLink;
            // The bundle keeps the copy's links.
            if (!TWCopyBook(book.path, folder, &outsideLink))
                return Fail("IOSExport copy book error", TWBookCopyError(book.path, outsideLink));
        }
        // The book element is appended only after its files are in place. url stays empty for a
        // local book, and every attribute is written even when its value is empty.
        SetAttributes(books.AppendElement("book"), {
                                                        {"ID", wxString::Format("%d", book.id)},
                                                        {"name", book.title},
                                                        {"IAPItemID", book.iapItem},
                                                        {"url", book.isURL ? book.url : wxString()},
                                                        {"publishDate", book.publishDate},
                                                    });
    }
    // updateURL is written only when a server URL is set, and after all books, so it is the last
    // child.
    if (!app->serverURL.empty())
        SetAttributes(books.AppendElement("updateURL"), {{"value", app->serverURL}});

    wxLogMessage("IOSExport make book index");
    const wxString indexPath = bundleDir + "/LocalBook/BookIndex.xml";
    if (!wxSaveXmlAtomically(index, indexPath, 2))
        return Fail(wxString::Format("IOSExport save book index error: %s", indexPath),
                    wxString::Format("Could not create eBook: %s. Error Code: 1021", indexPath));

    // Subscribe.xml is written only when at least one period is offered. Its items always follow
    // the order quarter, half-year, year, with one item per offered period.
    if (app->subscribeQuarter || app->subscribeHalfYearly || app->subscribeYear) {
        wxXmlDocument subscribe;
        wxXmlNode* subscribeRoot = new wxXmlNode(wxXML_ELEMENT_NODE, "Subscribe");
        subscribe.SetRoot(subscribeRoot);
        TWXmlAppender root(subscribeRoot);
        if (app->subscribeQuarter)
            SetAttributes(root.AppendElement("item"),
                          {{"IAPItem", app->subscribeIAPQuarter}, {"Duration", "Quarter"}});
        if (app->subscribeHalfYearly)
            SetAttributes(root.AppendElement("item"),
                          {{"IAPItem", app->subscribeIAPHalfYearly}, {"Duration", "Half"}});
        if (app->subscribeYear)
            SetAttributes(root.AppendElement("item"),
                          {{"IAPItem", app->subscribeIAPYear}, {"Duration", "Year"}});
        wxLogMessage("IOSExport make book subscribe info");
        const wxString path = bundleDir + "/LocalBook/Subscribe.xml";
        if (!wxSaveXmlAtomically(subscribe, path, 2))
            return Fail(wxString::Format("IOSExport save book subscribe error: %s", path),
                        "Could not create eBook. Error Code: 1022");
    }

    wxLogMessage("IOSExport set app icons");
    wxImage icon;
    // The load's result is not checked; IsOk decides instead, so an unreadable file and a bad
    // image both end in error 1023.
    wxLoadImageFile(icon, iconFile);
    if (!icon.IsOk())
        return Fail(wxString::Format("IOSExport app icon is bad %s", app->appIcon),
                    "Could not create eBook. Error Code: 1023");
    for (int i = 0; i < GetIconCount(); ++i) {
        const IconInfo* row = GetIconInfo(i);
        const wxString target = bundleDir + "/" + row->fileName;
        // Each icon row is scaled from the one source image straight to its width and height,
        // without keeping the aspect ratio.
        wxImage scaled = icon.Scale(row->width, row->height, wxIMAGE_QUALITY_NORMAL);
        if (!scaled.SaveFile(target, wxBITMAP_TYPE_PNG))
            return Fail(wxString::Format("IOSExport save app icon error %s", target),
                        "Could not create eBook. Error Code: 1024");
    }

    wxImage launch;
    const wxString launchFile = app->GetAppStartupImageFullPath();
    // An empty startup path skips the load and leaves launch invalid, so it fails with 1025 just
    // like an unreadable file.
    if (!launchFile.empty())
        wxLoadImageFile(launch, launchFile);
    if (!launch.IsOk())
        return Fail(wxString::Format("IOSExport app startup image is bad %s", app->startupImage),
                    "Could not create eBook. Error Code: 1025");
    for (int i = 0; i < GetStartupImageCount(); ++i) {
        const IconInfo* row = GetStartupImageInfo(i);
        const wxString target = bundleDir + "/" + row->fileName;
        // The fit mode comes from the global configuration, not from the app. A row with a zero or
        // negative side, or a canvas truncated to zero, gives an invalid image, which is reported
        // as 1026.
        wxImage fitted = TWFitLaunchImage(launch, row->width, row->height, TWConfig::Get()->launchMode);
        if (!fitted.IsOk() || !fitted.SaveFile(target, wxBITMAP_TYPE_PNG))
            return Fail(wxString::Format("IOSExport save app startup image error %s", target),
                        "Could not create eBook. Error Code: 1026");
    }
    // The result is true only when every step succeeded. Each failure returns through Fail at its
    // first error and leaves what was already written in the bundle.
    return true;
}
