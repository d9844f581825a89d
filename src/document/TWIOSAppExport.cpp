/*
 * Builds the iOS packages in a per-run work folder. DoExport checks that the platform is on, that
 * Xcode tools answer and that the app name can be a file name. It then sets workDir, appDir and
 * ipaPath, and runs InitTemplate, MakeAssets and CopyEBook once. Then RunPackagePass runs for the
 * test package and after it for the App Store package. InitTemplate sets bundleDir for every later
 * step, and the first MakeIPA fills packedBundle so the second pass updates that package instead
 * of building a new one. Every failure goes through Fail, which returns false so that each step
 * can simply return it.
 */
#include "TWIOSAppExport.h"

#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>

#include <iterator>

#include "IOSAppInfoPlist.h"
#include "IOSTools.h"
#include "TWApp.h"
#include "TWAppConfig.h"
#include "TWAtomicSave.h"
#include "TWConfig.h"
#include "TWImageFile.h"
#include "TWRemoveTree.h"
#include "TWZip.h"

namespace {

// The asset catalog's app icon set.  "Icon-Small@2x.png" is 72 pixels, not
// 58: the template's Contents.json expects it so.
const IconInfo AssetsIconTable[] = {
    {"Icon-Small@2x.png", 72, 72}, {"Icon-Small.png", 29, 29},   {"Icon-76.png", 76, 76},
    {"Icon-120.png", 120, 120},    {"Icon-152.png", 152, 152}, {"Icon-1024.png", 1024, 1024},
};

const IconInfo IOSIconTable[] = {
    {"AppIcon83.5x83.5@2x~ipad.png", 167, 167},
    {"AppIcon40x40@3x.png", 120, 120},
    {"AppIcon40x40@2x~ipad.png", 80, 80},
    {"AppIcon40x40@2x.png", 80, 80},
    {"AppIcon29x29@2x~ipad.png", 58, 58},
    {"AppIcon29x29@3x.png", 87, 87},
    {"AppIcon29x29~ipad.png", 29, 29},
    {"AppIcon29x29@2x.png", 58, 58},
    {"AppIcon60x60@2x.png", 120, 120},
    {"AppIcon76x76@2x~ipad.png", 152, 152},
    {"AppIcon76x76~ipad.png", 76, 76},
    {"Icon.png", 57, 57},
    {"Icon@2x.png", 114, 114},
    {"Icon-Small@2x.png", 58, 58},
    {"Icon-Small.png", 29, 29},
    {"Icon-Small-50.png", 50, 50},
    {"Icon-72.png", 72, 72},
    {"Icon-120.png", 120, 120},
    {"Icon-76.png", 76, 76},
    {"Icon-152.png", 152, 152},
    {"iTunesArtwork", 512, 512},
};

// Rows 12 and 13 name one file; written in order, the portrait size of row
// 13 is what the bundle keeps.
const IconInfo IOSStartupTable[] = {
    {"Default-568h@2x.png", 640, 1136},
    {"Default@2x.png", 640, 960},
    {"Default-Portrait@2x~ipad.png", 1536, 2008},
    {"Default-Landscape@2x~ipad.png", 2048, 1496},
    {"LaunchImage-568h@2x.png", 640, 1136},
    {"LaunchImage-700-568h@2x.png", 640, 1136},
    {"LaunchImage-700-Landscape@2x~ipad.png", 2048, 1536},
    {"LaunchImage-700-Portrait@2x~ipad.png", 1536, 2048},
    {"LaunchImage-700@2x.png", 640, 960},
    {"LaunchImage-800-667h@2x.png", 750, 1334},
    {"LaunchImage-800-Portrait-736h@3x.png", 1242, 2208},
    {"LaunchImage-1100-Portrait-2436h@3x.png", 2048, 1496},
    {"LaunchImage-1100-Portrait-2436h@3x.png", 1125, 2436},
    {"LaunchImage@2x.png", 640, 960},
};

// Bounds-checked row lookup: with the six-row asset table, i = 5 gives the last row while i = 6 or
// i = -1 gives null.
template <size_t N>
const IconInfo* Row(const IconInfo (&table)[N], int i)
{
    return i >= 0 && i < static_cast<int>(N) ? &table[i] : nullptr;
}

// True when the folder already exists, or when it and all of its missing parents could be made.
bool MakeFolderWithParents(const wxString& folder)
{
    return wxFileName::DirExists(folder) || wxFileName::Mkdir(folder, 0777, wxPATH_MKDIR_FULL);
}

// The result of the removal is ignored: a file that stays is simply left.
void RemoveIfPresent(const wxString& file)
{
    if (wxFileName::FileExists(file))
        wxRemoveFile(file);
}

// Returns an invalid image when loading fails, so callers need only test IsOk.
wxImage LoadAnyImage(const wxString& path)
{
    wxImage image;
    wxLoadImageFile(image, path); // a bad image is reported by the caller, with its code
    return image;
}

} // namespace

