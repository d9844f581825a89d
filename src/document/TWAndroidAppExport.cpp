/*
 * Builds the Android package of an app from a template package, in a fixed order. First it checks
 * the package name and how often links reach each local book's files, before any tool runs. It
 * then runs a table of steps in the run's work folder: extract the template, clear its signature
 * and books, fill the manifest, apktool.yml and strings.xml, copy books, icons, subscriptions and
 * the launch image into the assets, build, sign and align. Each step works on what the one before
 * it left in workDir or apkPath. Every failure goes through Fail, which logs a record and sets the
 * user's message unless a stop was requested.
 */
#include "TWAndroidAppExport.h"

#include "AndroidTools.h"
#include "TWAndroidRules.h"
#include "TWAndroidTemplateText.h"
#include "TWApp.h"
#include "TWAppManager.h"
#include "TWAtomicSave.h"
#include "TWConfig.h"
#include "TWEBookLoader.h"
#include "TWImageFile.h"
#include "TWRemoveTree.h"
#include "TWStop.h"
#include "TWURLImage.h"
#include "TWXmlFile.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/xml/xml.h>

#include <unistd.h>

namespace {

// Each row gives a path inside the extracted package and the pixel size the app icon is saved at
// there; UpdateEBook writes one PNG per row, and GetIconInfo hands the rows out by index.
const IconInfo AndroidIconTable[] = {
    {"res/drawable-hdpi/ic_launcher.png", 114, 114},
    {"res/drawable-ldpi/ic_launcher.png", 36, 36},
    {"res/drawable-xhdpi/ic_launcher.png", 114, 114},
    {"res/drawable-mdpi/ic_launcher.png", 114, 114},
};
// Derived from the array, so a new row changes GetIconCount and the bounds check in GetIconInfo
// with it: with four rows, indices 0 to 3 are valid.
constexpr int kIconCount = int(sizeof(AndroidIconTable) / sizeof(AndroidIconTable[0]));

// Texts of the template that UpdateManifest replaces; each must match the template exactly, or
// Replace finds nothing and the template's own value stays in the package without any error.
const char* const kManifestPlaceholder = "package=\"com.pagedeckxxxxxxxxxxxxxxxxxxxxx\"";
const char* const kVersionNamePlaceholder = "versionName: 1.1.9";
const char* const kVersionCodePlaceholder = "versionCode: '4'";
const char* const kAppNamePlaceholder = "PageDeck";

// Gives target the content of source.  Inside the temporary folder, where
// neither file changes again, a second name for the same file does the work
// of a copy of the whole package; a copy is the fallback.
bool LinkOrCopy(const wxString& source, const wxString& target)
{
    // The link goes to a side name first, so a failed link or rename leaves target untouched; a
    // leftover side name from an earlier attempt is removed, because link refuses a name that
    // exists.
    const wxString fresh = target + ".new";
    if (wxFileName::Exists(fresh))
        wxRemoveFile(fresh);
    // A hard link works only within one file system where links are allowed; any nonzero result
    // falls through to the copy.
    if (::link(source.fn_str(), fresh.fn_str()) == 0) {
        // The rename overwrites an existing target; if it fails, the side name is removed before
        // the copy is tried.
        if (wxRenameFile(fresh, target, true))
            return true;
        if (wxFileName::Exists(fresh))
            wxRemoveFile(fresh);
    }
    return wxCopyFileAtomically(source, target);
}

// Always returns false, so that a caller can end with return Fail(...); record goes to the log,
// text to the app as the export error the user sees.
bool Fail(TWApp* app, const wxString& record, const wxString& text)
{
    // A step that a stop cut short (a copy ends at the stop, a tool is
    // ended) did not fail: the run was abandoned, which the export thread
    // logs, and nobody is told of a failure.
    if (TWStopRequested())
        return false;
    wxLogError("%s", record);
    app->SetExportError(text);
    return false;
}

// A package holds no links: its build tool stores a folder's files again
// for every path that reaches it, so a book whose folders link to each
// other would fill the disk.
bool RefuseOutgrowing(TWApp* app, const TWBookInfo& book, const TWBookReach& reach)
{
    // The braces are filled by TWBookOutgrowsText from the book's path and its reach;
    // RefuseOutgrowing picks this folder form or the file form below by reach.mostReachedIsFile.
    static const char folderForm[] =
        "The eBook {book} cannot go into an Android app: links in it reach its folder {folder} "
        "by {paths} paths, and an Android package holds no links, so it would hold each "
        "folder's files once for each path that reaches it: {files} files ({size}) where the "
        "book holds {bookFiles} ({bookSize}). Remove links to folders from the book until each "
        "of its folders is reached by one or two paths, or switch Android off for this app. "
        "Error Code: 2022";
    static const char fileForm[] =
        "The eBook {book} cannot go into an Android app: its file {file} is reached by {paths} "
        "paths (links to it, or other names of the same file), and an Android package holds no "
        "links, so it would hold the file once for each path that reaches it: {files} files "
        "({size}) where the book holds {bookFiles} ({bookSize}). Remove links to the file, and "
        "other names of it, from the book until each of its files is reached by one or two "
        "paths, or switch Android off for this app. Error Code: 2022";
    // The log names the most reached path and the number of ways; ways is cast so it matches %llu
    // whatever its own type.
    return Fail(app,
                wxString::Format("AndroidExport book outgrows the package: %s reaches %s by %llu paths",
                                 book.path, reach.mostReached,
                                 static_cast<unsigned long long>(reach.ways)),
                TWBookOutgrowsText(reach.mostReachedIsFile ? fileForm : folderForm, book.path, reach));
}

// Appends one element under parent and adds the attributes in the order listed.
void AddElement(TWXmlAppender& parent, const wxString& name,
                std::initializer_list<std::pair<const char*, wxString>> attributes)
{
    wxXmlNode* node = parent.AppendElement(name);
    for (const auto& attribute : attributes)
        node->AddAttribute(attribute.first, attribute.second);
}

} // namespace

