#include "TWAppAndroidInfoView.h"

#include <wx/checkbox.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/translation.h>
#include <wx/valgen.h>
#include <wx/valtext.h>
#include <wx/xrc/xmlres.h>

#include <memory>
#include <string>

#include "AndroidTools.h"
#include "TWAndroidRules.h"
#include "TWApp.h"
#include "TWAppManager.h"
#include "TWAtomicSave.h"
#include "TWConfig.h"
#include "TWEvent.h"
#include "TWInputFile.h"
#include "TWMessageBox.h"
#include "TWTextValidator.h"
#include "TWUtils.h"
#include "TWWorkFolder.h"

wxBEGIN_EVENT_TABLE(TWAppAndroidInfoView, TWAppPage)
    EVT_BUTTON(XRCID("ID_CREATE_CA"), TWAppAndroidInfoView::OnCreateCA)
    EVT_BUTTON(XRCID("ID_EXPORT_CA"), TWAppAndroidInfoView::OnExportCA)
    EVT_BUTTON(XRCID("ID_IMPORT_CA"), TWAppAndroidInfoView::OnImportCA)
    EVT_CHECKBOX(XRCID("ID_ENABLEAPK"), TWAppAndroidInfoView::OnEnable)
wxEND_EVENT_TABLE()

namespace {

void ShowKey(wxWindow* parent, const char* key)
{
    wxLogUserMsgBox(parent, "%s", wxGetTranslation(key));
}

bool LoadKeyInfo(const wxString& keystore, AndroidKeyInfo& info)
{
    return Android_LoadKeyInfo(keystore, TWAppConfig::GetDefaultKeystoreAlias(),
                               TWAppConfig::GetDefaultKeystorePass(), info);
}

// Copies a keystore over target atomically (target is either the old file
// or a whole copy).  Every copy holds the signing key: it is the user's
// alone (0600) from its first byte, wherever it goes.
bool CopyKeystore(const wxString& source, const wxString& target)
{
    std::string bytes;
    return wxFileExists(source) && wxReadFileBytes(source, bytes, kMaxKeystoreSize) &&
           wxSaveFileAtomically(target, bytes, 0600);
}

// Whether bytes are a keystore the program can sign with: keytool reads
// them from a private file of a work folder, so the bytes checked are the
// bytes that are then kept (keytool given the chosen name would read
// whatever stands there at that moment), and the copy of the signing key
// goes with the folder even when the program is killed meanwhile.
bool LoadKeyInfoOf(const std::string& bytes, AndroidKeyInfo& info)
{
    const TWWorkFolder work(TWJob::Keystore);
    if (!work.IsOk())
        return false;
    const wxString path = work.Path() + "/import.keystore";
    return wxSaveFileAtomically(path, bytes, 0600) && LoadKeyInfo(path, info);
}

// The label is as wide as the widest fingerprint from the start, so the
// page (its package-name field in the same column) keeps its layout when
// the fingerprint replaces the shorter texts.
void KeepRoomForFingerprint(wxStaticText* label)
{
    wxString widestDigit = "0";
    for (const char* digit = "0123456789ABCDEF"; *digit; ++digit)
        if (label->GetTextExtent(wxString(*digit)).x > label->GetTextExtent(widestDigit).x)
            widestDigit = wxString(*digit);
    wxString widest = widestDigit + widestDigit;
    for (int pair = 1; pair < 20; ++pair)
        widest << ":" << widestDigit << widestDigit;
    label->SetMinSize(wxSize(label->GetTextExtent(widest).x, -1));
}

} // namespace

TWAppAndroidInfoView::TWAppAndroidInfoView(wxWindow* parent, TWApp* app) : app(app)
{
    LoadLayout(parent, "ID_APPANDROIDINFO");
    Layout();
    if (app) {
        config = app->config;
    } else {
        std::unique_ptr<TWAppConfig> defaults(TWAppConfig::LoadDefault());
        config = *defaults;
    }
    if (auto* field = XRCCTRL(*this, "ID_BUNDLEID", wxTextCtrl)) {
        TWTextValidator validator(wxFILTER_INCLUDE_CHAR_LIST, &config.androidInfo.bundleID, 33);
        validator.SetCharIncludes("abcdefghijklmnopqrstuvwxyz.");
        field->SetValidator(validator);
    }
    if (auto* box = XRCCTRL(*this, "ID_ENABLEAPK", wxCheckBox))
        box->SetValidator(wxGenericValidator(&config.enableAndroidExport));
    if (auto* label = XRCCTRL(*this, "ID_CAINFO", wxStaticText)) {
        KeepRoomForFingerprint(label);
        if (config.androidInfo.keystoreAlias.empty())
            label->SetLabel(wxGetTranslation("AppAndroidInfo_NoCA"));
    }
    firstValidate = true;
    UpdateData();
    UpdateState();
}

