// The Android page: package name, the Android switch, and the one keystore
// every app signs with (fingerprint, create, export, import).
#pragma once

#include "TWAppConfig.h"
#include "TWAppPage.h"

class wxCommandEvent;

class TWAppAndroidInfoView : public TWAppPage
{
public:
    // app null: the page edits the settings of new apps.
    TWAppAndroidInfoView(wxWindow* parent, TWApp* app);

    void UpdateData();
    // Shows the keystore's fingerprint, or the no-keystore text when the
    // keystore cannot be read.
    void UpdateCAInfo();
    void UpdateState();

    bool CheckPage() override;
    void CommitPage() override;

    const TWAppConfig& GetConfig() const { return config; }

private:
    void OnCreateCA(wxCommandEvent& event);
    void OnExportCA(wxCommandEvent& event);
    void OnImportCA(wxCommandEvent& event);
    void OnEnable(wxCommandEvent& event);
    bool Fail(const char* key);
    bool FailWith(const wxString& message);

    TWApp* app;
    TWAppConfig config;
    bool firstValidate = true;

    wxDECLARE_EVENT_TABLE();
};