TWAndroidAppExport::TWAndroidAppExport(TWApp* app, TWAppExportHandler* handler)
    : TWAppExport(app, handler)
{
    // Eight progress steps: the seven of the step table and the check step that follows it; zero
    // when there is no app or Android export is off.
    maxStep = app && app->config.enableAndroidExport ? 8 : 0;
}

int TWAndroidAppExport::GetIconCount()
{
    return kIconCount;
}

const IconInfo* TWAndroidAppExport::GetIconInfo(int index)
{
    if (index < 0 || index >= kIconCount)
        return nullptr;
    return &AndroidIconTable[index];
}

bool TWAndroidAppExport::DoExport()
{
    // Android switched off is no failure: the run succeeds with nothing built.
    if (!app->config.enableAndroidExport) {
        wxLogMessage("AndroidExport is diable");
        return true;
    }

    // An app.xml edited by hand, or an app made before the Android page
    // checked the rule, may hold a package name Android refuses to install.
    wxString why;
    // why holds the rule's reason, which comes before the program's own words in the message.
    if (!TWIsAndroidPackageName(app->config.androidInfo.bundleID, &why))
        return Fail(app,
                    wxString::Format("AndroidExport package name refused: %s",
                                     app->config.androidInfo.bundleID),
                    why + "\nFail to create your Android app. Error Code: 2011");

    // Before any tool runs: a book the package could not hold stops the
    // export while nothing has been built.
    for (const TWBookInfo& book : app->books) {
        // An online book is one image, copied in UpdateEBook, with no folders to measure.
        if (book.isURL)
            continue;
        TWBookReach reach;
        wxString outsideLink;
        // The measure fails when a link leads out of the book; outsideLink then names it for the
        // message.
        if (!TWMeasureBook(book.path, reach, &outsideLink))
            return Fail(app, "AndroidExport copy book error", TWBookCopyError(book.path, outsideLink));
        if (reach.Outgrows())
            return RefuseOutgrowing(app, book, reach);
    }

    // Starts this run's step count from zero before the first ReportStep.
    step = 0;
    // Every work file lies below the run's own folder, never below the
    // file system's root for want of a temporary folder.
    wxString noTemp;
    // An empty result means no work folder could be had, and noTemp then holds the reason shown to
    // the user.
    const wxString work = TakeWorkFolder(noTemp);
    if (work.empty())
        return Fail(app, "AndroidExport has no temporary folder", noTemp);
    // The extracted template lies in android/app and the built package is android/android.apk; the
    // named copy and ZipAlign's files go beside the package.
    const wxString temp = work + "/android";
    workDir = temp + "/app";
    apkPath = temp + "/android.apk";
    wxLogMessage("AndroidExport begin at: %s", workDir);

    // Pairs a progress label with a member function; the seven steps share four labels, so the
    // user sees fewer names than steps.
    struct Step
    {
        const char* label;
        bool (TWAndroidAppExport::*work)();
    };
    static const Step steps[] = {
        {"AndroidExport_PrepareTemplate", &TWAndroidAppExport::PrepareTemplate},
        {"AndroidExport_PrepareTemplate", &TWAndroidAppExport::CleanTemplate},
        {"AndroidExport_SaveTemplate", &TWAndroidAppExport::UpdateManifest},
        {"AndroidExport_SaveTemplate", &TWAndroidAppExport::UpdateEBook},
        {"AndroidExport_CreateAPK", &TWAndroidAppExport::MakeApk},
        {"AndroidExport_Codesign", &TWAndroidAppExport::CodeSign},
        {"AndroidExport_Codesign", &TWAndroidAppExport::ZipAlign},
    };
    // The order is required, since each step reads what the one before wrote. A failed step has
    // already reported through Fail; a stop between steps ends the run with false and no message.
    for (const Step& s : steps) {
        ReportStep(s.label);
        if (!(this->*s.work)())
            return false;
        if (StopRequested())
            return false;
    }

    // The eighth counted step; after it only a stop is checked before the copies.
    ReportStep("AndroidExport_CheckTemplate");
    if (StopRequested())
        return false;

    // A copy named after the app beside the work files.
    const wxString named = wxFileName(apkPath).GetPath() + "/" + app->GetName() + ".apk";
    // why is filled when the app's name cannot be a file name; both that and a failed copy give
    // the same message.
    if (!app->HasUsableFileName(&why) || !LinkOrCopy(apkPath, named))
        return Fail(app, "AndroidExport fail to copy apk", "Fail to copy apk");
    // The output copy takes apkPath, not the copy named after the app.
    return CopyOutput();
}

