/*
 * Edits a working copy of an app configuration's iOS settings: the app's own configuration, or,
 * with no app, the loaded defaults. The constructor binds validators to that copy and fills the
 * profile, identity and category choices. The handlers keep the chosen profile names in the copy
 * and refill the lists after profiles are added or edited. CheckPage moves the controls into the
 * copy and checks bundle id, identities and profiles against each other, stopping at the first
 * failure. CommitPage then copies the checked iOS fields into the app, or into freshly loaded
 * defaults that it saves, so it relies on CheckPage having run first.
 */
#include "TWAppIOSInfoView.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/regex.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/translation.h>
#include <wx/valgen.h>
#include <wx/valtext.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <memory>

#include "Certificate.h"
#include "IOSTools.h"
#include "TWApp.h"
#include "TWAppController.h"
#include "TWAppManager.h"
#include "TWHelpSite.h"
#include "TWLink.h"
#include "TWMessageBox.h"
#include "TWProvisionEditor.h"
#include "TWTextValidator.h"
#include "TWUtils.h"

// Each pair of controls shares one handler, which tells the test control from the release one by
// the event id.
wxBEGIN_EVENT_TABLE(TWAppIOSInfoView, TWAppPage)
    EVT_CHOICE(XRCID("ID_TEST_PROVISION"), TWAppIOSInfoView::OnProvisionSelected)
    EVT_CHOICE(XRCID("ID_RELEASE_PROVISION"), TWAppIOSInfoView::OnProvisionSelected)
    EVT_BUTTON(XRCID("ID_TEST_ADDPROVISION"), TWAppIOSInfoView::OnAddProvision)
    EVT_BUTTON(XRCID("ID_RELEASE_ADDPROVISION"), TWAppIOSInfoView::OnAddProvision)
    EVT_BUTTON(XRCID("ID_EDIT_PROVISION"), TWAppIOSInfoView::OnEditProvision)
    EVT_BUTTON(XRCID("ID_EDIT_APPSTORE_PROVISION"), TWAppIOSInfoView::OnEditProvision)
    EVT_CHECKBOX(XRCID("ID_ENABLEIOS"), TWAppIOSInfoView::OnEnable)
wxEND_EVENT_TABLE()

TWAppIOSInfoView::TWAppIOSInfoView(wxWindow* parent, TWApp* app) : app(app)
{
    LoadLayout(parent, "ID_APPIOSINFO");
    Layout();
    if (app) {
        // A copy: everything the page changes stays here until CommitPage, so a cancelled sheet
        // leaves the app as it was.
        config = app->config;
    } else {
        // The defaults object is owned only long enough to be copied into config; unique_ptr frees
        // it at the end of the block.
        std::unique_ptr<TWAppConfig> defaults(TWAppConfig::LoadDefault());
        config = *defaults;
    }
    IOSAppInfo& ios = config.iosInfo;
    // The validators hold pointers into config, so they read and write the working copy, never the
    // app or the defaults directly.
    if (auto* field = XRCCTRL(*this, "ID_BUNDLEID", wxTextCtrl))
        field->SetValidator(TWTextValidator(wxFILTER_ASCII, &ios.bundleID));
    if (auto* box = XRCCTRL(*this, "ID_OUTPUTTEST", wxCheckBox))
        box->SetValidator(wxGenericValidator(&ios.enableTestOutput));
    if (auto* box = XRCCTRL(*this, "ID_OUTPUTRELEASE", wxCheckBox))
        box->SetValidator(wxGenericValidator(&ios.enableAppStoreOutput));
    // Any of these may be null when the layout lacks the control; every later use checks for it.
    testProvision = XRCCTRL(*this, "ID_TEST_PROVISION", wxChoice);
    releaseProvision = XRCCTRL(*this, "ID_RELEASE_PROVISION", wxChoice);
    testCA = XRCCTRL(*this, "ID_TEST_CA", wxChoice);
    releaseCA = XRCCTRL(*this, "ID_RELEASE_CA", wxChoice);
    if (auto* box = XRCCTRL(*this, "ID_ENABLEIOS", wxCheckBox))
        box->SetValidator(wxGenericValidator(&config.enableIOSExport));

    TWMakeLink(FindWindow(XRCID("ID_HOWTOCREATEAPPID")),
               [] { TWOpenHelpPage("tomewright/create-app-id.html"); });
    TWMakeLink(FindWindow(XRCID("ID_HOWTOCODESIGN")),
               [] { TWOpenHelpPage("tomewright/create-distribution-certificate.html"); });
    TWMakeLink(FindWindow(XRCID("ID_HOWTOCREATEPROVISIONING")),
               [] { TWOpenHelpPage("tomewright/create-provisioning-profile.html"); });
    if (wxWindow* note = FindWindow(XRCID("ID_NOTE")))
        note->Hide();

    // The list is TWAppConfig's category list in its own order; a stored category not found in it
    // leaves the choice without a selection.
    if (auto* category = XRCCTRL(*this, "ID_CATEGORY", wxChoice)) {
        category->Clear();
        for (int i = 0; i < TWAppConfig::GetAppCategoryCount(); ++i)
            category->Append(TWAppConfig::GetAppCategoryItem(i));
        const int index = TWAppConfig::FindAppCategoryItem(ios.appCategory);
        if (index >= 0)
            category->SetSelection(index);
    }
    // Calls the panel's transfer directly, because TWAppPage's override does nothing: this is the
    // one time the bound controls are filled from the copy.
    wxPanel::TransferDataToWindow();
    UpdateProvision();
    UpdateCA();
    UpdateEnableState();
    firstValidate = true;
}

