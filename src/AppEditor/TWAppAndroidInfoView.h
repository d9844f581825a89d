// The Android page: package name, the Android switch, and the one keystore
// every app signs with (fingerprint, create, export, import).
#pragma once

#include <memory>

#include "AndroidTools.h"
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
    // keystore cannot be read.  keytool reads it on a worker: until the
    // fingerprint is known the page says it is being read.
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
    // The outcome of the fingerprint read numbered request; an older read
    // than the last one asked for is dropped.
    void ShowKeyInfo(unsigned request, bool loaded, const AndroidKeyInfo& info);
    bool Fail(const char* key);
    bool FailWith(const wxString& message);

    TWApp* app;
    TWAppConfig config;
    bool firstValidate = true;
    unsigned keyInfoRequest = 0;
    // Gone with the page: a read that ends later finds it expired.
    std::shared_ptr<bool> lifetime = std::make_shared<bool>(true);

    wxDECLARE_EVENT_TABLE();
};