bool TWAndroidAppExport::PrepareTemplate()
{
    wxLogMessage("AndroidExport prepare template");
    const wxString templateApk = TWConfig::GetResourcesPath() + "/PageDeck.apk";
    if (!wxFileName::FileExists(templateApk))
        return Fail(app, wxString::Format("AndroidExport apk file is not found, %s", templateApk),
                    "Could not prepare Android app resource. Error Code: 2000");

    // The previous run's tree goes first, so its files never enter this package; a tree that
    // cannot be removed stops the export.
    if (!wxRemoveTree(workDir))
        return Fail(app, wxString::Format("AndroidExport can't clear template path, %s", workDir),
                    "Could not prepare Android app resource. Error Code: 2001");

    if (!Android_ExtractApp(templateApk, workDir))
        return Fail(app, "AndroidExport can't extract template",
                    "Could not prepare Android app resource. Error Code: 2002");
    return true;
}

bool TWAndroidAppExport::CleanTemplate()
{
    wxLogMessage("AndroidExport clean template");
    // META-INF holds the template's signature, which no longer fits once files change, and
    // LocalBook holds the template's books, replaced by UpdateEBook; results are ignored, so an
    // absent folder is no failure.
    wxRemoveTree(workDir + "/META-INF");
    wxRemoveTree(workDir + "/assets/LocalBook");
    return true;
}

