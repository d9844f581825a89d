/*
 * Carries out the top-level app actions through one controller made on first use. The selection is
 * a vector of app pointers, and each change to it posts EVENT_SELECTION_CHANGED through TWEvent so
 * that views can redraw. A new app goes through the wizard (or a test's runner); AdoptNewApp then
 * adds it to the list, saves, posts EVENT_APP_ADDED, selects it alone and publishes it. Publishing
 * takes the first selected app through the Xcode checks when iOS export is on, then the publish
 * window, then the report or failure dialog.
 */
#include "TWAppController.h"

#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <algorithm>

#include "ShellCommand.h"
#include "TWApp.h"
#include "TWAppConfig.h"
#include "TWAppManager.h"
#include "TWAppName.h"
#include "TWAppPropertyEditor.h"
#include "TWAppPublishReport.h"
#include "TWAppPublishWindow.h"
#include "TWEvent.h"
#include "TWMessageBox.h"
#include "TWNewAppWizard.h"

namespace {

// Made by the first call to Get; nothing here deletes it.
TWAppController* appController = nullptr;

// The parent of the message boxes and dialogs below; null while no application object exists.
wxWindow* TopWindow()
{
    return wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
}

// Hands id and data to TWEvent; the selection and list methods below call it after each change
// they make.
void Post(int id, void* data = nullptr)
{
    TWEvent::Get()->ProcessEvent(id, data);
}

} // namespace

TWAppController* TWAppController::Get()
{
    if (!appController)
        appController = new TWAppController();
    return appController;
}

TWAppController::TWAppController()
{
    TWAppManager::Get(); // the app list exists from here on
}

TWAppManager* TWAppController::List()
{
    // Not kept: a test may drop the list and read app.xml again.
    return TWAppManager::Get();
}

void TWAppController::SetWizardRunner(WizardRunner runner)
{
    wizardRunner = std::move(runner);
}

void TWAppController::SetProvisionFileChooser(FileChooser chooser)
{
    provisionFileChooser = std::move(chooser);
}

wxString TWAppController::GetXcodeStoreURL()
{
    wxString host;
    if (!wxGetEnv("TOMEWRIGHT_APPSTORE_HOST", &host) || host.empty())
        host = "itunes.apple.com";
    return "macappstore://" + host + "/app/id497799835?mt=12";
}

bool TWAppController::RunWizard(TWApp* app)
{
    // A test's runner replaces the wizard entirely, and its answer is returned as it is.
    if (wizardRunner)
        return wizardRunner(app);
    auto* wizard = new TWNewAppWizard(app);
    // The answer is read before the wizard is destroyed, whatever that answer is.
    const bool finished = wizard->RunModel();
    wizard->Destroy();
    return finished;
}

void TWAppController::AdoptNewApp(TWApp* app)
{
    // The list takes the app before saving, so a failed save only warns: the app stays in the list
    // for this run.
    List()->AddApp(app);
    // Told at Finish, before the publishing that follows: the packages
    // made now outlive the run, the app itself does not.
    if (!List()->Save())
        wxShowUserMsgBox(TopWindow(), wxGetTranslation("AppList_NewAppNotKept") + "\n" + List()->GetAppListFile());
    Post(EVENT_APP_ADDED, app);
    UnselectAllApp();
    SelectApp(app);
    PublishSelectedApp();
}

TWApp* TWAppController::CreateNewApp()
{
    auto* app = new TWApp();
    // On cancel the app was never added anywhere, so it is deleted here; on finish AdoptNewApp
    // hands it to the list.
    if (!RunWizard(app)) {
        delete app;
        return nullptr;
    }
    AdoptNewApp(app);
    return app;
}

void TWAppController::UnselectAllApp()
{
    selectedApps.clear();
    // Posts even when the selection was already empty.
    Post(EVENT_SELECTION_CHANGED);
}

void TWAppController::SelectApp(TWApp* app)
{
    // Null and already selected apps are ignored, so each app is in the selection at most once.
    if (!app || IsAppSelected(app))
        return;
    selectedApps.push_back(app);
    Post(EVENT_SELECTION_CHANGED);
}

void TWAppController::UnselectApp(TWApp* app)
{
    auto it = std::find(selectedApps.begin(), selectedApps.end(), app);
    if (it == selectedApps.end())
        return;
    selectedApps.erase(it);
    Post(EVENT_SELECTION_CHANGED);
}

bool TWAppController::IsAppSelected(TWApp* app) const
{
    return std::find(selectedApps.begin(), selectedApps.end(), app) != selectedApps.end();
}

void TWAppController::SelectAllApp()
{
    // The whole selection is replaced by the list's apps, in list order.
    selectedApps.clear();
    for (long i = 0; i < List()->GetAppCount(); ++i)
        selectedApps.push_back(List()->GetAppAtIndex(i));
    Post(EVENT_SELECTION_CHANGED);
}

