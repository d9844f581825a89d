#include "TWCodesignIPA.h"

#include <wx/choice.h>
#include <wx/dir.h>
#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

#include <sys/stat.h>

#include "Certificate.h"
#include "IOSAppInfoPlist.h"
#include "IOSTools.h"
#include "TWAppConfig.h"
#include "TWAppController.h"
#include "TWAppIOSInfoView.h"
#include "TWAppPublishReport.h"
#include "TWAtomicSave.h"
#include "TWConfig.h"
#include "TWHelpSite.h"
#include "TWLink.h"
#include "TWMessageBox.h"
#include "TWProvisionEditor.h"
#include "TWStop.h"
#include "TWSystemError.h"
#include "TWWorkFolder.h"
#include "TWZip.h"

wxDEFINE_EVENT(TWCODESIGN_OK, wxCommandEvent);
wxDEFINE_EVENT(TWCODESIGN_ERROR, wxCommandEvent);

namespace {

TWCodesignIPA::FileChooser g_fileChooser;

// The first "*.app" folder of Payload, by name so that the choice does not
// depend on the order the file system lists; empty when there is none.
wxString FindAppBundle(const wxString& payload)
{
    wxDir dir;
    if (!wxDir::Exists(payload) || !dir.Open(payload))
        return wxEmptyString;
    wxArrayString bundles;
    wxString entry;
    for (bool more = dir.GetFirst(&entry, "*.app", wxDIR_DIRS | wxDIR_HIDDEN); more;
         more = dir.GetNext(&entry))
        bundles.Add(entry);
    if (bundles.empty())
        return wxEmptyString;
    bundles.Sort();
    return payload + "/" + bundles[0];
}

} // namespace

// --- Progress box --------------------------------------------------------------

TWCodesignIPAProgress::TWCodesignIPAProgress(wxWindow* parent)
{
    wxXmlResource::Get()->LoadDialog(this, parent, "ID_CODESIGNIPAPROGRESS");
    Bind(wxEVT_CLOSE_WINDOW, &TWCodesignIPAProgress::OnClose, this);
    Layout();
    Fit();
    Centre(wxBOTH);
}

void TWCodesignIPAProgress::OnClose(wxCloseEvent& event)
{
    // Only the worker's result ends the box: the tool must outlive it.
    if (event.CanVeto())
        event.Veto();
}

// --- Result sink -----------------------------------------------------------------

void TWCodesignResultSink::Post(const wxEventType& type, const wxString& reason)
{
    wxMutexLocker locked(lock);
    if (!handler)
        return;
    auto* event = new wxCommandEvent(type, 0);
    event->SetString(reason);
    wxQueueEvent(handler, event);
}

void TWCodesignResultSink::Detach()
{
    wxMutexLocker locked(lock);
    handler = nullptr;
}

// --- Worker ----------------------------------------------------------------------

TWCodesignIPAThread::TWCodesignIPAThread(std::shared_ptr<TWCodesignResultSink> sink,
                                         const wxFileName& ipa, const wxString& provisionFile,
                                         ProvisioningTarget kind, const wxString& certSha1)
    : sink(std::move(sink)), ipaFile(ipa),
      provisionFile(provisionFile), kind(kind), certSha1(certSha1)
{
}