bool TWAndroidAppExport::UpdateManifest()
{
    wxLogMessage("AndroidExport update manifest");
    AndroidManifestInfo& android = app->config.androidInfo;
    const IOSAppInfo& ios = app->config.iosInfo;

    // The raised code is saved at once, before any file is written.
    ++android.versionCode;
    TWAppManager::Get()->Save();
    // The Android version and name follow the iOS info: majorVersion is the iOS bundle version,
    // versionString the iOS version string.
    android.majorVersion = ios.bundleVersion;
    android.versionString = ios.versionString;
    android.appName = app->GetName();

    using namespace TWAndroidTemplateText;
    wxString text;

    const wxString manifest = workDir + "/AndroidManifest.xml";
    if (!ReadTextFile(manifest, JoinForm::FirstTwoLinesJoined, text))
        return Fail(app, "AndroidExport fail to open AndroidManifest.xml",
                    "Fail to create your Android app. Error Code: 2010");
    // The package name is escaped for an XML attribute, so a quote in it cannot end the attribute.
    text.Replace(kManifestPlaceholder,
                 wxString::Format("package=\"%s\"", EscapeXmlAttribute(android.bundleID)));
    if (!WriteTextFile(manifest, text))
        return Fail(app, "AndroidExport write manifest error",
                    "Fail to create your Android app. Error Code: 2011");

    const wxString metadata = workDir + "/apktool.yml";
    if (!ReadTextFile(metadata, JoinForm::EveryLine, text))
        return Fail(app, "AndroidExport fail to open apktool.yml",
                    "Fail to create your Android app. Error Code: 2050");
    ++android.versionCode;
    TWAppManager::Get()->Save();
    // The name joins the major version and the version string: majorVersion 3 and versionString
    // 2.1 give versionName: '3.2.1'.
    text.Replace(kVersionNamePlaceholder,
                 wxString::Format("versionName: '%d.%s'", android.majorVersion,
                                  EscapeYamlQuoted(android.versionString)));
    text.Replace(kVersionCodePlaceholder, wxString::Format("versionCode: '%d'", android.versionCode));
    if (!WriteTextFile(metadata, text))
        return Fail(app, "AndroidExport write manifest error",
                    "Fail to create your Android app. Error Code: 2011");

    const wxString strings = workDir + "/res/values/strings.xml";
    if (!ReadTextFile(strings, JoinForm::FirstTwoLinesJoined, text))
        return Fail(app, "AndroidExport fail to open strings.xml",
                    "Fail to create your Android app. Error Code: 2012");
    // The label is the name as typed: a string that is the placeholder
    // alone is no format, and quoting keeps its blanks.
    const wxString name = QuoteAndroidString(app->GetName());
    // The first Replace acts only where the placeholder is the whole content of an element, adding
    // the attribute before its closing bracket; the second fills any other place the placeholder
    // appears.
    text.Replace(wxString(">") + kAppNamePlaceholder + "</string>",
                 " formatted=\"false\">" + name + "</string>");
    text.Replace(kAppNamePlaceholder, name);
    if (!WriteTextFile(strings, text))
        return Fail(app, "AndroidExport write strings error",
                    "Fail to create your Android app. Error Code: 2013");
    return true;
}

