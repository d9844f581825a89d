// The Android exporter: decodes the viewer's Android template, gives it the
// app's identity, books and images, builds, signs and aligns the package
// and copies it into the app's output folder.
//
// It runs on the export thread (TWAppExportManager) and follows the
// reporting contract of TWAppExport: eight reports, one before each step,
// and a stop check after each step.
#pragma once

#include <wx/string.h>

#include "TWAppExport.h"

class TWAndroidAppExport : public TWAppExport
{
public:
    // maxStep is 8 when the app's Android platform is switched on now,
    // else 0.  The three paths stay empty until DoExport.
    TWAndroidAppExport(TWApp* app, TWAppExportHandler* handler);

    // True on success or when the Android platform is off; false after a
    // failure (text stored on the app) or when a stop was requested (no
    // text).  Never calls the handler's OnExportError or OnExportFinish.
    bool DoExport() override;

    // The launcher icons written into the package.
    static int GetIconCount();
    static const IconInfo* GetIconInfo(int index); // null outside the table

    wxString workDir;      // <work folder>/android/app
    wxString apkPath;      // <work folder>/android/android.apk
    wxString keystorePath; // set by CodeSign

private:
    // The eight steps, in the order DoExport runs them; each stores its
    // failure text on the app before returning false.
    bool PrepareTemplate();
    bool CleanTemplate();
    bool UpdateManifest();
    bool UpdateEBook();
    bool MakeApk();
    bool CodeSign();
    bool ZipAlign();
    bool CopyOutput();
};
