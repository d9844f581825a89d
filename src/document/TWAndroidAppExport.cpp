// Placeholder written with the export framework so that the default
// exporter set links; the Android exporter's own implementation replaces
// this whole file.  Until then an Android export fails with a clear text.
#include "TWAndroidAppExport.h"

#include <wx/log.h>

#include "TWApp.h"

TWAndroidAppExport::TWAndroidAppExport(TWApp* app, TWAppExportHandler* handler)
    : TWAppExport(app, handler)
{
    maxStep = app && app->config.enableAndroidExport ? 8 : 0;
}

bool TWAndroidAppExport::DoExport()
{
    if (!app->config.enableAndroidExport) {
        wxLogMessage("AndroidExport is diable");
        return true;
    }
    app->SetExportError("The Android package cannot be built by this version.");
    return false;
}