// --- TWIOSAppExport ------------------------------------------------------------

TWIOSAppExport::TWIOSAppExport(TWApp* app, TWAppExportHandler* handler)
    : TWAppExport(app, handler)
{
    // maxStep counts the ReportStep calls: DoExport makes two, and each package pass makes four,
    // so one package gives 2 + 4 = 6 and both give 2 + 8 = 10. A null app or a disabled platform
    // gives 0.
    if (!app || !app->config.enableIOSExport)
        maxStep = 0;
    else if (app->config.iosInfo.enableTestOutput && app->config.iosInfo.enableAppStoreOutput)
        maxStep = 10;
    else
        maxStep = 6;
}

// The counts come from std::size, so they follow the tables when rows are added or removed.
int TWIOSAppExport::GetIconCount() { return static_cast<int>(std::size(IOSIconTable)); }
const IconInfo* TWIOSAppExport::GetIconInfo(int i) { return Row(IOSIconTable, i); }
int TWIOSAppExport::GetStartupImageCount() { return static_cast<int>(std::size(IOSStartupTable)); }
const IconInfo* TWIOSAppExport::GetStartupImageInfo(int i) { return Row(IOSStartupTable, i); }
int TWIOSAppExport::GetAssetsIconCount() { return static_cast<int>(std::size(AssetsIconTable)); }
const IconInfo* TWIOSAppExport::GetAssetsIconInfo(int i) { return Row(AssetsIconTable, i); }

// Always returns false. asError chooses between the error log and the message log, and userText
// becomes the app's export error.
bool TWIOSAppExport::Fail(const wxString& logLine, const wxString& userText, bool asError)
{
    // A step that a stop cut short (a copy ends at the stop, a tool is
    // ended) did not fail: the run was abandoned, which the export thread
    // logs, and nobody is told of a failure.
    if (StopRequested())
        return false;
    if (asError)
        wxLogError("%s", logLine);
    else
        wxLogMessage("%s", logLine);
    app->SetExportError(userText);
    return false;
}