unsigned TWAppController::GetSelectedAppCount() const
{
    return static_cast<unsigned>(selectedApps.size());
}

TWApp* TWAppController::GetSelectedAppAtIndex(long index) const
{
    // Any index outside the selection gives null rather than failing.
    if (index < 0 || index >= static_cast<long>(selectedApps.size()))
        return nullptr;
    return selectedApps[index];
}

bool TWAppController::CheckIOSTools(TWApp* app)
{
    // Every Xcode state handled by a case ends the action with false; the user's button only
    // decides whether the store page or Xcode itself is opened.
    switch (IOS_CheckXCRun()) {
    case XCRUN_NO_XCODE:
        if (wxYesNoMsgBox(nullptr,
                          "The latest version of Xcode is not installed. Please install or "
                          "upgrade Xcode from App Store. Then be sure to launch it once "
                          "before building your App.",
                          "  Install Xcode  ", "  Cancel  ") == wxID_YES)
            ShellCommand::Get()->OpenURL(GetXcodeStoreURL());
        return false;
    case XCRUN_XCODE_OLD:
        if (wxYesNoMsgBox(nullptr,
                          "Xcode is too old to support the latest version of iOS SDK. Please "
                          "upgrade Xcode to the latest version from App Store.",
                          "  Update Xcode  ", "  Cancel  ") == wxID_YES)
            ShellCommand::Get()->OpenURL(GetXcodeStoreURL());
        return false;
    case XCRUN_NOT_READY:
        if (wxYesNoMsgBox(nullptr,
                          "You have to launch Xcode once and click \"Agree\" to initiate it "
                          "after installing the latest version of Xcode.",
                          "  Launch Xcode  ", "  Cancel  ") == wxID_YES)
            ShellCommand::Get()->OpenApplication("/Applications/Xcode.app/Contents/MacOS/Xcode");
        return false;
    case XCRUN_CHECK_FAILED:
        wxLogUserMsgBox(nullptr, "%s", "Fail to check the status of Xcode developer tools.");
        return false;
    default:
        break;
    }
    const IOSAppInfo& ios = app->config.iosInfo;
    // Any one of test output, App Store output or Android export lets publishing go on.
    if (ios.enableTestOutput || ios.enableAppStoreOutput || app->config.enableAndroidExport)
        return true;
    // Which outputs to make is chosen on the app's pages; either answer
    // ends the action here.
    wxYesNoMsgBox(nullptr, wxString("You have not chosen to create app for testing or for "
                                    "submitting to AppStore.\n\nWould you like to choose "
                                    "right now?"));
    return false;
}

void TWAppController::PublishSelectedApp()
{
    // With nothing selected nothing happens; with several selected only the first is published.
    if (selectedApps.empty())
        return;
    TWApp* app = selectedApps[0];
    // The Xcode checks run only when the app has iOS export enabled.
    if (app->config.enableIOSExport && !CheckIOSTools(app))
        return;

    wxWindow* top = TopWindow();
    TWAppPublishWindow window(app, top);
    const int result = window.ShowModal();
    // OK shows the report, cancel shows nothing, and any other result shows the failure dialog.
    if (result == wxID_OK) {
        TWAppPublishReport report(top, app);
        report.ShowModal();
    } else if (result != wxID_CANCEL) {
        TWAppPublishFailed failed(top, app);
        failed.ShowModal();
    }
    // Leaving the scope destroys the window, which stops an export that
    // was abandoned and waits for its thread.
}

void TWAppController::RemoveSelectedApp()
{
    // No is the default answer; anything but Yes leaves the list and the selection as they were.
    if (wxYesNoMsgBox(TopWindow(), wxGetTranslation("RemoveAppAsk"), TWReturnAnswers::No) != wxID_YES)
        return;
    for (TWApp* app : selectedApps)
        List()->RemoveApp(app);
    // The selection is emptied once every app has been removed, so it keeps no pointer to a
    // removed app; the list is saved after the event, and the result of that save is not checked.
    selectedApps.clear();
    Post(EVENT_APPS_REMOVED);
    List()->Save();
}

void TWAppController::EditAppProperty(TWApp* app)
{
    auto* editor = new TWAppPropertyEditor(app);
    const int result = editor->ShowModal();
    editor->Destroy();
    // A result of zero from the editor leaves the list unsaved.
    if (result != 0)
        List()->Save();
}