bool TWAndroidAppExport::UpdateEBook()
{
    wxLogMessage("AndroidExport update ebook");

    wxXmlDocument index;
    // The document takes the root; the appender adds each element under it.
    wxXmlNode* booksRoot = new wxXmlNode(wxXML_ELEMENT_NODE, "books");
    index.SetRoot(booksRoot);
    TWXmlAppender books(booksRoot);
    AddElement(books, "copyright", {{"value", app->copyright}});
    if (!app->serverURL.empty())
        AddElement(books, "updateURL", {{"value", app->serverURL}});

    const wxString icon = app->GetAppIconFullPath();
    // The icon is copied into the assets and later scaled for the launcher icons; an empty path is
    // a failure.
    if (icon.empty() || !wxCopyFileAtomically(icon, workDir + "/assets/app.png"))
        return Fail(app, "AndroidExport copy book error", "Could not set eBook: Error Code: 2040");

    for (size_t i = 0; i < app->books.size(); ++i) {
        const TWBookInfo& book = app->books[i];
        // Book folders are numbered from 1 in the app's order, and the book elements follow the
        // same order, so the third element and LocalBook/3 are the same book.
        const wxString folder = wxString::Format("%s/assets/LocalBook/%d", workDir, int(i + 1));
        wxLogMessage("AndroidExport copy book from %s\n to %s", book.path, folder);
        if (book.isURL) {
            // Only the cached image of an online book goes in, as page1.jpg under content/medium.
            const wxString source = TWURLImage::GetInstance()->GetImagePath(book.url).GetFullPath();
            const wxString target = folder + "/content/medium/page1.jpg";
            wxLogMessage("AndroidExport copy online book image %s to %s", source, target);
            wxFileName::Mkdir(folder + "/content/medium", 0777, wxPATH_MKDIR_FULL);
            if (!wxCopyFileAtomically(source, target))
                return Fail(app, "AndroidExport copy book error", TWOnlineBookImageError(book, 2020));
        } else {
            wxString outsideLink;
            TWBookReach reach;
            // The copy's reach is measured again, as the comment below says.
            if (!TWCopyBook(book.path, folder, &outsideLink, &reach))
                return Fail(app, "AndroidExport copy book error",
                            TWBookCopyError(book.path, outsideLink));
            // The copy is what the build tool reads, and the book may have
            // changed since it was measured.
            if (reach.Outgrows())
                return RefuseOutgrowing(app, book, reach);
        }
        AddElement(books, "book",
                   {{"ID", wxString::Format("%d", book.id)},
                    {"name", book.title},
                    {"IAPItemID", book.iapItem},
                    {"url", book.isURL ? book.url : wxString()},
                    {"publishDate", book.publishDate}});
    }

    wxLogMessage("AndroidExport make book index");
    const wxString localBook = workDir + "/assets/LocalBook";
    if (!wxFileName::DirExists(localBook))
        wxFileName::Mkdir(localBook, 0777);
    const wxString indexFile = localBook + "/BookIndex.xml";
    if (!wxSaveXmlAtomically(index, indexFile, 2))
        return Fail(app, wxString::Format("AndroidExport save book index error: %s", indexFile),
                    wxString::Format("Could not create eBook: %s. Error Code: 2021", indexFile));

    wxLogMessage("AndroidExport set app icons");
    wxImage image;
    // The result is not checked here; IsOk below catches a file that did not load.
    wxLoadImageFile(image, icon); // an unreadable icon is reported below
    if (!image.IsOk())
        return Fail(app, wxString::Format("AndroidExport app icon is bad %s", app->appIcon),
                    "Could not create eBook. Error Code: 2030");
    for (const IconInfo& row : AndroidIconTable) {
        const wxString file = workDir + "/" + row.fileName;
        // The icon is scaled only when its size differs from the row's: a 512×512 icon becomes
        // 36×36 for the ldpi row, while a 114×114 one is saved as it is.
        wxImage scaled = (image.GetWidth() == row.width && image.GetHeight() == row.height)
                             ? image
                             : image.Scale(row.width, row.height, wxIMAGE_QUALITY_NORMAL);
        if (!scaled.SaveFile(file, wxBITMAP_TYPE_PNG))
            return Fail(app, wxString::Format("AndroidExport save app icon error %s", file),
                        "Could not create eBook. Error Code: 2031");
    }

    // Subscribe.xml is written only when at least one period is on, with one item for each period
    // that is on.
    if (app->subscribeQuarter || app->subscribeHalfYearly || app->subscribeYear) {
        wxXmlDocument subscribe;
        wxXmlNode* subscribeRoot = new wxXmlNode(wxXML_ELEMENT_NODE, "Subscribe");
        subscribe.SetRoot(subscribeRoot);
        TWXmlAppender root(subscribeRoot);
        if (app->subscribeQuarter)
            AddElement(root, "item", {{"IAPItem", app->subscribeIAPQuarter}, {"Duration", "Quarter"}});
        if (app->subscribeHalfYearly)
            AddElement(root, "item", {{"IAPItem", app->subscribeIAPHalfYearly}, {"Duration", "Half"}});
        if (app->subscribeYear)
            AddElement(root, "item", {{"IAPItem", app->subscribeIAPYear}, {"Duration", "Year"}});
        wxLogMessage("AndroidExport make book subscribe info");
        const wxString file = localBook + "/Subscribe.xml";
        if (!wxSaveXmlAtomically(subscribe, file, 2))
            return Fail(app, wxString::Format("AndroidExport save book subscribe error: %s", file),
                        "Could not create eBook. Error Code: 2032");
    }

    const wxString launch = app->GetAppStartupImageFullPath();
    const wxString launchTarget = localBook + "/DefaultStartup.png";
    // The launch image is required; an empty path fails as a copy that failed.
    if (launch.empty() || !wxCopyFileAtomically(launch, launchTarget))
        return Fail(app,
                    wxString::Format("AndroidExport copy launch image error %s, %s", launch,
                                     launchTarget),
                    "Could not create eBook. Error Code: 2033");
    return true;
}