// Inserts the keychain folder from IOS_KeychainFolder into the translated hint text.
wxString TWNoIdentityHint()
{
    return wxTranslationWith("AppIOSInfo_NoIdentity", IOS_KeychainFolder());
}

namespace {

// As wide as the page's boxes.
constexpr int kHintWidth = 600;
// The choices' width in the layout.
constexpr int kChoiceWidth = 260;

// Refills choice with target's profile names and selects the first one equal to chosen; when none
// matches it selects the first entry, and when the list is empty it selects nothing. Example:
// names A, B, C with chosen B select index 1; chosen D selects index 0.
void FillProfiles(wxChoice* choice, ProvisioningTarget target, const wxString& chosen)
{
    if (!choice)
        return;
    choice->Clear();
    const int count = TWAppConfig::GetProvisionCount(target);
    int selection = wxNOT_FOUND;
    for (int i = 0; i < count; ++i) {
        const wxString name = TWAppConfig::GetProvisionName(target, i);
        choice->Append(name);
        if (name == chosen && selection == wxNOT_FOUND)
            selection = i;
    }
    if (selection == wxNOT_FOUND && count > 0)
        selection = 0;
    choice->SetSelection(selection);
}

// Refills choice with the certificate store's labels in store order, selecting the first identity
// whose SHA-1 equals sha1, else the first entry, else nothing. CheckPage relies on this order:
// choice index i is store item i.
void FillIdentities(wxChoice* choice, const wxString& sha1)
{
    if (!choice)
        return;
    Certificate* identities = Certificate::Get();
    choice->Clear();
    const int count = identities->GetCount();
    int selection = wxNOT_FOUND;
    for (int i = 0; i < count; ++i) {
        CertificateItem item;
        identities->GetItem(i, item);
        choice->Append(item.label);
        if (item.sha1 == sha1 && selection == wxNOT_FOUND)
            selection = i;
    }
    if (selection == wxNOT_FOUND && count > 0)
        selection = 0;
    choice->SetSelection(selection);
    // A label ends with the identity's expiry date: the choice is as wide
    // as its longest one.
    choice->InvalidateBestSize();
    // Example: a best width of 310 gives a minimum of 310; a best width of 200 gives the floor of
    // 260.
    choice->SetMinSize(wxSize(std::max(kChoiceWidth, choice->GetBestSize().x), -1));
}

} // namespace

// The names come from the working copy, so a name set by a handler becomes the selection once the
// list is refilled.
void TWAppIOSInfoView::UpdateProvision()
{
    FillProfiles(testProvision, PROVISION_ADHOC, config.iosInfo.testProvision);
    FillProfiles(releaseProvision, PROVISION_APPSTORE, config.iosInfo.releaseProvision);
}

void TWAppIOSInfoView::UpdateCA()
{
    // When IOSMac_IsOS10_5 returns true, the identity choices are not filled and the hint is
    // neither shown nor hidden.
    if (IOSMac_IsOS10_5())
        return;
    FillIdentities(testCA, config.iosInfo.testCASha1);
    FillIdentities(releaseCA, config.iosInfo.releaseCASha1);
    // Empty identity choices say why, and what to do about it.
    if (auto* hint = XRCCTRL(*this, "ID_NOIDENTITY", wxStaticText)) {
        // The hint is shown only when the store holds no identity at all, and hidden again
        // otherwise.
        const bool none = Certificate::Get()->GetCount() == 0;
        // The folder has no blanks: the wrapping breaks it inside.
        if (none)
            wxSetWrappedLabel(hint, TWNoIdentityHint(), kHintWidth);
        hint->Show(none);
    }
}

// Runs at construction and on every toggle, so the section always follows the checkbox's current
// state.
void TWAppIOSInfoView::UpdateEnableState()
{
    auto* box = XRCCTRL(*this, "ID_ENABLEIOS", wxCheckBox);
    if (box)
        wxEnableSectionOf(box, box->GetValue());
}