wxString TWAppController::AddProvision(ProvisioningTarget target)
{
    wxWindow* top = TopWindow();
    wxString path;
    // A test's chooser replaces the file dialog; an empty answer ends the import as a cancel does.
    if (provisionFileChooser) {
        path = provisionFileChooser(top);
    } else {
        wxFileDialog chooser(top, wxGetTranslation("SelectProvisionFiles"), wxEmptyString,
                             wxEmptyString,
                             "Provision files (*.mobileprovision)|*.mobileprovision",
                             wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition,
                             wxDefaultSize, "filedlg");
        if (chooser.ShowModal() == wxID_OK)
            path = chooser.GetPath();
    }
    if (path.empty())
        return wxEmptyString;

    ProvisioningType type = PROVISION_DEVELOPMENT;
    // The checks run in order: a readable profile, then a distribution profile, then the wanted
    // target unless that is PROVISION_ALL; each failure shows its message and returns empty text.
    if (!IOS_CheckProvisioningType(path, type)) {
        wxLogUserMsgBox(top, "%s", wxGetTranslation("ProvisioningFile_Invalid"));
        return wxEmptyString;
    }
    if (type != PROVISION_DISTRIBUTION) {
        wxLogUserMsgBox(top, "%s", wxGetTranslation("ProvisioningFile_Not_Distribution"));
        return wxEmptyString;
    }
    ProvisioningTarget profileTarget = PROVISION_APPSTORE;
    // The call's result is not checked; profileTarget starts as PROVISION_APPSTORE.
    IOS_CheckProvisioningTarget(path, profileTarget);
    if (target != PROVISION_ALL && target != profileTarget) {
        wxLogUserMsgBox(top, "%s",
                        wxGetTranslation(target != PROVISION_ADHOC ? "ProvisioningFile_Not_AppStore"
                                                                   : "ProvisioningFile_Not_AdHoc"));
        return wxEmptyString;
    }

    // The stored name is the base name without its extension: "Dist.mobileprovision" gives "Dist",
    // and a profile already stored under that name needs a Yes to be replaced.
    const wxString name = wxFileName(path).GetName();
    // The list is read from its folder on the first count: without it a
    // profile stored in an earlier run would be replaced unasked.
    TWAppConfig::GetProvisionCount(profileTarget);
    if (TWAppConfig::FindProvisionFile(profileTarget, name) != -1 &&
        wxYesNoMsgBox(top, wxGetTranslation("Provision_Replace"), TWReturnAnswers::No) != wxID_YES)
        return wxEmptyString;

    if (!TWAppConfig::AddProvisionFile(profileTarget, path)) {
        wxLogUserMsgBox(top, "%s", wxGetTranslation("AddProvisionError"));
        return wxEmptyString;
    }
    return name;
}

void TWAppController::RunCmdMode(const wxString& givenName, const std::vector<wxString>& paths)
{
    // No app can have a longer name, so the name is cut before it is
    // looked for: the app a first run made is found again by a second.
    wxString name = givenName;
    // A name five characters over the limit loses its last five characters.
    if (name.length() > kAppNameMaxLength) {
        name.Truncate(kAppNameMaxLength);
        // The limit is the rule's, the name goes in last: nothing of it is
        // read as a placeholder.
        wxString note = wxGetTranslation("CmdLine_AppNameTooLong");
        // "%d" takes the limit first, and then only the first "%s" takes the name, so any "%d" or
        // "%s" inside the name is left as it is.
        note.Replace("%d", wxString::Format("%u", static_cast<unsigned>(kAppNameMaxLength)));
        note.Replace("%s", name, false);
        wxLogMessage("%s", note);
        wxShowUserMsgBox(TopWindow(), note);
    }
    for (long i = 0; i < List()->GetAppCount(); ++i) {
        TWApp* app = List()->GetAppAtIndex(i);
        // A match needs the same name, the same number of books and every given path found among
        // the app's books.
        if (app->name != name || app->books.size() != paths.size())
            continue;
        const bool sameBooks = std::all_of(paths.begin(), paths.end(), [app](const wxString& path) {
            return app->FoundEBook(path.wc_str());
        });
        if (!sameBooks)
            continue;
        UnselectAllApp();
        SelectApp(app);
        PublishSelectedApp();
        return;
    }

    // The new app gets the cut name; each book that cannot be added is reported, and the wizard
    // opens with the books that were added.
    auto* app = new TWApp();
    app->name = name;
    // A folder left out is told as the book editor tells it, with the
    // folder named: the wizard shows only the books it got.
    for (const wxString& path : paths) {
        wxString why, notice;
        if (!app->AddBook(path.wc_str(), &why, &notice))
            wxShowUserMsgBox(TopWindow(), wxTranslationWith("CmdLine_BookLeftOut", path), why);
        else if (!notice.empty())
            wxShowUserMsgBox(TopWindow(), notice);
    }
    // A cancelled wizard leaves no trace: the app is deleted and is never put in the list.
    if (!RunWizard(app)) {
        delete app;
        return;
    }
    AdoptNewApp(app);
}
