// The selection of apps and the top-level actions on apps: create, edit,
// publish, remove, import a provisioning profile, the command-line run.
// A singleton used on the GUI thread only.
#pragma once

#include <wx/string.h>
#include <wx/vector.h>

#include <functional>
#include <vector>

#include "IOSTools.h" // ProvisioningTarget

class TWApp;
class TWAppManager;
class wxWindow;

class TWAppController
{
public:
    static TWAppController* Get();

    // New app through the new-app wizard; on success it is added, saved,
    // selected alone and published.  Null when the wizard was cancelled.
    TWApp* CreateNewApp();

    void UnselectAllApp();           // always posts EVENT_SELECTION_CHANGED
    void SelectApp(TWApp* app);      // posts only when the selection changes
    void UnselectApp(TWApp* app);    // posts only when the selection changes
    bool IsAppSelected(TWApp* app) const;
    void SelectAllApp();             // every app in list order; posts
    unsigned GetSelectedAppCount() const;
    TWApp* GetSelectedAppAtIndex(long index) const; // null out of range

    // Publishes the first selected app: Xcode check, the choose-an-output
    // question, the publishing window, then the report or failure dialog.
    void PublishSelectedApp();
    // Asks, then removes every selected app and saves the list.
    void RemoveSelectedApp();
    // The app's property sheet, modal; the list is saved afterwards.
    void EditAppProperty(TWApp* app);
    // Lets the user import one profile; its base name, or empty text when
    // nothing was stored.
    wxString AddProvision(ProvisioningTarget target);
    // The command-line run: reuse the app of that name and exactly those
    // books, else create one through the wizard; then publish it.  A name
    // longer than an app name may be is cut, and the user is told.
    void RunCmdMode(const wxString& name, const std::vector<wxString>& paths);

    // --- Seams for the windows a test cannot drive through the toolkit.
    // Runs the new-app wizard on app; true when it was finished.  By default
    // TWNewAppWizard(app).RunModel().
    using WizardRunner = std::function<bool(TWApp* app)>;
    void SetWizardRunner(WizardRunner runner); // empty: default
    // The profile file the user picked in AddProvision's file chooser;
    // empty when cancelled.  By default a wxFileDialog (GTK's native
    // chooser cannot be answered by a test).
    using FileChooser = std::function<wxString(wxWindow* parent)>;
    void SetProvisionFileChooser(FileChooser chooser); // empty: default

    // Xcode's store page ("macappstore" scheme; the host is a setting).
    static wxString GetXcodeStoreURL();

private:
    TWAppController();
    bool RunWizard(TWApp* app);
    // Adds a finished wizard's app, selects it alone and publishes it.
    void AdoptNewApp(TWApp* app);
    // The Xcode and output checks; true when publishing may go on.
    bool CheckIOSTools(TWApp* app);

    static TWAppManager* List();

    wxVector<TWApp*> selectedApps;
    WizardRunner wizardRunner;
    FileChooser provisionFileChooser;
};