void TWAppIOSInfoView::OnEnable(wxCommandEvent&)
{
    UpdateEnableState();
}

// Stores the name at the new index in the working copy, so that a later refill keeps the user's
// pick. Any id other than the test choice's is taken as the release choice.
void TWAppIOSInfoView::OnProvisionSelected(wxCommandEvent& event)
{
    if (event.GetId() == XRCID("ID_TEST_PROVISION") && testProvision)
        config.iosInfo.testProvision =
            TWAppConfig::GetProvisionName(PROVISION_ADHOC, testProvision->GetSelection());
    else if (releaseProvision)
        config.iosInfo.releaseProvision =
            TWAppConfig::GetProvisionName(PROVISION_APPSTORE, releaseProvision->GetSelection());
}

// An empty name from AddProvision means nothing was added. Otherwise the new profile's name
// becomes the stored choice of that list, and the refill selects it.
void TWAppIOSInfoView::OnAddProvision(wxCommandEvent& event)
{
    const bool test = event.GetId() == XRCID("ID_TEST_ADDPROVISION");
    const wxString name =
        TWAppController::Get()->AddProvision(test ? PROVISION_ADHOC : PROVISION_APPSTORE);
    if (name.empty())
        return;
    (test ? config.iosInfo.testProvision : config.iosInfo.releaseProvision) = name;
    UpdateProvision();
}

void TWAppIOSInfoView::OnEditProvision(wxCommandEvent& event)
{
    const bool test = event.GetId() == XRCID("ID_EDIT_PROVISION");
    {
        TWProvisionEditor editor(this, test ? PROVISION_ADHOC : PROVISION_APPSTORE);
        editor.ShowModal();
    }
    // The editor may have removed profiles. A stored name whose file is gone is cleared for both
    // targets, whichever was edited, so the refill falls back to the first entry.
    if (TWAppConfig::FindProvisionFile(PROVISION_ADHOC, config.iosInfo.testProvision) < 0)
        config.iosInfo.testProvision.clear();
    if (TWAppConfig::FindProvisionFile(PROVISION_APPSTORE, config.iosInfo.releaseProvision) < 0)
        config.iosInfo.releaseProvision.clear();
    UpdateProvision();
}

bool TWAppIOSInfoView::CheckProfile(ProvisioningTarget target, bool output, wxChoice* choice,
                                    const wxString& sha1, wxString& chosen)
{
    // Cleared first so that an output that is off, or a list with no selection, stores an empty
    // profile name in CheckPage.
    chosen.clear();
    if (!output || !choice || choice->GetSelection() == wxNOT_FOUND)
        return true;
    // A profile that does not fit is corrected in its own list.
    const char* profileId = target == PROVISION_ADHOC ? "ID_TEST_PROVISION" : "ID_RELEASE_PROVISION";
    // The file name is the profile name plus the extension, looked up in target's profile folder;
    // this file is what the bundle id and certificate are tested against.
    const wxString name = TWAppConfig::GetProvisionName(target, choice->GetSelection());
    const wxString file = name + ".mobileprovision";
    const wxString path = TWAppConfig::GetProvisionPath(target, file);
    if (!IOS_CheckProvisioningBundleID(path, config.iosInfo.bundleID)) {
        const char* key = target == PROVISION_ADHOC ? "VLD_TESTPROVISION_BUNDLE_ID_UNMATCH"
                                                    : "VLD_RELEASEPROVISION_BUNDLE_ID_UNMATCH";
        return FailAt(wxTranslationWith(key, file), profileId);
    }
    CertificateItem item;
    // The identity's certificate PEM is found by the SHA-1 that CheckPage has just settled, so the
    // profile is tested against the identity now selected.
    Certificate::Get()->FindItemBySha1(sha1, item);
    if (!IOS_CheckProvisioningCertificate(path, item.pem))
        return FailAt(wxTranslationWith("VLD_TESTPROVISION_CA_UNMATCH", file), profileId);
    chosen = name;
    return true;
}