bool TWIOSAppExport::DoExport()
{
    // Nothing is done and step is left unchanged: with maxStep 0, there is no progress to show.
    if (!app->config.enableIOSExport) {
        wxLogMessage("IOSExport disable");
        return true;
    }
    const IOSAppInfo& info = app->config.iosInfo;
    if (!info.enableTestOutput && !info.enableAppStoreOutput) {
        wxLogMessage("IOSExport test and app store output disable");
        // With no package wanted, step jumps to maxStep (6) so that progress reads as finished.
        step = maxStep;
        return true;
    }

    // Only a missing Xcode stops the export; any other xcrun result lets it go on.
    if (IOS_CheckXCRun() == XCRUN_NO_XCODE)
        return Fail("IOSExport fail to check xcrun version",
                    "Fail to access Xcode tools. Please install Xcode first", false);

    // The name becomes the bundle folder and the package file names.
    wxString why;
    if (!app->HasUsableFileName(&why))
        return Fail(wxString::Format("IOSExport app name cannot be a file name: %s", app->name),
                    why + "\nCould not prepare iOS app resource. Error Code: 1004");

    // Resetting packedBundle makes the first MakeIPA of this run write a fresh package, never an
    // update of an earlier run's.
    step = 0;
    packedBundle.Clear();
    // Every work file lies below the run's own folder, never below the
    // file system's root for want of a temporary folder.
    wxString noTemp;
    // An empty result means no work folder; noTemp then holds the reason shown to the user.
    const wxString work = TakeWorkFolder(noTemp);
    if (work.empty())
        return Fail("IOSExport has no temporary folder", noTemp);
    // For a work folder /w and an app named Demo: workDir /w/ios, appDir /w/ios/app, ipaPath
    // /w/ios/Demo.ipa.
    workDir = work + "/ios";
    appDir = workDir + "/app";
    ipaPath = wxString::Format("%s/%s.ipa", workDir, app->name);
    wxLogMessage("IOSExport begin at: %s", appDir);

    ReportStep("IOSExport_PrepareTemplate");
    // InitTemplate must come first: it sets bundleDir, which MakeAssets writes Assets.car into.
    if (!InitTemplate() || !MakeAssets())
        return false;

    ReportStep("IOSExport_CopyEBook");
    if (!CopyEBook())
        return false;

    // The test pass runs first, so it is the pass whose MakeIPA packs the whole bundle; the App
    // Store pass then updates that package.
    if (info.enableTestOutput && !RunPackagePass(true))
        return false;
    if (info.enableAppStoreOutput && !RunPackagePass(false))
        return false;
    return true;
}

bool TWIOSAppExport::RunPackagePass(bool test)
{
    ReportStep("IOSExport_PrepareTemplate");
    if (!UpdatePlist(test))
        return false;

    ReportStep("IOSExport_Codesign");
    // A signing failure does not end the pass: it is recorded on the app and the unsigned bundle
    // is still packed. The member flags are only ever set to true here.
    const bool signedOk = Codesign(test);
    if (test) {
        app->testCodesignPassed = signedOk;
        if (signedOk)
            IsTestCodesignPass = true;
    } else {
        app->appStoreCodesignPassed = signedOk;
        if (signedOk)
            IsAppStoreCodesignPass = true;
    }

    ReportStep("IOSExport_MakeIPA");
    if (!MakeIPA())
        return false;

    ReportStep("IOSExport_CheckIPA");
    return CopyOutput(test);
}

bool TWIOSAppExport::InitTemplate()
{
    wxLogMessage("IOSExport prepare template");
    const wxString resources = TWConfig::GetResourcesPath();
    const wxString templ = resources + "/PageDeck.ipa";
    if (!wxFileName::FileExists(templ))
        return Fail(wxString::Format("IOSExport ipa file is not found, %s", templ),
                    "Could not prepare iOS app resource. Error Code: 1001");

    if (!wxRemoveTree(appDir))
        return Fail(wxString::Format("IOSExport can't clear template path, %s", appDir),
                    "Could not prepare iOS app resource. Error Code: 1002");

    if (!ExtractZipFiles(templ, appDir))
        return Fail("IOSExport can't extract template",
                    "Could not prepare iOS app resource. Error Code: 1003");

    wxLogMessage("IOSExport rename app");
    const wxString oldBundle = appDir + "/Payload/PageDeck.app";
    const wxString newBundle = wxString::Format("%s/Payload/%s.app", appDir, app->name);
    // renamed starts as whether the template's bundle exists. For an app named PageDeck the paths
    // are equal and nothing moves.
    bool renamed = wxFileName::DirExists(oldBundle);
    if (renamed && oldBundle != newBundle) {
        // A folder of that name in the template is replaced.
        renamed = wxRemoveTree(newBundle) && wxRenameFile(oldBundle, newBundle, true);
    }
    if (!renamed)
        return Fail(wxString::Format("IOSExport rename app error %s\n%s", oldBundle, newBundle),
                    "Could not prepare iOS app resource. Error Code: 1004");
    // Passing the path through wxFileName gives bundleDir its normalized form.
    bundleDir = wxFileName(newBundle).GetFullPath();

    const wxString localBook = bundleDir + "/LocalBook";
    if (!wxRemoveTree(localBook))
        return Fail(wxString::Format("IOSExport clean local book folder error %s", localBook),
                    "Could not prepare iOS app resource. Error Code: 1005");
    // A plain Mkdir is enough here: the bundle folder above it exists after the rename.
    if (!wxFileName::Mkdir(localBook, 0777))
        return Fail("IOSExport can't create local book folder",
                    "Could not prepare iOS app resource. Error Code: 1006");
    return true;
}

