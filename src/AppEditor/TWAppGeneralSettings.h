// The general page of the settings sheet: how launch images are fitted.
#pragma once

#include "TWAppPage.h"

class TWAppGeneralSettings : public TWAppPage
{
public:
    explicit TWAppGeneralSettings(wxWindow* parent);

    bool CheckPage() override { return true; }
    // Stores the chosen mode in the configuration and saves it.
    void CommitPage() override;
};