bool TWAndroidAppExport::MakeApk()
{
    wxLogMessage("AndroidExport create apk: %s", apkPath);
    // The build tool reads the filled template in workDir and writes the package to apkPath.
    if (!Android_BuildApp(workDir, apkPath))
        return Fail(app, "AndroidExport create apk error",
                    "Could not create magazine files. Error Code: 2040");
    return true;
}

bool TWAndroidAppExport::CodeSign()
{
    wxLogMessage("AndroidExport codesign");
    // One default keystore serves every app; it is created only when its file is absent, so later
    // exports sign with the key already there.
    keystorePath = TWAppConfig::GetDefaultKeystoreFile();
    const wxString alias = TWAppConfig::GetDefaultKeystoreAlias();
    const wxString password = TWAppConfig::GetDefaultKeystorePass();
    if (!wxFileName::FileExists(keystorePath)) {
        wxLogMessage("AndroidExport create keystore: %s", keystorePath);
        if (!Android_CreateKey(alias, password, keystorePath))
            return Fail(app, "AndroidExport create keystore error",
                        "Fail to sign Android app. Error Code: 2050");
    }
    wxLogMessage("AndroidExport codesign apk");
    if (!Android_CodeSign(apkPath, keystorePath, alias, password))
        return Fail(app, "AndroidExport codesign error", "Fail to sign Android app. Error Code: 2051");
    return true;
}

bool TWAndroidAppExport::ZipAlign()
{
    wxLogMessage("AndroidExport zipalign");
    // The aligned package is written beside the signed one and then moved over apkPath.
    const wxString aligned = wxFileName(apkPath).GetPath() + "/android_new.apk";
    if (!Android_ZipAlign(apkPath, aligned))
        return Fail(app, "AndroidExport zipalign error", "Could not create eBook. Error Code: 2060");
    // The signed package as zipalign found it, under a second name: when
    // the delivered one does not verify, it tells whether the signing or
    // the aligning broke it.
    const wxString signedPackage = wxFileName(apkPath).GetPath() + "/android_signed.apk";
    if (wxFileName::Exists(signedPackage))
        wxRemoveFile(signedPackage);
    // A failed link only sets keptSigned to false; the check below then cannot tell the two faults
    // apart and reports the signing.
    const bool keptSigned = ::link(apkPath.fn_str(), signedPackage.fn_str()) == 0;
    if (!LinkOrCopy(aligned, apkPath))
        return Fail(app,
                    wxString::Format("AndroidExport copy apk error: from %s\n to %s", aligned,
                                     apkPath),
                    "Could not create eBook. Error Code: 2061");
    // The package as it is delivered, after the last tool that writes it:
    // a zipalign that reports success may still have left a broken file.
    // Nothing has reached the output folder yet, so a good package there
    // stays as it was.
    if (!Android_VerifySignedPackage(apkPath)) {
        // If the package from before the aligning verifies, the aligning broke it (2060);
        // otherwise the signing did (2051).
        if (keptSigned && Android_VerifySignedPackage(signedPackage))
            return Fail(app, "AndroidExport aligned apk does not verify",
                        "Could not create eBook. Error Code: 2060");
        return Fail(app, "AndroidExport signed apk does not verify",
                    "Fail to sign Android app. Error Code: 2051");
    }
    return true;
}

bool TWAndroidAppExport::CopyOutput()
{
    // With no output folder, the package stays in the work folder and the run succeeds.
    const wxString output = app->config.outputPath;
    wxLogMessage("AndroidExport copy output to %s", output);
    if (output.empty())
        return true;

    // The destination's full name comes from the app; one that is not valid stops with 2070.
    const wxFileName target = app->GetAndroidFile();
    if (!target.IsOk())
        return Fail(app, "AndroidExport copy to output error",
                    "Could not create eBook. Error Code: 2070");
    wxLogMessage("AndroidExport create output directory %s", target.GetPath());
    // The result of Mkdir is not checked; a folder that could not be made shows as a failed copy.
    if (!wxFileName::DirExists(target.GetPath()))
        wxFileName::Mkdir(target.GetPath(), 0777, wxPATH_MKDIR_FULL);
    if (!wxCopyFileAtomically(apkPath, target.GetFullPath()))
        return Fail(app, "AndroidExport copy to output error",
                    "Could not create eBook. Error Code: 2070");
    return true;
}