bool TWCodesignIPAThread::Resign(wxString& reason)
{
    // What the steps below log, so that a failure can say why.
    TWSystemReasonLog log;
    const wxString ipa = ipaFile.GetFullPath();
    wxLogMessage("TWCodesignIPA codesign %s", ipa);
    // A fresh folder of this run alone, removed however the run ends: no
    // other run, of this instance or another, unpacks into it or empties it.
    const TWWorkFolder folder(TWJob::Resign);
    if (!folder.IsOk()) {
        reason = folder.Why();
        return false;
    }
    const wxString work = folder.Path() + "/ipa";
    // A step's reason: what the system said, where it said something, else
    // what the step itself gives.
    auto fail = [&](bool error, const wxString& line, const wxString& why) {
        // Stopped (the program ends): the step did not fail, nothing was
        // written over the package, and the work folder goes with the
        // return.  One line says so.
        if (TWStopRequested()) {
            reason = "The re-signing was stopped; the package is left as it was";
            wxLogMessage("TWCodesignIPA stopped; the package is left as it was");
            return false;
        }
        reason = !log.Last().empty() ? log.Last() : !why.empty() ? why : line;
        if (error)
            wxLogError("%s", line);
        else
            wxLogMessage("%s", line);
        return false;
    };

    // The unpacking logs nothing but its refusals: the first is the reason.
    log.Forget();
    if (!ExtractZipFiles(ipa, work))
        return fail(false, "TWCodesignIPA unzip ipa error", log.First());

    log.Forget();
    const wxString bundle = FindAppBundle(work + "/Payload");
    if (bundle.empty())
        return fail(true, "TWCodesignIPA no app bundle in Payload",
                    "The package's Payload folder holds no app bundle (a folder named *.app)");

    const wxString embedded = bundle + "/embedded.mobileprovision";
    wxLogMessage("TWCodesignIPA copy provision file %s, to %s", provisionFile, embedded);
    // The name is replaced, not written through: whatever the package put
    // there (a link, say) must not decide where the profile lands.
    wxString why;
    std::string profile;
    log.Forget();
    if (!IOS_ReadProfile(provisionFile, profile, &why) || !wxSaveFileAtomically(embedded, profile))
        return fail(true, "TWCodesignIPA copy provision file error", why);

    // Signed with entitlements of another team or kind than the embedded
    // profile grants, the app would not install.
    log.Forget();
    if (!IOS_FitEntitlementsToProfile(bundle, provisionFile, kind, why))
        return fail(true, "TWCodesignIPA entitlements error", why);

    log.Forget();
    if (!IOS_Codesign(bundle, certSha1, &why))
        return fail(true, "TWCodesignIPA codesign error", why);

    // The package is rebuilt beside the source and renamed over it only when
    // complete; it keeps the source file's permissions.
    struct stat before;
    const bool hadMode = stat(ipa.fn_str(), &before) == 0;
    log.Forget();
    if (!CreateZipFromDir(work.wc_str(), ipa.wc_str()))
        return fail(true, "TWCodesignIPA create ipa error",
                    wxString::Format("Cannot write the package %s", ipa));
    if (hadMode)
        chmod(ipa.fn_str(), before.st_mode & 07777);
    return true;
}

wxThread::ExitCode TWCodesignIPAThread::Entry()
{
    wxString reason;
    const bool ok = Resign(reason);
    sink->Post(ok ? TWCODESIGN_OK : TWCODESIGN_ERROR, ok ? wxString() : reason);
    return nullptr;
}

// --- The tool ----------------------------------------------------------------------

wxBEGIN_EVENT_TABLE(TWCodesignIPA, wxDialog)
    EVT_BUTTON(XRCID("ID_CODESIGN"), TWCodesignIPA::OnCodesign)
    EVT_BUTTON(XRCID("ID_SELSOURCEFILE"), TWCodesignIPA::OnSelectSourceFile)
    EVT_BUTTON(XRCID("ID_TEST_ADDPROVISION"), TWCodesignIPA::OnAddProvision)
    EVT_BUTTON(XRCID("ID_EDIT_PROVISION"), TWCodesignIPA::OnEditProvision)
wxEND_EVENT_TABLE()

void TWCodesignIPA::SetFileChooser(FileChooser chooser)
{
    g_fileChooser = std::move(chooser);
}

TWCodesignIPA::TWCodesignIPA(wxWindow* parent)
    : sink(std::make_shared<TWCodesignResultSink>(this))
{
    wxXmlResource::Get()->LoadDialog(this, parent, "ID_CODESIGNIPA");
    testCA = XRCCTRL(*this, "ID_TEST_CA", wxChoice);
    testProvision = XRCCTRL(*this, "ID_TEST_PROVISION", wxChoice);
    wxASSERT_MSG(testCA && testProvision, "ID_CODESIGNIPA lacks its choices");
    UpdateCA();
    UpdateProvision();

    Bind(TWCODESIGN_OK, &TWCodesignIPA::OnCodesignOK, this);
    Bind(TWCODESIGN_ERROR, &TWCodesignIPA::OnCodesignError, this);
    TWLink* howtoCodesign =
        TWMakeLink(FindWindow(XRCID("ID_HOWTOCODESIGN")), [this] { OnHowtoCodesign(); });
    TWLink* howtoProvision = TWMakeLink(FindWindow(XRCID("ID_HOWTOCREATEPROVISIONING")),
                                        [this] { OnHowtoCreateProvisioning(); });
    wxASSERT_MSG(howtoCodesign && howtoProvision, "ID_CODESIGNIPA lacks its links");
    wxUnusedVar(howtoCodesign);
    wxUnusedVar(howtoProvision);
    Layout();
    Fit();
    CentreOnParent();
}