void TWAppAndroidInfoView::UpdateData()
{
    if (config.androidInfo.keystoreAlias.empty() &&
        wxFileExists(TWAppConfig::GetDefaultKeystoreFile()))
        config.androidInfo.keystoreAlias = TWAppConfig::GetDefaultKeystoreAlias();
    UpdateCAInfo();
    wxPanel::TransferDataToWindow();
}

void TWAppAndroidInfoView::UpdateCAInfo()
{
    const unsigned request = ++keyInfoRequest;
    const wxString keystore = TWAppConfig::GetDefaultKeystoreFile();
    // No file: nothing for keytool to read.
    if (!wxFileExists(keystore)) {
        ShowKeyInfo(request, false, AndroidKeyInfo());
        return;
    }
    if (auto* label = XRCCTRL(*this, "ID_CAINFO", wxStaticText))
        label->SetLabel(wxGetTranslation("AppAndroidInfo_ReadingCA"));
    const std::weak_ptr<bool> page = lifetime;
    // The reader tells its end on its worker thread; the bus, made on this
    // thread before any worker, takes it back here.
    TWEvent* const bus = TWEvent::Get();
    const bool started = Android_LoadKeyInfoLater(
        keystore, TWAppConfig::GetDefaultKeystoreAlias(), TWAppConfig::GetDefaultKeystorePass(),
        [this, page, request, bus](bool loaded, const AndroidKeyInfo& info) {
            bus->CallAfter([this, page, request, loaded, info] {
                if (!page.expired())
                    ShowKeyInfo(request, loaded, info);
            });
        });
    if (!started)
        ShowKeyInfo(request, false, AndroidKeyInfo());
}

void TWAppAndroidInfoView::ShowKeyInfo(unsigned request, bool loaded, const AndroidKeyInfo& info)
{
    if (request != keyInfoRequest)
        return;
    auto* label = XRCCTRL(*this, "ID_CAINFO", wxStaticText);
    // A keystore that cannot be read shows as none, never with the
    // fingerprint of the keystore it replaced.
    if (label)
        label->SetLabel(loaded ? info.SHA1 : wxGetTranslation("AppAndroidInfo_NoCA"));
    if (loaded)
        config.androidInfo.keystoreAlias = TWAppConfig::GetDefaultKeystoreAlias();
    RelayoutAround();
}

void TWAppAndroidInfoView::UpdateState()
{
    auto* box = XRCCTRL(*this, "ID_ENABLEAPK", wxCheckBox);
    if (box)
        wxEnableSectionOf(box, box->GetValue());
}

void TWAppAndroidInfoView::OnEnable(wxCommandEvent&)
{
    UpdateState();
}

void TWAppAndroidInfoView::OnCreateCA(wxCommandEvent&)
{
    if (!config.androidInfo.keystoreAlias.empty() &&
        wxYesNoMsgBox(this, wxGetTranslation("AppAndroidInfo_ConfirmCreateCA"), TWReturnAnswers::No) == wxID_NO)
        return;
    const wxString keystore = TWAppConfig::GetDefaultKeystoreFile();
    if (!Android_CreateKey(TWAppConfig::GetDefaultKeystoreAlias(),
                           TWAppConfig::GetDefaultKeystorePass(), keystore)) {
        ShowKey(this, "AppAndroidInfo_CreateCAError");
        return;
    }
    AndroidKeyInfo info;
    if (LoadKeyInfo(keystore, info)) {
        ShowKeyInfo(++keyInfoRequest, true, info);
        ShowKey(this, "AppAndroidInfo_CreateCASuccessed");
    } else {
        ShowKey(this, "AppAndroidInfo_CreateCAError");
    }
}