bool TWIOSAppExport::MakeAssets()
{
    wxLogMessage("IOSExport make asserts.car");
    const wxString catalog = appDir + "/Images.xcassets";
    const wxString carFile = bundleDir + "/Assets.car";

    // The archive is extracted into appDir, which is where catalog points; failures of this step
    // are logged as messages, not errors.
    if (!ExtractZipFiles(TWConfig::GetResourcesPath() + "/iosimages.zip", appDir))
        return Fail("IOSExport can't extract iosimages.zip",
                    "Could not prepare iOS app resource. Error Code: 1052", false);

    wxLogMessage("IOSExport set app icons");
    const wxString iconFile = app->GetAppIconFullPath();
    // An app with no icon path gets an invalid image, so it fails with the same code 1023 as an
    // unreadable icon.
    wxImage icon = iconFile.empty() ? wxImage() : LoadAnyImage(iconFile);
    if (!icon.IsOk())
        return Fail(wxString::Format("IOSExport app icon is bad %s", app->appIcon),
                    "Could not create magazine files. Error Code: 1023", false);

    for (const IconInfo& row : AssetsIconTable) {
        const wxString target = catalog + "/AppIcon.appiconset/" + row.fileName;
        // Scale stretches to the exact size without keeping the aspect ratio, so a non-square icon
        // is distorted.
        wxImage scaled = icon.Scale(row.width, row.height, wxIMAGE_QUALITY_HIGH);
        if (!scaled.SaveFile(target, wxBITMAP_TYPE_PNG))
            return Fail(wxString::Format("IOSExport save app icon error %s", target),
                        "Could not create magazine files. Error Code: 1024", false);
    }

    if (!IOS_CreateAssets(catalog, carFile))
        return Fail("IOSExport fail to create assets.car",
                    "Could not prepare iOS app resource. Error Code: 1053", false);

    wxRemoveTree(catalog); // the catalog's source must not reach the package
    return true;
}

bool TWIOSAppExport::UpdatePlist(bool test)
{
    wxLogMessage("IOSExport update plist");
    // This writes into the app's own config: both bundle names become the app name, and they stay
    // that way after the export.
    IOSAppInfo& info = app->config.iosInfo;
    info.bundleDisplayName = app->name;
    info.bundleName = app->name;

    // The rewritten files go through the run's own folder, never a folder
    // that another run or another user shares.
    const wxString tmpPlist = workDir + "/tmp.plist";
    const wxString tmpXcent = workDir + "/tmp.xcent";
    const wxString infoPlist = bundleDir + "/Info.plist";
    const wxString xcent = bundleDir + "/archived-expanded-entitlements.xcent";

    // A stale file of an earlier run must never be taken for this run's.
    RemoveIfPresent(tmpPlist);
    // IOS_UpdateAppInfo reads the bundle's Info.plist and writes tmpPlist; the atomic copy then
    // replaces Info.plist in one step.
    if (!IOS_UpdateAppInfo(infoPlist, tmpPlist, info))
        return Fail("update plist error", "Fail to create your iOS app. Error Code: 1010");
    if (!wxCopyFileAtomically(tmpPlist, infoPlist))
        return Fail("save plist error", "Fail to create your iOS app. Error Code: 1011");
    // Files removed from bundleDir do not reach the signature or the package, which is built from
    // appDir.
    RemoveIfPresent(bundleDir + "/NewInfo.plist");
    RemoveIfPresent(tmpPlist);

    RemoveIfPresent(tmpXcent);
    // The test flag picks the package's entitlements. The second pass rewrites the file that the
    // first pass already changed and signed.
    if (!IOS_UpdateEntitlements(xcent, tmpXcent, info, test))
        return Fail("update entitlements error", "Fail to create your iOS app. Error Code: 1012");
    if (!wxCopyFileAtomically(tmpXcent, xcent))
        return Fail("save entitlements error", "Fail to create your iOS app. Error Code: 1013");
    RemoveIfPresent(bundleDir + "/new_archived-expanded-entitlements.xcent");
    RemoveIfPresent(tmpXcent);
    return true;
}

