/*
 * Shows the configuration's launch mode as one of two radio buttons and, on commit, writes the
 * chosen mode back to the configuration and saves it.
 */
#include "TWAppGeneralSettings.h"

#include <wx/radiobut.h>
#include <wx/xrc/xmlres.h>

#include "TWConfig.h"

TWAppGeneralSettings::TWAppGeneralSettings(wxWindow* parent)
{
    LoadLayout(parent, "ID_APPGENERALSETTINGS");
    Layout();
    const bool cut = TWConfig::Get()->launchMode != 0;
    if (auto* radio = XRCCTRL(*this, cut ? "ID_LAUNCH_CUTESCALE" : "ID_LAUNCH_AUTOSCALE", wxRadioButton))
        radio->SetValue(true);
}

void TWAppGeneralSettings::CommitPage()
{
    auto* autoScale = XRCCTRL(*this, "ID_LAUNCH_AUTOSCALE", wxRadioButton);
    // A missing auto-scale button counts as cut-scale.
    TWConfig::Get()->launchMode = autoScale && autoScale->GetValue() ? LAUNCH_AUTOSCALE : LAUNCH_CUTESCALE;
    TWConfig::Get()->Save();
}