TWCodesignIPA::~TWCodesignIPA()
{
    // A worker still running reports to nobody.
    sink->Detach();
}

void TWCodesignIPA::SetSourceFile(const wxString& path)
{
    if (auto* source = XRCCTRL(*this, "ID_SOURCEFILE", wxStaticText)) {
        // The label keeps the place the layout gives it (it never resizes
        // itself) and shortens a longer path in the middle.
        source->SetLabelText(path);
        source->SetToolTip(path);
        Layout();
    }
}

wxString TWCodesignIPA::GetSourceFile() const
{
    auto* source = XRCCTRL(*this, "ID_SOURCEFILE", wxStaticText);
    return source ? source->GetLabelText() : wxString();
}

void TWCodesignIPA::UpdateCA()
{
    if (!testCA)
        return;
    std::unique_ptr<TWAppConfig> defaults(TWAppConfig::LoadDefault());
    testCA->Clear();
    Certificate* certificates = Certificate::Get();
    int chosen = -1;
    for (int i = 0; i < certificates->GetCount(); ++i) {
        CertificateItem item;
        certificates->GetItem(i, item);
        testCA->Append(item.label);
        if (item.sha1 == defaults->iosInfo.releaseCASha1)
            chosen = i;
    }
    if (testCA->GetCount() > 0)
        testCA->SetSelection(chosen >= 0 ? chosen : 0);
}

void TWCodesignIPA::UpdateProvision()
{
    if (!testProvision)
        return;
    std::unique_ptr<TWAppConfig> defaults(TWAppConfig::LoadDefault());
    testProvision->Clear();
    const int count = TWAppConfig::GetProvisionCount(PROVISION_ALL);
    int chosen = -1;
    for (int i = 0; i < count; ++i) {
        const wxString name = TWAppConfig::GetProvisionName(PROVISION_ALL, i);
        testProvision->Append(name);
        if (name == defaults->iosInfo.releaseProvision)
            chosen = i;
    }
    if (count > 0)
        testProvision->SetSelection(chosen >= 0 ? chosen : 0);
}

bool TWCodesignIPA::Validate()
{
    const wxString source = GetSourceFile();
    if (source.empty() || !wxFileName::Exists(source)) {
        wxLogUserMsgBox(this, "%s", wxGetTranslation("VLD_CODESIGNIPA_SourceFileNotFound"));
        // The file is shown in a label, which takes no focus: its button.
        if (wxWindow* choose = FindWindow(XRCID("ID_SELSOURCEFILE")))
            choose->SetFocus();
        return false;
    }
    return true;
}