void TWAppAndroidInfoView::OnExportCA(wxCommandEvent&)
{
    const wxString folder = TWChooseFolder(this, wxGetTranslation("SelectExportCAPath"));
    if (folder.empty())
        return;
    const wxString target = folder + "/Tomewright.keystore";
    if (wxFileExists(target) &&
        wxYesNoMsgBox(this, wxGetTranslation("ExportCA_Replace"), TWReturnAnswers::No) == wxID_NO)
        return;
    ShowKey(this, CopyKeystore(TWAppConfig::GetDefaultKeystoreFile(), target) ? "ExportCA_OK"
                                                                           : "ExportCA_Error");
}

void TWAppAndroidInfoView::OnImportCA(wxCommandEvent&)
{
    const wxString source = TWChooseFile(this, wxGetTranslation("SelectImportCAFile"),
                                         "keystore files (*.keystore)|*.keystore");
    if (source.empty())
        return;
    // Only a keystore the program can sign with may replace the one it
    // has: the key under the program's alias, opened by its password.
    // Read once, as a file the user supplies: a FIFO or a device at that
    // name is refused at once instead of waiting for ever.
    std::string bytes;
    AndroidKeyInfo info;
    wxString why;
    if (!wxReadFileBytes(source, bytes, kMaxKeystoreSize, &why)) {
        wxShowUserMsgBox(this, wxGetTranslation("ImportCA_Error"), why);
        return;
    }
    if (!LoadKeyInfoOf(bytes, info)) {
        ShowKey(this, "ImportCA_NotKeystore");
        return;
    }
    const wxString keystore = TWAppConfig::GetDefaultKeystoreFile();
    if (wxFileExists(keystore) &&
        wxYesNoMsgBox(this, wxGetTranslation("ImportCA_Replace"), TWReturnAnswers::No) == wxID_NO)
        return;
    wxLogInfo("Import CA from %s to %s", source, keystore);
    if (!wxSaveFileAtomically(keystore, bytes, 0600)) {
        ShowKey(this, "ImportCA_Error");
        return;
    }
    ShowKey(this, "ImportCA_OK");
    UpdateCAInfo();
}

bool TWAppAndroidInfoView::Fail(const char* key)
{
    return FailWith(wxGetTranslation(key));
}

bool TWAppAndroidInfoView::FailWith(const wxString& message)
{
    return FailAt(message, "ID_BUNDLEID");
}

bool TWAppAndroidInfoView::CheckPage()
{
    if (!wxPanel::TransferDataFromWindow()) {
        ShowPage();
        return false;
    }
    if (!app || !config.enableAndroidExport)
        return true;
    const wxString& name = config.androidInfo.bundleID;
    if (name.length() < 5)
        return Fail("VLD_AndroidBundleIDEmpty");
    if (wxIsdigit(name[4]))
        return Fail("VLD_AndroidBundleIDNumberError");
    wxString why;
    if (!TWIsAndroidPackageName(name, &why))
        return FailWith(why);
    if (firstValidate) {
        firstValidate = false;
        TWAppManager* list = TWAppManager::Get();
        for (int i = 0; i < (int)list->GetAppCount(); ++i) {
            TWApp* other = list->GetAppAtIndex(i);
            if (!other || other == app || other->config.androidInfo.bundleID != name)
                continue;
            ShowPage();
            if (wxYesNoMsgBox(this, wxGetTranslation("VLD_AndroidBundleIDRepeat")) == wxID_NO) {
                if (wxWindow* field = FindWindow(XRCID("ID_BUNDLEID")))
                    field->SetFocus();
                return false;
            }
            break;
        }
    }
    return true;
}

void TWAppAndroidInfoView::CommitPage()
{
    if (app) {
        app->config.enableAndroidExport = config.enableAndroidExport;
        // Switched off, the page's other edits are dropped.  Only the
        // package name and the key alias are edited here: the version the
        // base-information page stored stays.
        if (config.enableAndroidExport) {
            app->config.androidInfo.bundleID = config.androidInfo.bundleID;
            app->config.androidInfo.keystoreAlias = config.androidInfo.keystoreAlias;
        }
        return;
    }
    std::unique_ptr<TWAppConfig> defaults(TWAppConfig::LoadDefault());
    defaults->androidInfo = config.androidInfo;
    defaults->enableAndroidExport = config.enableAndroidExport;
    TWAppConfig::SaveDefault(defaults.get());
}
