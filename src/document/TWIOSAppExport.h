// The iOS exporter: fills a copy of the viewer's iOS template with the app's
// name, icon catalog, books, icons and launch images, then for each wanted
// package (device testing first, then App Store) rewrites the bundle's
// Info.plist and entitlements, embeds the provisioning profile, signs the
// bundle, packs it and copies the package into the app's output folder.
//
// It runs on the export thread (TWAppExportManager) and, once begun, runs
// to its end: it never looks for a stop request.  A failed signing does not
// stop it; the package is delivered unsigned and the app's flag for that
// package is false.
#pragma once

#include <wx/image.h>
#include <wx/string.h>

#include "TWAppExport.h"
#include "TWLaunchImage.h"
#include "TWZipUpdate.h"

class TWIOSAppExport : public TWAppExport
{
public:
    // maxStep: 0 when the app's iOS platform is off; otherwise 10 with both
    // packages wanted, else 6 (also when neither is: DoExport then marks
    // them all done at once).
    TWIOSAppExport(TWApp* app, TWAppExportHandler* handler);

    bool DoExport() override;

    // The steps, in the order DoExport runs them; each returns false only
    // after storing its failure text on the app.  test is true for the
    // device-testing package, false for the App Store package.
    bool InitTemplate();
    bool MakeAssets();
    bool CopyEBook();
    bool UpdatePlist(bool test);
    bool Codesign(bool test);
    bool MakeIPA();
    bool CopyOutput(bool test);

    // The bundle icons and launch images laid into the app.
    static int GetIconCount();                      // 21
    static const IconInfo* GetIconInfo(int i);      // null outside 0..20
    static int GetStartupImageCount();              // 14
    static const IconInfo* GetStartupImageInfo(int i); // null outside 0..13
    // The six icons of the compiled asset catalog.
    static int GetAssetsIconCount();                // 6
    static const IconInfo* GetAssetsIconInfo(int i); // null outside 0..5

    wxString workDir;  // <work folder>/ios
    wxString appDir;   // workDir/app: what the package holds
    wxString ipaPath;  // workDir/<name>.ipa
    wxString bundleDir; // appDir/Payload/<name>.app
    bool IsTestCodesignPass = false;
    bool IsAppStoreCodesignPass = false;

private:
    bool RunPackagePass(bool test);
    // The bundle's files as the first package was packed: the second
    // package copies the compressed data of every file still the same.
    TWZipSnapshot packedBundle;
    bool Fail(const wxString& logLine, const wxString& userText, bool asError = true);
};
