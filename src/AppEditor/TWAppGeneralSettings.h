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
    // The mode is the program's: kept when a later page of the sheet fails.
    bool CommitsOnItsOwn() const override { return true; }
};
