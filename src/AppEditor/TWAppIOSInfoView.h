// The iOS page: bundle id, category, the two outputs, and the profile and
// signing identity of each, checked against each other before they are
// stored.
#pragma once

#include "TWAppConfig.h"
#include "TWAppPage.h"

class wxChoice;
class wxCommandEvent;

// What to do when the keychain holds no signing identity: the keychain
// folder to put one into, and that identities are read at start-up.  The
// iOS page and the re-signing tool say it in the same words.
wxString TWNoIdentityHint();

class TWAppIOSInfoView : public TWAppPage
{
public:
    // app null: the page edits the settings of new apps.
    TWAppIOSInfoView(wxWindow* parent, TWApp* app);

    void UpdateProvision();
    void UpdateCA();
    void UpdateEnableState();

    bool CheckPage() override;
    void CommitPage() override;

    const TWAppConfig& GetConfig() const { return config; }

private:
    void OnProvisionSelected(wxCommandEvent& event);
    void OnAddProvision(wxCommandEvent& event);
    void OnEditProvision(wxCommandEvent& event);
    void OnEnable(wxCommandEvent& event);
    // Step of CheckPage: the chosen profile of target, when its output is
    // on, must name the bundle id and hold the identity's certificate.
    bool CheckProfile(ProvisioningTarget target, bool output, wxChoice* choice,
                      const wxString& sha1, wxString& chosen);

    TWApp* app;
    wxChoice* testProvision = nullptr;
    wxChoice* releaseProvision = nullptr;
    wxChoice* testCA = nullptr;
    wxChoice* releaseCA = nullptr;
    TWAppConfig config;
    bool firstValidate = true;

    wxDECLARE_EVENT_TABLE();
};