bool TWAppIOSInfoView::CheckPage()
{
    // Validators move the controls into the working copy; on failure the page is brought to the
    // front.
    if (!wxPanel::TransferDataFromWindow()) {
        ShowPage();
        return false;
    }
    IOSAppInfo& ios = config.iosInfo;
    const wxString& id = ios.bundleID;
    // An app with iOS export off needs nothing more: the other fields stay as they were, and
    // CommitPage stores only the switch.
    if (app && !config.enableIOSExport)
        return true;
    // Example: "a.bcd" (5 characters) passes this test, while "a.bc" (4) fails it.
    if (app && id.length() < 5)
        return FailAt(wxGetTranslation("VLD_IOSBundleIDEmpty"), "ID_BUNDLEID");
    // The settings sheet holds what new apps start from, not an app: an
    // empty App ID there is one each app is given later, on its own page.
    static const wxRegEx pattern(".*\\.\\w+", wxRE_ADVANCED);
    // The pattern is unanchored, so it needs a dot followed by at least one word character
    // somewhere: "com.example" matches, while "example" and "example." do not. A non-empty id in
    // the settings sheet must match as well.
    if ((app || !id.empty()) && !pattern.Matches(id))
        return FailAt(wxGetTranslation("VLD_IOSBundleIDBad"), "ID_BUNDLEID");
    // firstValidate is cleared before the scan, so the question is asked at most once per page. A
    // later OK skips the scan even after a No.
    if (app && firstValidate) {
        firstValidate = false;
        TWAppManager* list = TWAppManager::Get();
        for (long i = 0; i < list->GetAppCount(); ++i) {
            TWApp* other = list->GetAppAtIndex(i);
            if (!other || other == app || other->config.iosInfo.bundleID != id)
                continue;
            ShowPage();
            // Yes accepts the shared id and goes on with the checks. No puts the focus on the id
            // and fails without a message, because the question was the message.
            if (wxYesNoMsgBox(this, wxGetTranslation("VLD_IOSBundleIDRepeat")) == wxID_NO) {
                TWFocusFieldAtFault(this, "ID_BUNDLEID");
                return false;
            }
            break;
        }
    }

    // Identities: the chosen one by SHA-1, and its name with it so that the
    // two never name different identities.
    auto identity = [](wxChoice* choice, wxString& sha1, wxString& name) {
        // With no usable selection, the stored pair is cleared only when the choice is missing or
        // empty. When the choice has items but none selected, or under IOSMac_IsOS10_5, the pair
        // is kept as it was.
        if (!choice || choice->GetSelection() == wxNOT_FOUND || IOSMac_IsOS10_5()) {
            if (!choice || choice->IsEmpty()) {
                sha1.clear();
                name.clear();
            }
            return;
        }
        CertificateItem item;
        // The selection index is a store index because FillIdentities appended the labels in store
        // order.
        Certificate::Get()->GetItem(choice->GetSelection(), item);
        sha1 = item.sha1;
        name = item.name;
    };
    identity(testCA, ios.testCASha1, ios.testCA);
    identity(releaseCA, ios.releaseCASha1, ios.releaseCA);

    // The identities are settled first because each profile is tested against the SHA-1 chosen
    // just above.
    wxString testName, releaseName;
    if (!CheckProfile(PROVISION_ADHOC, ios.enableTestOutput, testProvision, ios.testCASha1,
                      testName))
        return false;
    if (!CheckProfile(PROVISION_APPSTORE, ios.enableAppStoreOutput, releaseProvision,
                      ios.releaseCASha1, releaseName))
        return false;
    // The names are replaced only after both profiles pass. A failure leaves the previous names in
    // the copy, while an output that is off stores an empty name.
    ios.testProvision = testName;
    ios.releaseProvision = releaseName;
    if (auto* category = XRCCTRL(*this, "ID_CATEGORY", wxChoice))
        ios.appCategory = TWAppConfig::GetAppCategoryItem(category->GetSelection());

    // Checked before anything is stored, so a sheet left open here has
    // changed nothing.
    if (app && config.enableIOSExport && !ios.enableTestOutput && !ios.enableAppStoreOutput)
        return FailAt("Please choose a Code Sign option or disable iOS App", "ID_OUTPUTTEST");
    return true;
}

// For an app, the export switch is always stored, and the iOS fields only while export is on.
// Without an app, the defaults are loaded fresh, the listed fields overwritten and the defaults
// saved. Fields of the target that are not listed here keep their values.
void TWAppIOSInfoView::CommitPage()
{
    std::unique_ptr<TWAppConfig> defaults;
    TWAppConfig* target = nullptr;
    if (app) {
        app->config.enableIOSExport = config.enableIOSExport;
        if (!config.enableIOSExport)
            return;
        target = &app->config;
    } else {
        defaults.reset(TWAppConfig::LoadDefault());
        target = defaults.get();
    }
    const IOSAppInfo& from = config.iosInfo;
    IOSAppInfo& to = target->iosInfo;
    to.testProvision = from.testProvision;
    to.releaseProvision = from.releaseProvision;
    to.testCA = from.testCA;
    to.releaseCA = from.releaseCA;
    to.bundleID = from.bundleID;
    to.appCategory = from.appCategory;
    to.enableTestOutput = from.enableTestOutput;
    to.enableAppStoreOutput = from.enableAppStoreOutput;
    target->enableIOSExport = config.enableIOSExport;
    to.releaseCASha1 = from.releaseCASha1;
    to.testCASha1 = from.testCASha1;
    // Only the settings sheet saves here; an app's configuration is changed in memory.
    if (defaults)
        TWAppConfig::SaveDefault(defaults.get());
}