void TWCodesignIPA::OnSelectSourceFile(wxCommandEvent&)
{
    wxString path;
    if (g_fileChooser) {
        path = g_fileChooser(this);
    } else {
        wxFileDialog chooser(this, wxGetTranslation("SelectIPAFile"), wxEmptyString, wxEmptyString,
                             "ipa files (*.ipa)|*.ipa", wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        if (chooser.ShowModal() == wxID_OK)
            path = chooser.GetPath();
    }
    if (!path.empty())
        SetSourceFile(path);
}

void TWCodesignIPA::OnAddProvision(wxCommandEvent&)
{
    const wxString name = TWAppController::Get()->AddProvision(PROVISION_ALL);
    if (name.empty())
        return;
    std::unique_ptr<TWAppConfig> defaults(TWAppConfig::LoadDefault());
    defaults->iosInfo.releaseProvision = name;
    TWAppConfig::SaveDefault(defaults.get());
    UpdateProvision();
}

void TWCodesignIPA::OnEditProvision(wxCommandEvent&)
{
    {
        TWProvisionEditor editor(this, PROVISION_ALL);
        editor.ShowModal();
    }
    std::unique_ptr<TWAppConfig> defaults(TWAppConfig::LoadDefault());
    if (TWAppConfig::FindProvisionFile(PROVISION_ALL, defaults->iosInfo.releaseProvision) == -1)
        defaults->iosInfo.releaseProvision = wxEmptyString;
    TWAppConfig::SaveDefault(defaults.get());
    UpdateProvision();
}

void TWCodesignIPA::OnCodesign(wxCommandEvent&)
{
    if (!Validate())
        return;
    wxString noTemp;
    if (TWConfig::GetTempPath(&noTemp).empty()) {
        wxLogUserMsgBox(this, "%s", noTemp);
        return;
    }

    // The profile file of the line the user chose: a name may stand in both
    // lists, and the line's position says which list it was shown from.
    // What kind of profile it is, the profile itself says (below).
    const int index = testProvision ? testProvision->GetSelection() : wxNOT_FOUND;
    const int adhocCount = TWAppConfig::GetProvisionCount(PROVISION_ADHOC);
    wxString name;
    wxString profile = ".mobileprovision";
    if (index != wxNOT_FOUND) {
        const ProvisioningTarget list = index < adhocCount ? PROVISION_ADHOC : PROVISION_APPSTORE;
        name = TWAppConfig::GetProvisionName(PROVISION_ALL, index);
        if (!name.empty())
            profile = TWAppConfig::GetProvisionPath(list, name) + ".mobileprovision";
    }

    // A choice that is missing is named; it is no mismatch of the two.
    const bool noIdentity = !testCA || testCA->GetSelection() == wxNOT_FOUND;
    const bool noProfile = name.empty();
    if (noIdentity || noProfile) {
        wxString message = wxGetTranslation(noIdentity && noProfile ? "VLD_CODESIGNIPA_NoChoices"
                                            : noIdentity            ? "VLD_CODESIGNIPA_NoIdentity"
                                                                    : "VLD_CODESIGNIPA_NoProfile");
        if (noIdentity && Certificate::Get()->GetCount() == 0)
            message << "\n\n" << TWNoIdentityHint();
        wxLogUserMsgBox(this, "%s", message);
        return;
    }

    CertificateItem identity;
    Certificate::Get()->GetItem(testCA->GetSelection(), identity);

    if (!IOS_CheckProvisioningCertificate(profile, identity.pem)) {
        const wxString message =
            wxString::Format(wxGetTranslation("VLD_TESTPROVISION_CA_UNMATCH"), name);
        wxLogUserMsgBox(this, "%s", message);
        return;
    }

    ProvisioningTarget kind = PROVISION_APPSTORE;
    IOS_CheckProvisioningTarget(profile, kind);
    appStoreProfile = kind == PROVISION_APPSTORE;
    thread = new TWCodesignIPAThread(sink, wxFileName(GetSourceFile()), profile, kind,
                                     identity.sha1);
    if (thread->Create() != wxTHREAD_NO_ERROR || thread->Run() != wxTHREAD_NO_ERROR) {
        // Nobody could end a progress box waiting for a worker that never ran.
        delete thread;
        thread = nullptr;
        wxLogError("TWCodesignIPA cannot start the worker thread");
        wxLogUserMsgBox(this, "%s", wxGetTranslation("VLD_CODESIGNIPA_Busy"));
        return;
    }
    progress = new TWCodesignIPAProgress(this);
    progress->ShowModal();
    progress->Destroy();
    progress = nullptr;
    thread = nullptr; // it has ended and freed itself
    if (IsModal())
        EndModal(wxID_OK);
}

// The result ends the progress box, which can only happen from its own
// loop: with a box over it, the result waits until that box has closed.
void TWCodesignIPA::OnCodesignOK(wxCommandEvent&)
{
    TWActOnWorkerEnd(progress, [this] {
        if (progress && progress->IsModal())
            progress->EndModal(wxID_OK);
        TWAppPublishReport report(this, wxFileName(GetSourceFile()), appStoreProfile);
        report.ShowModal();
    });
}

void TWCodesignIPA::OnCodesignError(wxCommandEvent& event)
{
    TWActOnWorkerEnd(progress, [this, reason = event.GetString()] {
        if (progress && progress->IsModal())
            progress->EndModal(wxID_OK);
        TWAppPublishFailed failed(this, wxGetTranslation("AppPublishFailed_ResignTitle"),
                                  wxGetTranslation("AppPublishFailed_ResignHeadline"), wxString(),
                                  reason);
        failed.ShowModal();
    });
}

void TWCodesignIPA::OnHowtoCodesign()
{
    TWOpenHelpPage("tomewright/create-distribution-certificate.html");
}

void TWCodesignIPA::OnHowtoCreateProvisioning()
{
    TWOpenHelpPage("tomewright/create-provisioning-profile.html");
}