bool TWIOSAppExport::Codesign(bool test)
{
    wxLogMessage("IOSExport codesign");
    const IOSAppInfo& info = app->config.iosInfo;
    // The chosen profile name plus the .mobileprovision suffix is looked up in the ad hoc or the
    // App Store provisioning folder.
    const wxString name = (test ? info.testProvision : info.releaseProvision) + ".mobileprovision";
    const wxString profile = TWAppConfig::GetProvisionPath(
        test ? PROVISION_ADHOC : PROVISION_APPSTORE, name);
    const wxString target = wxString::Format("%s/embedded.mobileprovision", bundleDir);

    wxLogMessage("IOSExport copy provision file %s, to %s", profile, target);
    std::string bytes;
    // The profile must be read and also written atomically; either failure gives code 1030, logged
    // as a message.
    if (!IOS_ReadProfile(profile, bytes) || !wxSaveFileAtomically(target, bytes))
        return Fail("IOSExport copy provision file error", "Fail to sign iOS app. Error Code: 1030",
                    false);

    const wxString identity = test ? info.testCASha1 : info.releaseCASha1;
    wxLogMessage("IOSExport codesign by %s", identity);
    if (!IOS_Codesign(bundleDir, identity))
        return Fail("IOSExport codesign error", "Fail to sign iOS app. Error Code: 1031");
    return true;
}

bool TWIOSAppExport::MakeIPA()
{
    wxLogMessage("IOSExport create ipa");
    bool ok;
    if (packedBundle.IsEmpty()) {
        // The snapshot is taken before packing, so it describes the bundle exactly as the first
        // package holds it.
        ok = packedBundle.Take(appDir) && CreateZipFromDir(appDir.wc_str(), ipaPath.wc_str());
    } else {
        // ipaPath still holds the package of the first pass.
        ok = UpdateZipFromDir(appDir, ipaPath, packedBundle, ipaPath);
    }
    if (!ok)
        return Fail("IOSExport create ipa error", "Fail to create your iOS app. Error Code: 1040");
    return true;
}

bool TWIOSAppExport::CopyOutput(bool test)
{
    wxLogMessage("IOSExport copy output to %s", app->config.outputPath);
    // With no output folder the export still succeeds, and the package stays at ipaPath.
    if (app->config.outputPath.empty())
        return true;

    const wxFileName target = test ? app->GetIOSTestFile() : app->GetAppStoreFile();
    // An invalid target name fails with 1050 or 1051, just like a failed copy.
    bool ok = target.IsOk();
    if (ok) {
        MakeFolderWithParents(target.GetPath()); // a failure shows as the copy's
        ok = wxCopyFileAtomically(ipaPath, target.GetFullPath());
    }
    if (!ok)
        return Fail(test ? "IOSExport copy test to output error"
                         : "IOSExport copy release to output error",
                    test ? "Fail to create your iOS app. Error Code: 1050"
                         : "Fail to create your iOS app. Error Code: 1051");
    return true;
}
