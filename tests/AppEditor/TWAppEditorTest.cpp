// tw-test: gui timeout=300
// The app editors: the page sets of the wizard and of both sheets, the
// page protocol (check all, then commit; first failure wins; Back never
// checks), the base-information, Android and iOS pages with their checks,
// the keystore with the real keytool, and the profile checks against
// generated identities and profiles.
#include <gtest/gtest.h>

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/clipbrd.h>
#include <wx/choice.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/translation.h>
#include <wx/uiaction.h>
#include <wx/wizard.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <memory>

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AndroidTools.h"
#include "Certificate.h"
#include "DocumentFixture.h"
#include "GuiFixture.h"
#include "LogCapture.h"
#include "ModalHook.h"
#include "SigningFixture.h"
#include "TWApp.h"
#include "TWAppAndroidInfoView.h"
#include "TWAppBaseInfoView.h"
#include "TWAppConfig.h"
#include "TWAppIOSInfoView.h"
#include "TWAppManager.h"
#include "TWAppPropertyEditor.h"
#include "TWConfig.h"
#include "TWEvent.h"
#include "TWMultiLineText.h"
#include "TWNewAppWizard.h"
#include "TWTextValidator.h"
#include "TestSupport.h"

using namespace tw::test;

namespace {

// One keychain for the whole program: the identity list is read once.
SigningFixture& Signing()
{
    // The fixture is built and activated only on the first call. Later calls return the same one,
    // and it is never deleted, so its keychain stays in place for every later test in the process.
    static SigningFixture* fixture = [] {
        auto* made = new SigningFixture();
        made->Activate();
        return made;
    }();
    return *fixture;
}

// This is the iOS App ID that the fixture's profiles are made for. Rows that expect a match use
// it, and rows that expect a mismatch change the part after the team prefix.
const std::string kBundle = "TWTEAM0001.com.tomewright.test";

// Each test starts from a reset document home and a fresh temporary folder for books, with no
// chooser override left from another test.
class AppEditorTest : public ::testing::Test
{
protected:
    // The signing keychain is set up before resources and documents, so that any identity list
    // read later finds it.
    void SetUp() override
    {
        Signing();
        ASSERT_TRUE(LoadProgramResources());
        TWLinkLayoutClasses();
        ResetDocuments();
        TWSetChooserSeam({});
        books = MakeTempDir("books");
    }
    // The chooser override usually captures locals by reference. Clearing it stops a later test
    // from calling into a finished test's stack.
    void TearDown() override { TWSetChooserSeam({}); }

    // A listed app that passes every page as it stands.
    TWApp* GoodApp(const wxString& name = "Good Shelf")
    {
        // The app is listed under name, with one book of its own, so every page passes as the app
        // stands.
        TWApp* app = MakeListedApp(name, {MakeEBookFolder(books, "A Book", name.ToStdString())});
        // With iOS export off, the iOS page passes without any profile. Android is on, with a
        // valid package name.
        app->config.enableIOSExport = false;
        app->config.enableAndroidExport = true;
        app->config.androidInfo.bundleID = "com.example.good";
        return app;
    }

    // ChangeValue sends no text event, so the field holds the text as given, without the filtering
    // that typing or pasting goes through.
    static void SetText(wxWindow* parent, const char* id, const wxString& text)
    {
        auto* field = XRCCTRL(*parent, id, wxTextCtrl);
        ASSERT_NE(field, nullptr) << id;
        field->ChangeValue(text);
    }
    // The event is sent to window's own handler, not to the button's. The dialog or page is where
    // its button handlers are bound. An ASSERT failure here ends only this helper.
    static void Click(wxWindow* window, const char* id)
    {
        wxWindow* button = window->FindWindow(XRCID(id));
        ASSERT_NE(button, nullptr) << id;
        wxCommandEvent click(wxEVT_BUTTON, XRCID(id));
        click.SetEventObject(button);
        window->GetEventHandler()->ProcessEvent(click);
    }
    // SetValue alone sends no event. The checkbox event carries the new state in its integer, as a
    // click does, so that handlers that enable or disable other fields run.
    static void Tick(wxWindow* parent, const char* id, bool value)
    {
        auto* box = XRCCTRL(*parent, id, wxCheckBox);
        ASSERT_NE(box, nullptr) << id;
        box->SetValue(value);
        wxCommandEvent click(wxEVT_CHECKBOX, XRCID(id));
        click.SetEventObject(box);
        click.SetInt(value);
        box->GetEventHandler()->ProcessEvent(click);
    }
    // Looks through two levels, the container's children and their children, and returns the first
    // of type View. A wizard's pages are its direct children, with the views inside them.
    template <typename View>
    static View* Find(wxWindow* container)
    {
        for (wxWindow* page : container->GetChildren())
            for (wxWindow* child : page->GetChildren())
                if (auto* view = dynamic_cast<View*>(child))
                    return view;
        // A property sheet keeps its pages inside its book control, so the search moves down one
        // level there. The book control is not a sheet, so the search stops after one step.
        if (auto* sheet = dynamic_cast<wxPropertySheetDialog*>(container))
            return Find<View>(sheet->GetBookCtrl());
        return nullptr;
    }
    // Pages are listed by their window names, in book order.
    static std::vector<wxString> PageNames(wxPropertySheetDialog& sheet)
    {
        std::vector<wxString> names;
        for (size_t i = 0; i < sheet.GetBookCtrl()->GetPageCount(); ++i)
            names.push_back(sheet.GetBookCtrl()->GetPage(i)->GetName());
        return names;
    }

    std::string books;
};

// --- Containers ------------------------------------------------------

TEST_F(AppEditorTest, PageSetsOfTheWizardAndOfBothSheets)
{
    // The app's sheet, the settings sheet and the wizard each build their own set of pages. This
    // test pins down which pages each one has, and in what order.
    TWApp* app = GoodApp();
    {
        TWAppPropertyEditor sheet(app);
        // The app's sheet has four pages: base information, publication, iOS and Android.
        EXPECT_EQ(PageNames(sheet), (std::vector<wxString>{"ID_BASEINFOPAGE", "ID_PUBLICATION",
                                                           "ID_IOSINFOPAGE", "ID_ANDROIDINFOPAGE"}));
        EXPECT_EQ(sheet.GetPages().size(), 4u);
        EXPECT_NE(Find<TWAppBaseInfoView>(&sheet), nullptr);
        // The removed general page stays a hidden child without a view.
        wxWindow* general = sheet.FindWindow(XRCID("ID_GENERALSETTINGS"));
        // The general settings page is still created but stays hidden and empty. Lookups by its
        // identifier therefore still find a window.
        ASSERT_NE(general, nullptr);
        EXPECT_FALSE(general->IsShown());
        EXPECT_TRUE(general->GetChildren().empty());
    }
    {
        // With a null app, the sheet shows settings instead. It has the general page but no
        // base-information view, since there is no app to name.
        TWAppPropertyEditor settings(nullptr);
        EXPECT_EQ(PageNames(settings), (std::vector<wxString>{"ID_GENERALSETTINGS", "ID_IOSINFOPAGE",
                                                              "ID_ANDROIDINFOPAGE"}));
        EXPECT_EQ(settings.GetPages().size(), 3u);
        EXPECT_EQ(Find<TWAppBaseInfoView>(&settings), nullptr);
    }
    auto app2 = std::make_unique<TWApp>();
    auto* wizard = new TWNewAppWizard(app2.get());
    std::vector<wxString> pages;
    for (wxWizardPage* page = wizard->GetFirstPage(); page; page = page->GetNext())
        pages.push_back(page->GetName());
    EXPECT_EQ(pages, (std::vector<wxString>{"ID_BASEINFOPAGE", "ID_PUBLICATION", "ID_IOSINFOPAGE",
                                            "ID_ANDROIDINFOPAGE"}));
    // The wizard opens at least 1200x800 on the test display.
    EXPECT_GE(wizard->GetSize().x, 1200);
    EXPECT_GE(wizard->GetSize().y, 800);
    // The pause after Destroy lets the deferred deletion run while app2 is still alive.
    wizard->Destroy();
    Spin(100);
}

// Every page of the sheet is checked first, and commits happen only once all pass. So a failure on
// the last page leaves what the first page would have stored unstored.
TEST_F(AppEditorTest, SheetChecksEveryPageBeforeAnyCommits)
{
    TWApp* app = GoodApp();
    // A copy of the configuration as it was, to show that nothing changed after the failed accept.
    const TWAppConfig before = app->config;
    TWAppPropertyEditor sheet(app);
    auto* base = Find<TWAppBaseInfoView>(&sheet);
    ASSERT_NE(base, nullptr);
    // The base page's fields are changed, but they must not be stored while another page fails.
    SetText(base, "ID_APPNAME", "Renamed Shelf");
    SetText(base, "ID_APPVERSION", "2.1.0");
    // The Android page (last) fails: nothing of the base page is stored.
    auto* android = Find<TWAppAndroidInfoView>(&sheet);
    // "com" has a single part, so the Android page refuses it.
    SetText(android, "ID_BUNDLEID", "com");
    // Starting on page 0 makes the move to the failing page visible.
    sheet.GetBookCtrl()->SetSelection(0);

    ModalHook hook;
    hook.AnswerAlways("ID_MESSAGEBOX", wxID_OK);
    // Exactly one message is expected. The first failure ends the checking, so no further box is
    // shown for it.
    EXPECT_FALSE(sheet.AcceptPages());
    ASSERT_EQ(hook.Count("ID_MESSAGEBOX"), 1) << hook.Describe();
    // The fixture loads no catalogs, so the message carries its key. HasText matches on that key.
    EXPECT_TRUE(hook.Shown()[0].HasText("VLD_AndroidBundleIDEmpty"));
    // The sheet selects the failing Android page, index 3, so that the user sees the field at
    // fault.
    EXPECT_EQ(sheet.GetBookCtrl()->GetSelection(), 3);
    EXPECT_EQ(app->name, "Good Shelf");
    EXPECT_EQ(app->config.iosInfo.bundleVersion, before.iosInfo.bundleVersion);
    EXPECT_EQ(app->config.androidInfo.bundleID, "com.example.good");

    // Fixed, every page commits.
    SetText(android, "ID_BUNDLEID", "com.example.renamed");
    // Clearing the hook makes the counts below cover only the second accept.
    hook.Clear();
    EXPECT_TRUE(sheet.AcceptPages()) << hook.Describe();
    EXPECT_EQ(app->name, "Renamed Shelf");
    // "2.1.0" is stored in two parts. The bundle version, and also Android's major version, is 2,
    // and the version string is "1.0".
    EXPECT_EQ(app->config.iosInfo.bundleVersion, 2);
    EXPECT_EQ(app->config.iosInfo.versionString, "1.0");
    EXPECT_EQ(app->config.androidInfo.majorVersion, 2);
    EXPECT_EQ(app->config.androidInfo.bundleID, "com.example.renamed");
    // No dialog appeared that the hook was not told to expect.
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

// The settings sheet opened from its OK button, as a user does: the sheet
// holds the defaults of new apps, so an App ID left empty is no fault, and
// one that is given must still be an App ID.  The launch mode of the
// general page, checked first, is stored whatever a later page says.
TEST_F(AppEditorTest, SettingsSheetSelectsTheFailingPageAndStoresTheLaunchMode)
{
    // Each row opens the settings sheet with an empty document home, types into it, and presses
    // OK. message names the box expected, or is null when the settings must be saved.
    const struct
    {
        const char* what;
        const char* iosID;     // typed into the iOS page; null: left as loaded
        const char* androidID; // the same for the Android page
        const char* message;   // null: saved
        // Only the last two rows set this to true.
        bool testProfile = false; // an ad hoc profile for kBundle, test output on
    } rows[] = {
        {"a fresh install, nothing typed", nullptr, nullptr, nullptr},
        {"an App ID without a dot", "ABCDEFG", nullptr, "VLD_IOSBundleIDBad"},
        {"an App ID of a dot and a name only", ".b", nullptr, nullptr},
        {"an App ID of four characters, no package name", "a.bc", "", nullptr},
        {"a default profile not made for the default App ID", "TWTEAM0001.com.example.other",
         nullptr, "VLD_TESTPROVISION_BUNDLE_ID_UNMATCH", true},
        {"a default profile made for it", kBundle.c_str(), nullptr, nullptr, true},
    };
    // Both settings files are looked for in this folder.
    const std::string documents = TWConfig::GetDocumentPath().utf8_string();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // No settings file and no defaults file exist yet. So a file found afterwards was written
        // by this row's OK.
        ResetDocuments(); // an empty home: no settings, no defaults yet
        ASSERT_FALSE(FileExists(documents + "/config.xml"));
        ASSERT_FALSE(FileExists(documents + "/DefaultAppConfig.xml"));
        // Set to the other mode first, so that storing the mode chosen in the dialog can be seen.
        TWConfig::Get()->launchMode = LAUNCH_AUTOSCALE;
        // The ad hoc profile is added before the defaults are loaded, so the iOS page can offer
        // it.
        if (row.testProfile)
            ASSERT_TRUE(TWAppConfig::AddProvisionFile(PROVISION_ADHOC, Signing().AdHocProfile()));
        // The defaults as loaded before the dialog. They are the expected values for any field a
        // row leaves untouched.
        std::unique_ptr<TWAppConfig> loaded(TWAppConfig::LoadDefault());
        int result = 0;
        int selected = -1;
        ModalHook hook;
        hook.AnswerAlways("ID_MESSAGEBOX", wxID_OK);
        {
            TWAppPropertyEditor settings(nullptr);
            // Runs when the settings sheet, named "ID_APPPROPERTY", goes modal.
            hook.Run("ID_APPPROPERTY", [&](wxDialog* dialog) {
                // The launch mode is chosen on the general page, which is checked first. It is
                // stored even when a later page fails.
                XRCCTRL(*dialog, "ID_LAUNCH_CUTESCALE", wxRadioButton)->SetValue(true);
                if (row.iosID)
                    SetText(Find<TWAppIOSInfoView>(dialog), "ID_BUNDLEID", row.iosID);
                if (row.androidID)
                    SetText(Find<TWAppAndroidInfoView>(dialog), "ID_BUNDLEID", row.androidID);
                if (row.testProfile)
                    XRCCTRL(*dialog, "ID_OUTPUTTEST", wxCheckBox)->SetValue(true);
                // XRCID turns the stock name "wxID_OK" into wxID_OK, so this is the sheet's real
                // OK button.
                Click(dialog, "wxID_OK");
                // The selection is read right after OK. A failed page has been selected by then.
                selected = settings.GetBookCtrl()->GetSelection();
                // A successful OK has already ended the dialog with wxID_OK. A failed one leaves
                // it modal, and the test closes it with Cancel.
                if (dialog->IsModal())
                    dialog->EndModal(wxID_CANCEL);
            });
            result = settings.ShowModal();
        }
        // In a failing row, the dialog is cancelled with the iOS page shown. The launch mode is
        // already written to config.xml, and no defaults file exists.
        if (row.message) {
            EXPECT_EQ(result, wxID_CANCEL);
            EXPECT_EQ(selected, 1); // the iOS page
            ASSERT_EQ(hook.Count("ID_MESSAGEBOX"), 1) << hook.Describe();
            EXPECT_TRUE(std::any_of(hook.Shown().begin(), hook.Shown().end(), [&](const ShownDialog& d) {
                return d.name == "ID_MESSAGEBOX" && d.HasText(row.message);
            })) << hook.Describe();
            EXPECT_EQ(TWConfig::Get()->launchMode, LAUNCH_CUTESCALE);
            EXPECT_NE(ReadFile(documents + "/config.xml").find("AppLaunchImageMode=\"1\""),
                      std::string::npos)
                << ReadFile(documents + "/config.xml");
            EXPECT_FALSE(FileExists(documents + "/DefaultAppConfig.xml"));
            continue;
        }
        // A passing row closes with OK and shows no message, and both files are written.
        EXPECT_EQ(result, wxID_OK) << hook.Describe();
        EXPECT_EQ(hook.Count("ID_MESSAGEBOX"), 0) << hook.Describe();
        EXPECT_EQ(TWConfig::Get()->launchMode, LAUNCH_CUTESCALE);
        EXPECT_NE(ReadFile(documents + "/config.xml").find("AppLaunchImageMode=\"1\""),
                  std::string::npos);
        std::unique_ptr<TWAppConfig> defaults(TWAppConfig::LoadDefault());
        // Each App ID is either the text typed into the row or the value loaded before the dialog.
        // The row ".b" shows that a dot and a name are accepted.
        EXPECT_EQ(defaults->iosInfo.bundleID, row.iosID ? wxString(row.iosID) : loaded->iosInfo.bundleID);
        EXPECT_EQ(defaults->androidInfo.bundleID,
                  row.androidID ? wxString(row.androidID) : loaded->androidInfo.bundleID);
        EXPECT_TRUE(FileExists(documents + "/DefaultAppConfig.xml"));
    }
}

// Drives the wizard through its buttons as a user would.
struct WizardDriver
{
    // The wizard whose buttons are pressed. It is the dialog that the hook was given.
    wxWizard* wizard;
    // The event goes to the button's own handler, as a real click does. An ASSERT failure here
    // ends only this call.
    void Press(wxWindowID id)
    {
        wxWindow* button = wizard->FindWindow(id);
        ASSERT_NE(button, nullptr);
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
    }
    // Reports the current page by name, which the trails below compare.
    wxString Current() const { return wizard->GetCurrentPage()->GetName(); }
};

// Next checks the page, and an invalid one keeps the wizard where it is. Back leaves without any
// check. Cancel removes the folder that was made for the new app.
TEST_F(AppEditorTest, WizardNextChecksBackDoesNotCancelRemovesTheFolder)
{
    auto app = std::make_unique<TWApp>();
    // Creating the app makes its folder. Cancelling the wizard must remove it again.
    const wxString folder = app->appFolder;
    ASSERT_TRUE(wxDirExists(folder));
    auto* wizard = new TWNewAppWizard(app.get());
    ModalHook hook;
    hook.AnswerAlways("ID_MESSAGEBOX", wxID_OK);
    std::vector<wxString> trail;
    int messagesAfterBack = -1;
    hook.Run("ID_NEWAPPWIZARD", [&](wxDialog* dialog) {
        WizardDriver drive{static_cast<wxWizard*>(dialog)};
        auto* base = Find<TWAppBaseInfoView>(dialog);
        // An empty name fails the check, so Next leaves the wizard on the base page.
        SetText(base, "ID_APPNAME", "");
        drive.Press(wxID_FORWARD); // empty name: stays
        trail.push_back(drive.Current());
        SetText(base, "ID_APPNAME", "My Shelf");
        SetText(base, "ID_APPVERSION", "1.2.3");
        drive.Press(wxID_FORWARD);
        trail.push_back(drive.Current());
        // Back with the page left invalid: no check, no message.
        const int before = hook.Count("ID_MESSAGEBOX");
        drive.Press(wxID_BACKWARD);
        trail.push_back(drive.Current());
        // The difference must be 0: Back runs no check.
        messagesAfterBack = hook.Count("ID_MESSAGEBOX") - before;
        SetText(base, "ID_APPNAME", "Second Name");
        // Next checks again, and now commits the new name.
        drive.Press(wxID_FORWARD); // checked and committed again
        trail.push_back(drive.Current());
        dialog->EndModal(wxID_CANCEL);
    });
    // The wizard was cancelled, so RunModel returns false.
    EXPECT_FALSE(wizard->RunModel());
    wizard->Destroy();
    Spin(100);
    // The trail is base, publication, base, publication: the failed Next stayed, the good Next
    // moved on, Back returned, and Next moved on again.
    EXPECT_EQ(trail, (std::vector<wxString>{"ID_BASEINFOPAGE", "ID_PUBLICATION", "ID_BASEINFOPAGE",
                                            "ID_PUBLICATION"}));
    EXPECT_EQ(messagesAfterBack, 0);
    // The only message in the whole run came from the empty name.
    ASSERT_EQ(hook.Count("ID_MESSAGEBOX"), 1) << hook.Describe();
    EXPECT_TRUE(std::any_of(hook.Shown().begin(), hook.Shown().end(), [](const ShownDialog& d) {
        return d.name == "ID_MESSAGEBOX" && d.HasText("VLD_AppNameEmpty");
    })) << hook.Describe();
    // The name committed last wins. "1.2.3" left "2.3" as the iOS version string.
    EXPECT_EQ(app->name, "Second Name");
    EXPECT_EQ(app->config.iosInfo.versionString, "2.3");
    // Cancelled: the new app's folder is gone.
    EXPECT_FALSE(wxDirExists(folder));
}

// Next on the last page finishes the wizard. Everything typed is stored, and the app's folder
// stays.
TEST_F(AppEditorTest, WizardFinishedOnTheLastPage)
{
    auto app = std::make_unique<TWApp>();
    // The app starts with one book.
    app->AddBook(wxString::FromUTF8(MakeEBookFolder(books, "One")).wc_str());
    auto* wizard = new TWNewAppWizard(app.get());
    ModalHook hook;
    hook.AnswerAlways("ID_MESSAGEBOX", wxID_OK);
    hook.Run("ID_NEWAPPWIZARD", [&](wxDialog* dialog) {
        WizardDriver drive{static_cast<wxWizard*>(dialog)};
        SetText(Find<TWAppBaseInfoView>(dialog), "ID_APPNAME", "Finished Shelf");
        drive.Press(wxID_FORWARD);
        drive.Press(wxID_FORWARD);
        // With iOS export off, the iOS page passes without profiles.
        Tick(Find<TWAppIOSInfoView>(dialog), "ID_ENABLEIOS", false);
        drive.Press(wxID_FORWARD);
        auto* android = Find<TWAppAndroidInfoView>(dialog);
        Tick(android, "ID_ENABLEAPK", true);
        SetText(android, "ID_BUNDLEID", "com.example.finished");
        // That is four presses in all: base to publication, publication to iOS, iOS to Android,
        // and finish.
        drive.Press(wxID_FORWARD); // the last page: finishes
    });
    // RunModel returns true only when the wizard finished.
    EXPECT_TRUE(wizard->RunModel()) << hook.Describe();
    wizard->Destroy();
    Spin(100);
    EXPECT_EQ(app->name, "Finished Shelf");
    EXPECT_FALSE(app->config.enableIOSExport);
    EXPECT_TRUE(app->config.enableAndroidExport);
    EXPECT_EQ(app->config.androidInfo.bundleID, "com.example.finished");
    // The app's folder stays after a finish, unlike after a cancel.
    EXPECT_TRUE(wxDirExists(app->appFolder));
    EXPECT_EQ(hook.Count("ID_MESSAGEBOX"), 0) << hook.Describe();
}

// Escape in the wizard drops the new app, and with it the books added to
// it: once there is a book, the user is asked first, and No keeps the
// wizard open as it was.  The key goes through the display server.
TEST_F(AppEditorTest, WizardEscapeAsksBeforeDroppingTheBooksAdded)
{
    // Escape drops the wizard. With no book added it closes at once. With books it asks first, and
    // the answer decides whether it closes.
    const struct
    {
        const char* what;
        size_t books;
        // 0 means that no question is expected, and no answer is set in the hook.
        int answer; // to the question, when one is asked
        bool closed;
    } rows[] = {
        {"no book: closes at once", 0, 0, true},
        {"a book, kept", 1, wxID_NO, false},
        {"two books, dropped", 2, wxID_YES, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto app = std::make_unique<TWApp>();
        // Each book is added before the wizard opens, so the wizard starts with that many books.
        for (size_t i = 0; i < row.books; ++i)
            ASSERT_TRUE(app->AddBook(
                wxString::FromUTF8(MakeEBookFolder(books, "Escape " + std::to_string(i))).wc_str()));
        auto* wizard = new TWNewAppWizard(app.get());
        ModalHook hook;
        // An answer is set only for rows that expect the question. A question in any other row is
        // counted as unexpected by the final check.
        if (row.answer)
            hook.Answer("ID_YESNOMESSAGEBOX", row.answer);
        bool stillOpen = false;
        hook.Run("ID_NEWAPPWIZARD", [&](wxDialog* dialog) {
            // The key goes through the display server to the active window, so the wizard is
            // raised and made active first.
            dialog->Raise();
            SpinUntil([&] { return dialog->IsActive(); }, 2);
            Spin(100);
            ASSERT_TRUE(PressKeys({"Escape"}));
            // Waits until the wizard has closed or the question has been asked, for at most the
            // time given.
            SpinUntil([&] { return !dialog->IsModal() || hook.Count("ID_YESNOMESSAGEBOX") > 0; }, 5);
            // Gives the answered question time to take effect before the test looks at whether the
            // wizard is still open.
            Spin(300);
            // Still modal and shown means that the No answer kept the wizard. The test then ends
            // it itself.
            stillOpen = dialog->IsModal() && dialog->IsShown();
            if (stillOpen)
                dialog->EndModal(wxID_CANCEL);
        });
        // Escape is a cancel, so RunModel returns false in every row, even the row where the test
        // ended the wizard itself.
        EXPECT_FALSE(wizard->RunModel());
        wizard->Destroy();
        Spin(100);
        // The question is asked exactly once in rows with books, and never in the row without.
        EXPECT_EQ(hook.Count("ID_YESNOMESSAGEBOX"), row.answer ? 1 : 0) << hook.Describe();
        if (row.answer)
            EXPECT_TRUE(std::any_of(hook.Shown().begin(), hook.Shown().end(), [](const ShownDialog& d) {
                return d.name == "ID_YESNOMESSAGEBOX" && d.HasText("WizardDropBooksAsk");
            })) << hook.Describe();
        EXPECT_EQ(stillOpen, !row.closed);
        EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
    }
}

// What is typed on a page stays when the user goes back and forth: on each
// page in turn the fields are changed, then the page is left and reached
// again (Back and Next; Next and Back on the first page), and they still
// show what was typed.
TEST_F(AppEditorTest, WizardKeepsWhatWasTypedOnEveryPageAcrossBackAndNext)
{
    // A field is a text field when text is not empty, and a checkbox otherwise. The table
    // therefore cannot give a text field an empty value.
    struct Field
    {
        const char* id;
        wxString text; // a text field's text; else a check box
        bool ticked = false;
    };
    struct Page
    {
        const char* name;
        std::vector<Field> fields;
    };
    // The pages are listed in the wizard's order. The values chosen let each page's Next pass.
    const Page pages[] = {
        {"ID_BASEINFOPAGE",
         {{"ID_APPNAME", "Beta Shelf"}, {"ID_APPVERSION", "2.4.6"}, {"ID_APPCOPYRIGHT", "(c) Beta"}}},
        {"ID_PUBLICATION", {{"ID_SUB_YEAR", "", true}, {"ID_SUB_QUARTER", "", true}}},
        // iOS off, so that Next passes without profiles.
        {"ID_IOSINFOPAGE",
         {{"ID_BUNDLEID", "TWTEAM0001.com.example.beta"},
          {"ID_OUTPUTRELEASE", "", false},
          {"ID_ENABLEIOS", "", false}}},
        {"ID_ANDROIDINFOPAGE", {{"ID_BUNDLEID", "com.example.beta"}, {"ID_ENABLEAPK", "", true}}},
    };
    auto app = std::make_unique<TWApp>();
    // The app starts with one book.
    app->AddBook(wxString::FromUTF8(MakeEBookFolder(books, "One")).wc_str());
    auto* wizard = new TWNewAppWizard(app.get());
    ModalHook hook;
    hook.AnswerAlways("ID_MESSAGEBOX", wxID_OK);
    hook.Run("ID_NEWAPPWIZARD", [&](wxDialog* dialog) {
        WizardDriver drive{static_cast<wxWizard*>(dialog)};
        for (const Page& page : pages) {
            SCOPED_TRACE(page.name);
            // Stops at the first page that is not the expected one. Otherwise fields would be
            // typed into the wrong page.
            if (drive.Current() != page.name) {
                ADD_FAILURE() << "on " << drive.Current() << ": " << hook.Describe();
                break;
            }
            // The page is kept as a pointer, so the fields are read back from the same window
            // after leaving it and coming back.
            wxWindow* current = drive.wizard->GetCurrentPage();
            for (const Field& field : page.fields) {
                if (!field.text.empty())
                    SetText(current, field.id, field.text);
                else
                    Tick(current, field.id, field.ticked);
            }
            // The first page has no Back, so there the test goes Next and then Back.
            const bool first = drive.wizard->GetCurrentPage()->GetPrev() == nullptr;
            drive.Press(first ? wxID_FORWARD : wxID_BACKWARD);
            drive.Press(first ? wxID_BACKWARD : wxID_FORWARD);
            EXPECT_EQ(drive.Current(), page.name) << hook.Describe();
            for (const Field& field : page.fields) {
                SCOPED_TRACE(field.id);
                if (!field.text.empty())
                    EXPECT_EQ(XRCCTRL(*current, field.id, wxTextCtrl)->GetValue(), field.text);
                else
                    EXPECT_EQ(XRCCTRL(*current, field.id, wxCheckBox)->GetValue(), field.ticked);
            }
            // No Next on the last page, where Next would finish the wizard.
            if (drive.wizard->GetCurrentPage()->GetNext())
                drive.Press(wxID_FORWARD);
        }
        dialog->EndModal(wxID_CANCEL);
    });
    EXPECT_FALSE(wizard->RunModel());
    wizard->Destroy();
    Spin(100);
    // Every page's values passed its checks, so no message box appeared.
    EXPECT_EQ(hook.Count("ID_MESSAGEBOX"), 0) << hook.Describe();
}

// --- Base information -----------------------------------------------

TEST_F(AppEditorTest, BasePageNameAndVersionTable)
{
    // message is a text that the refusal box must contain, or null when the row passes.
    struct Row
    {
        const char* name;
        const char* version;
        const char* message; // null: passes
    };
    // These rows contain key examples. Blanks count as a name. "a/b" and ".." fail on the path
    // rule, and their messages contain those characters. A version needs three numeric parts.
    // "1.2.3456" passes and "1.23.4567" is too long.
    const Row rows[] = {
        {"Shelf", "1.0.1", nullptr},
        {"abcdefghijklmnopqrstuvwxyz", "1.0.1", nullptr}, // 26 characters
        {"   ", "1.0.1", nullptr},                        // blanks are a name
        {"", "1.0.1", "VLD_AppNameEmpty"},
        {"a/b", "1.0.1", "/"},                            // pasted: the path rule
        {"..", "1.0.1", ".."},
        {"Shelf", "1.0", "VLD_AppVersionBad"},
        {"Shelf", "1.0.a", "VLD_AppVersionBad"},
        {"Shelf", "1. 0.1", "VLD_AppVersionBad"},
        {"Shelf", "1.2.3456", nullptr},
        {"Shelf", "1.23.4567", "VLD_AppSubVersionTooLong"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " " + row.version);
        // A fresh app for each row. It is reset at the end, so the next "Old Name" does not
        // collide with this one.
        TWApp* app = GoodApp("Old Name");
        // The host frame gives the view a parent. It is never shown, since Validate does not need
        // it on the screen.
        wxFrame frame(nullptr, wxID_ANY, "host");
        TWAppBaseInfoView view(&frame, app);
        SetText(&view, "ID_APPNAME", row.name);
        SetText(&view, "ID_APPVERSION", row.version);
        SetText(&view, "ID_APPCOPYRIGHT", "");
        ModalHook hook;
        hook.AnswerAlways("ID_MESSAGEBOX", wxID_OK);
        // Validate both checks and commits, so a pass stores the name and a failure stores
        // nothing.
        const bool passed = view.Validate();
        EXPECT_EQ(passed, row.message == nullptr) << hook.Describe();
        if (row.message) {
            ASSERT_EQ(hook.Count("ID_MESSAGEBOX"), 1) << hook.Describe();
            EXPECT_TRUE(hook.Shown()[0].HasText(row.message)) << hook.Describe();
            EXPECT_EQ(app->name, "Old Name");
        } else {
            EXPECT_EQ(app->name, row.name);
            EXPECT_EQ(app->copyright, "");
            // The version is split for Android. For example, "1.0.1" gives a major version of 1
            // and a version string of "0.1", and the two join back into the whole.
            EXPECT_EQ(wxString::Format("%d.%s", app->config.androidInfo.majorVersion,
                                       app->config.androidInfo.versionString),
                      row.version);
            EXPECT_EQ(app->config.GetVersionText(), row.version);
        }
        // Clears the app list and the documents, so the next row starts without this row's app.
        TWAppManager::Reset();
        ResetDocuments();
    }
}

// The base page checks and commits when the publication-changed event arrives. A failure shows its
// message, and a pass stores without one.
TEST_F(AppEditorTest, BasePageTextLimitsAndBusEvent)
{
    TWApp* app = GoodApp("Bus Shelf");
    wxFrame frame(nullptr, wxID_ANY, "host");
    TWAppBaseInfoView view(&frame, app);
    EXPECT_EQ(XRCCTRL(view, "ID_APPNAME", wxTextCtrl)->GetValue(), "Bus Shelf");

    // Bus id 12 with an empty name: the message, nothing committed.
    SetText(&view, "ID_APPNAME", "");
    ModalHook hook;
    hook.AnswerAlways("ID_MESSAGEBOX", wxID_OK);
    // The message comes after the event loop has run, which is why the test waits for it rather
    // than checking at once.
    TWEvent::Get()->ProcessEvent(EVENT_PUBLICATION_CHANGED);
    EXPECT_TRUE(SpinUntil([&] { return hook.Count("ID_MESSAGEBOX") == 1; }, 5)) << hook.Describe();
    EXPECT_TRUE(hook.Shown()[0].HasText("VLD_AppNameEmpty"));
    EXPECT_EQ(app->name, "Bus Shelf");
    // With valid fields: committed without a message.
    SetText(&view, "ID_APPNAME", "Bus Renamed");
    SetText(&view, "ID_APPCOPYRIGHT", "(c) 2026 Someone");
    TWEvent::Get()->ProcessEvent(EVENT_PUBLICATION_CHANGED);
    // The commit also waits for the event loop to run.
    EXPECT_TRUE(SpinUntil([&] { return app->name == "Bus Renamed"; }, 5));
    EXPECT_EQ(app->copyright, "(c) 2026 Someone");
    // The count is still one: the valid commit showed no message.
    EXPECT_EQ(hook.Count("ID_MESSAGEBOX"), 1);
}

// A stored text longer than its field, as a name given on the command line
// may be: the field cannot hold it whole and shows the part that fits.
TEST_F(AppEditorTest, StoredTextLongerThanItsFieldShowsThePartThatFits)
{
    const wxString alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const struct
    {
        const char* what;
        const char* field; // on the base page, else the Android page
        bool android;
        wxString stored;
        wxString shown;
    } rows[] = {
        {"a name of 27 characters", "ID_APPNAME", false, alphabet + "1", alphabet},
        {"a name of 200 characters", "ID_APPNAME", false, wxString('n', 200), wxString('n', 26)},
        {"a name of 26 characters", "ID_APPNAME", false, alphabet, alphabet},
        {"a copyright line of 101 characters", "ID_APPCOPYRIGHT", false, wxString('c', 101),
         wxString('c', 100)},
        {"a package name of 40 characters", "ID_BUNDLEID", true, "com." + wxString('p', 36),
         "com." + wxString('p', 29)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TWApp* app = GoodApp("Long Shelf");
        // Only the row's own field is set. The ternaries leave the other fields as GoodApp made
        // them.
        app->name = row.field == std::string("ID_APPNAME") ? row.stored : app->name;
        app->copyright = row.field == std::string("ID_APPCOPYRIGHT") ? row.stored : app->copyright;
        if (row.android)
            app->config.androidInfo.bundleID = row.stored;
        wxFrame frame(nullptr, wxID_ANY, "host");
        // page is declared after frame, so it is deleted before the frame. The frame therefore
        // never deletes it a second time.
        std::unique_ptr<wxWindow> page(row.android ? static_cast<wxWindow*>(new TWAppAndroidInfoView(&frame, app))
                                                   : new TWAppBaseInfoView(&frame, app));
        EXPECT_EQ(XRCCTRL(*page, row.field, wxTextCtrl)->GetValue(), row.shown);
        TWAppManager::Reset();
        ResetDocuments();
    }
}

// Pasted or inserted text passes the same filter as typing and is then cut to the room left. Text
// already in the field stays, even characters the filter would refuse.
TEST_F(AppEditorTest, PasteKeepsWhatFitsAndWhatTypingLetsThrough)
{
    // Its length is asserted because the rows' expected cuts depend on it.
    const wxString fiftySeven = "The Complete Illustrated Library of Seafaring Adventures!";
    ASSERT_EQ(fiftySeven.length(), 57u);
    const struct
    {
        const char* what;
        const char* field;   // on the base page, else the Android page
        bool android;
        wxString before;     // the field's text, the insertion point at its end
        bool selectAll;      // the paste replaces the whole text
        wxString pasted;
        wxString after;
        // This row puts the text in without a paste, as a middle click or a drop does.
        bool inserted = false; // put in without a paste, as a middle click or a drop does
    } rows[] = {
        {"too long", "ID_APPNAME", false, "", false, fiftySeven, fiftySeven.Left(26)},
        {"too long after text", "ID_APPNAME", false, "My ", false, fiftySeven,
         "My " + fiftySeven.Left(23)},
        {"too long over a selection", "ID_APPNAME", false, "Old Name", true, fiftySeven,
         fiftySeven.Left(26)},
        {"non-ASCII", "ID_APPNAME", false, "", false, wxString::FromUTF8("Café Über Ålesund"),
         "Caf ber lesund"},
        {"mixed", "ID_APPNAME", false, "", false,
         wxString::FromUTF8("Ωmega Ærø Tales\tof the Northern Seas Collected"),
         "mega r Talesof the Norther"},
        {"little room left", "ID_APPVERSION", false, "1.0.1000", false, "2345", "1.0.100023"},
        {"the package name's own characters", "ID_BUNDLEID", true, "", false,
         wxString::FromUTF8("Com.Example.Über-App"), "om.xample.berpp"},
        {"non-ASCII put in by a middle click", "ID_APPNAME", false, "My ", false,
         wxString::FromUTF8("Café Über"), "My Caf ber", true},
        {"a middle click after text the rule refuses", "ID_BUNDLEID", true, "com.my_books", false,
         wxString::FromUTF8("Über2"), "com.my_booksber", true},
    };
    // The frame is shown, with a real size, so the fields are on the screen. It is reused by every
    // row.
    wxFrame frame(nullptr, wxID_ANY, "host", wxDefaultPosition, wxSize(900, 700));
    frame.Show();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TWApp* app = GoodApp("Paste Shelf");
        wxWindow* page = row.android ? static_cast<wxWindow*>(new TWAppAndroidInfoView(&frame, app))
                                     : new TWAppBaseInfoView(&frame, app);
        // The page fills the frame, so its fields are laid out and visible.
        page->SetSize(frame.GetClientSize());
        auto* field = XRCCTRL(*page, row.field, wxTextCtrl);
        ASSERT_NE(field, nullptr);
        SpinUntil([&] { return field->IsShownOnScreen(); });
        field->ChangeValue(row.before);
        // The insertion point is at the end, so pasted text follows the text already there, as in
        // "My " plus the first 23 characters, which makes 26.
        field->SetInsertionPointEnd();
        if (row.selectAll)
            field->SelectAll();
        if (row.inserted) {
            // The press comes before the text it puts in.
            wxMouseEvent press(wxEVT_MIDDLE_DOWN);
            // The middle-button press is sent first, then the text is written. This is the order
            // in which a real middle click delivers them.
            press.SetEventObject(field);
            field->GetEventHandler()->ProcessEvent(press);
            field->WriteText(row.pasted);
        } else {
            // The text goes through the real clipboard, so Paste follows the same path as a user's
            // paste.
            ASSERT_TRUE(wxTheClipboard->Open());
            wxTheClipboard->SetData(new wxTextDataObject(row.pasted));
            wxTheClipboard->Close();
            field->Paste();
        }
        // The field's filter may act after the paste event, so the test waits a little for the
        // expected text.
        SpinUntil([&] { return field->GetValue() == row.after; }, 3);
        EXPECT_EQ(field->GetValue(), row.after);
        // The frame outlives the rows, so each page is deleted here rather than with the frame.
        delete page;
        TWAppManager::Reset();
        ResetDocuments();
    }
}

// A key typed at the end of a stored package name, pressed on the real
// field: only the typed character meets the field's rule; what was stored
// stays until the user changes it, and the page's check judges the whole.
TEST_F(AppEditorTest, TypingAfterAStoredValueChangesOnlyWhatIsTyped)
{
    // A real key typed after a stored value is filtered on its own, and the stored text stays as
    // it is. The page's check then judges the whole: "com.exämple.booksx" keeps its letter ä, and
    // the check refuses it.
    const struct
    {
        const char* what;
        wxString stored;
        char typed;
        wxString after;
        bool passes; // the page's check on the result
    } rows[] = {
        {"underscore and digit", "com.example.my_books2", 'x', "com.example.my_books2x", true},
        {"capital letter", "com.Example.books", 'x', "com.Example.booksx", true},
        {"non-ASCII letter", wxString::FromUTF8("com.exämple.books"), 'x',
         wxString::FromUTF8("com.exämple.booksx"), false},
        {"obeys the rule", "com.example.books", 'x', "com.example.booksx", true},
        {"a key the rule refuses", "com.example.my_books2", '7', "com.example.my_books2", true},
    };
    // Real key events need a shown frame that has the focus. The simulator sends them through the
    // display server.
    wxFrame frame(nullptr, wxID_ANY, "host", wxDefaultPosition, wxSize(900, 700));
    frame.Show();
    wxUIActionSimulator keys;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TWApp* app = GoodApp("Typing Shelf");
        app->config.androidInfo.bundleID = row.stored;
        auto* page = new TWAppAndroidInfoView(&frame, app);
        page->SetSize(frame.GetClientSize());
        auto* field = XRCCTRL(*page, "ID_BUNDLEID", wxTextCtrl);
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(SpinUntil([&] { return field->IsShownOnScreen(); }, 5));
        // The field shows the stored text whole, even characters that the filter would refuse if
        // typed.
        EXPECT_EQ(field->GetValue().utf8_string(), row.stored.utf8_string());
        // The bare X server of the tests gives the keyboard to nobody: the
        // window is brought to the front as a window manager would.
        frame.Raise();
        SpinUntil([&] { return frame.IsActive(); }, 2);
        field->SetFocus();
        // The key goes to the focused window, so the test waits until the field really has the
        // focus.
        ASSERT_TRUE(SpinUntil([&] { return wxWindow::FindFocus() == field; }, 5));
        field->SetInsertionPointEnd();
        // Sends one character at the insertion point, which is the end of the text.
        keys.Char(row.typed);
        const wxString expected = row.after;
        // A refused key leaves the text unchanged, so this wait runs its full time in that row.
        SpinUntil([&] { return field->GetValue() != row.stored; }, 2);
        EXPECT_EQ(field->GetValue().utf8_string(), expected.utf8_string());
        ModalHook hook;
        hook.AnswerAlways("ID_MESSAGEBOX", wxID_OK);
        // A pass stores the whole text. A failure shows one message and stores nothing.
        EXPECT_EQ(page->Validate(), row.passes) << hook.Describe();
        if (row.passes)
            EXPECT_EQ(app->config.androidInfo.bundleID.utf8_string(), expected.utf8_string());
        else
            EXPECT_EQ(hook.Count("ID_MESSAGEBOX"), 1) << hook.Describe();
        delete page;
        TWAppManager::Reset();
        ResetDocuments();
    }
}

// Choosing an icon or a launch image acts at once, before the sheet is confirmed. A file that is
// not a usable image is refused, and the earlier choice stays.
TEST_F(AppEditorTest, IconAndLaunchImageActAtOnceAndFailuresKeepTheOld)
{
    TWApp* app = GoodApp("Icon Shelf");
    const std::string dir = MakeTempDir("images");
    const std::string good = dir + "/icon.png";
    // A valid square icon, a file that is no PNG at all, and a valid launch image.
    ASSERT_TRUE(WritePng(good, 256, 256));
    const std::string bad = dir + "/bad.png";
    ASSERT_TRUE(WriteFile(bad, "not a png"));
    const std::string launch = dir + "/launch.png";
    ASSERT_TRUE(WritePng(launch, 640, 960));

    wxString answer;
    // The chooser returns whatever answer holds when it is asked. The steps below set answer
    // before each click, and an empty answer stands for a cancelled chooser.
    TWSetChooserSeam([&](const wxString&) { return answer; });
    {
        TWAppPropertyEditor sheet(app);
        auto* view = Find<TWAppBaseInfoView>(&sheet);
        ModalHook hook;
        hook.AnswerAlways("ID_MESSAGEBOX", wxID_OK);
        answer = wxString::FromUTF8(good);
        Click(view, "ID_SELECT_ICON");
        EXPECT_EQ(hook.Count("ID_MESSAGEBOX"), 0) << hook.Describe();
        // The icon as copied into the app's folder. The failed choices below must leave these
        // bytes unchanged.
        const std::string icon = ReadFile(app->appFolder.ToStdString() + "/" + app->appIcon.ToStdString());
        ASSERT_FALSE(icon.empty());
        answer = wxString::FromUTF8(bad);
        Click(view, "ID_SELECT_ICON");
        ASSERT_EQ(hook.Count("ID_MESSAGEBOX"), 1);
        EXPECT_TRUE(hook.Shown()[0].HasText("SetAppIconError"));
        // The bad file was refused, and the icon keeps its earlier bytes.
        EXPECT_EQ(ReadFile(app->appFolder.ToStdString() + "/" + app->appIcon.ToStdString()), icon);

        answer = wxString::FromUTF8(launch);
        Click(view, "ID_SELECT_STARTUP");
        // The launch image's label shows the chosen path.
        EXPECT_EQ(XRCCTRL(*view, "ID_STARTUPIMAGE", wxStaticText)->GetLabel(), answer);
        answer = wxString::FromUTF8(bad);
        Click(view, "ID_SELECT_STARTUP");
        EXPECT_TRUE(hook.Shown().back().HasText("SetAppStartupError"));
        // The refused launch image leaves the earlier source in place.
        EXPECT_EQ(app->sourceStartupImage, wxString::FromUTF8(launch));
        // Reset clears the launch image, and its label is emptied.
        Click(view, "ID_RESET_STARTUP");
        EXPECT_EQ(XRCCTRL(*view, "ID_STARTUPIMAGE", wxStaticText)->GetLabel(), "");
        // A file far larger than any image is refused by its size, and the
        // box names it and the bound; the sheet stays.
        const std::string huge = dir + "/huge.png";
        // The file is 64 GiB by its size alone, so it is refused before anything in it is read.
        ASSERT_TRUE(MakeSparseFile(huge, 64LL << 30));
        answer = wxString::FromUTF8(huge);
        for (const char* button : {"ID_SELECT_ICON", "ID_SELECT_STARTUP"}) {
            Click(view, button);
            EXPECT_TRUE(hook.Shown().back().HasWrappedText(huge + ": it is larger than 64 MiB"))
                << button << hook.Describe();
        }
        EXPECT_EQ(ReadFile(app->appFolder.ToStdString() + "/" + app->appIcon.ToStdString()), icon);
        // There are four boxes so far: the bad icon, the bad launch image, and one huge file for
        // each button. The FIFO adds two more, for six.
        EXPECT_EQ(hook.Count("ID_MESSAGEBOX"), 4);
        // So is what is no file at all, by what it is.
        const std::string fifo = dir + "/fifo.png";
        // A FIFO is not a regular file, and the refusal names what it is.
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        answer = wxString::FromUTF8(fifo);
        for (const char* button : {"ID_SELECT_ICON", "ID_SELECT_STARTUP"}) {
            Click(view, button);
            EXPECT_TRUE(hook.Shown().back().HasWrappedText(fifo + ": it is a FIFO"))
                << button << hook.Describe();
        }
        EXPECT_EQ(ReadFile(app->appFolder.ToStdString() + "/" + app->appIcon.ToStdString()), icon);
        EXPECT_EQ(hook.Count("ID_MESSAGEBOX"), 6);
        // Cancelled chooser: nothing at all.
        answer.clear();
        // A cancelled chooser shows nothing, and the count stays at six.
        Click(view, "ID_SELECT_ICON");
        EXPECT_EQ(hook.Count("ID_MESSAGEBOX"), 6);
    }
    // The sheet was never confirmed: the icon stays.
    EXPECT_FALSE(app->appIcon.empty());
}

// --- Android ------------------------------------------------------------

TEST_F(AppEditorTest, AndroidPackageNameTable)
{
    // message is either a catalog key, whose whole text must appear in the box, or part of a text,
    // or null when the name passes.
    struct Row
    {
        const char* name;
        bool enabled;
        const char* message;
    };
    // The messages as a user reads them: the catalogs' texts.  A message
    // is a key of the catalogs (its whole text must show) or part of one.
    const ProgramCatalogs catalogs;
    ASSERT_TRUE(catalogs.Loaded());
    // Part of the message that states the package-name rule (the box
    // wraps its lines).
    const char* const kRule = "separated by single dots";
    // Rows pair a name and the export switch with the text expected. A name typed with characters
    // the field would refuse is set directly, as a stored one would be.
    const Row rows[] = {
        {"com", true, "VLD_AndroidBundleIDEmpty"},
        {"com.1book", true, "VLD_AndroidBundleIDNumberError"},
        {"comics", true, "VLD_AndroidBundleIDBad"},
        {"comics", true, kRule},
        {".comx", true, kRule},
        {"com..abc", true, kRule},
        {"com.example.", true, kRule},
        {"com.ex-ample", true, kRule}, // a stored name: the field takes no '-' typed
        {"com.book1", true, nullptr},
        {"com.example.books", true, nullptr},
        {"x", false, nullptr}, // switched off: accepted, not stored
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TWApp* app = GoodApp();
        wxFrame frame(nullptr, wxID_ANY, "host");
        TWAppAndroidInfoView view(&frame, app);
        SetText(&view, "ID_BUNDLEID", row.name);
        // With the export switch off, any name is accepted but not stored.
        XRCCTRL(view, "ID_ENABLEAPK", wxCheckBox)->SetValue(row.enabled);
        ModalHook hook;
        hook.AnswerAlways("ID_MESSAGEBOX", wxID_OK);
        EXPECT_EQ(view.Validate(), row.message == nullptr) << hook.Describe();
        if (row.message) {
            ASSERT_EQ(hook.Count("ID_MESSAGEBOX"), 1);
            const wxString text = wxGetTranslation(row.message);
            // A key that comes back untranslated means that no catalog holds it, and the check
            // would then pass on the key itself.
            if (wxString(row.message).StartsWith("VLD_"))
                EXPECT_NE(text.ToStdString(), row.message) << "no catalog holds the key";
            wxString shown;
            // The box's texts are joined with spaces, and line breaks become spaces. A wrapped
            // text such as "separated by\nsingle dots" then reads "separated by single dots".
            for (const wxString& line : hook.Shown()[0].texts)
                shown << line << " ";
            shown.Replace("\n", " ");
            EXPECT_TRUE(shown.Contains(text)) << hook.Describe();
            // No untranslated key may reach the user.
            EXPECT_FALSE(shown.Contains("VLD_")) << hook.Describe();
            EXPECT_EQ(app->config.androidInfo.bundleID, "com.example.good");
        } else {
            EXPECT_EQ(app->config.enableAndroidExport, row.enabled);
            // The package name is stored only when export is on. Otherwise GoodApp's name stays.
            EXPECT_EQ(app->config.androidInfo.bundleID, row.enabled ? row.name : "com.example.good");
        }
        TWAppManager::Reset();
        ResetDocuments();
    }
}

// The refusal of a package name is read by someone who corrects it in the
// field: it names the characters the field lets be typed, and no others.
TEST_F(AppEditorTest, AndroidPackageRuleNamesWhatTheFieldTakes)
{
    // The rule's text must be translated, since its words are what is compared below.
    const ProgramCatalogs catalogs;
    ASSERT_TRUE(catalogs.Loaded());
    TWApp* app = GoodApp();
    wxFrame frame(nullptr, wxID_ANY, "host");
    TWAppAndroidInfoView view(&frame, app);
    wxWindow* field = view.FindWindow(XRCID("ID_BUNDLEID"));
    ASSERT_TRUE(field);
    // The field's own validator. Admit returns the part of a text that the field would take.
    auto* validator = dynamic_cast<TWTextValidator*>(field->GetValidator());
    ASSERT_TRUE(validator);
    const wxString rule = wxGetTranslation("VLD_AndroidBundleIDBad");
    ASSERT_NE(rule, "VLD_AndroidBundleIDBad") << "no catalog holds the key";
    const std::string letters = "abcdefghijklmnopqrstuvwxyz.";
    // Lower-case letters and dots are taken whole.
    EXPECT_EQ(validator->Admit(letters, 100).utf8_string(), letters);
    EXPECT_TRUE(rule.Contains("a to z")) << rule.utf8_string();
    const struct
    {
        const char* word;
        const char* typed;
    } claims[] = {
        {"digit", "0123456789"},
        {"underscore", "_"},
        {"capital", "ABCXYZ"},
        {"upper", "ABCXYZ"},
        {"hyphen", "-"},
    };
    // For each kind of character, the rule names it exactly when the field takes it. Digits are
    // refused when typed, so "digit" must not appear in the rule.
    for (const auto& claim : claims) {
        SCOPED_TRACE(claim.word);
        EXPECT_EQ(rule.Lower().Contains(claim.word), !validator->Admit(claim.typed, 100).empty())
            << rule.utf8_string();
    }
    TWAppManager::Reset();
    ResetDocuments();
}

TEST_F(AppEditorTest, AndroidDuplicatePackageAskedOnce)
{
    // GoodApp gives both apps the same package name, so the second app duplicates the first.
    TWApp* first = GoodApp("First");
    TWApp* second = GoodApp("Second");
    (void)first;
    wxFrame frame(nullptr, wxID_ANY, "host");
    TWAppAndroidInfoView view(&frame, second);
    ModalHook hook;
    // The answer to the duplicate question is No.
    hook.Answer("ID_YESNOMESSAGEBOX", wxID_NO);
    // No refuses the page.
    EXPECT_FALSE(view.Validate());
    EXPECT_EQ(hook.Count("ID_YESNOMESSAGEBOX"), 1);
    EXPECT_TRUE(hook.Shown()[0].HasText("VLD_AndroidBundleIDRepeat"));
    // The second check passes without asking again, and the question count stays at one.
    EXPECT_TRUE(view.Validate());
    EXPECT_EQ(hook.Count("ID_YESNOMESSAGEBOX"), 1);
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

// The permission bits of a file or folder; -1 when it is not there.
int ModeOf(const std::string& path)
{
    // Keeps the permission bits, including the set-user-ID, set-group-ID and sticky bits. A
    // regular file with mode 0100600, for example, gives 0600. Any failure of stat, not only a
    // missing path, gives -1.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Creates, exports and imports the Android keystore with the real keytool. The test checks the
// questions asked, the refusal of files that are no keystore, the modes of the files, and the
// fingerprint shown.
TEST_F(AppEditorTest, KeystoreCreateExportImportWithTheRealKeytool)
{
    // The keystore's folder is made by the first use, private.
    const std::string folder = TWConfig::GetDocumentPath().utf8_string() + "/android";
    // The folder is removed, or found absent, so the next call creates it from scratch.
    ASSERT_TRUE(wxFileName::Rmdir(wxString::FromUTF8(folder), wxPATH_RMDIR_RECURSIVE) ||
                !wxFileName::DirExists(wxString::FromUTF8(folder)));
    // Asking for the keystore's path creates its folder. The next line checks that the folder is
    // private.
    const wxString keystore = TWAppConfig::GetDefaultKeystoreFile();
    EXPECT_EQ(ModeOf(folder), 0700);
    TWApp* app = GoodApp();
    wxFrame frame(nullptr, wxID_ANY, "host");
    TWAppAndroidInfoView view(&frame, app);
    auto* label = XRCCTRL(view, "ID_CAINFO", wxStaticText);
    // Without catalogs, the label shows the key of its "no key" text.
    EXPECT_EQ(label->GetLabel(), "AppAndroidInfo_NoCA");

    // First key: no question.
    ModalHook hook;
    hook.AnswerAlways("ID_MESSAGEBOX", wxID_OK);
    // The first key is created without a question, and only the success message is shown.
    Click(&view, "ID_CREATE_CA");
    ASSERT_EQ(hook.Count("ID_MESSAGEBOX"), 1) << hook.Describe();
    EXPECT_TRUE(hook.Shown()[0].HasText("AppAndroidInfo_CreateCASuccessed")) << hook.Describe();
    const wxString first = label->GetLabel();
    EXPECT_EQ(first.length(), 59u) << first;
    // The keystore's bytes, which the refused operations below must leave unchanged.
    const std::string original = ReadFile(keystore.ToStdString());
    // The key is the user's alone.
    EXPECT_EQ(ModeOf(keystore.ToStdString()), 0600);

    // With a key, creating asks; No keeps the file byte for byte.
    hook.Answer("ID_YESNOMESSAGEBOX", wxID_NO);
    // With a key already present, creating asks first. No keeps the file byte for byte.
    Click(&view, "ID_CREATE_CA");
    EXPECT_EQ(ReadFile(keystore.ToStdString()), original);
    EXPECT_TRUE(hook.Shown().back().HasText("AppAndroidInfo_ConfirmCreateCA"));

    // Export; a second export to the same folder asks, No leaves it.
    const std::string out = MakeTempDir("export");
    // The chooser returns the export folder.
    TWSetChooserSeam([&](const wxString&) { return wxString::FromUTF8(out); });
    Click(&view, "ID_EXPORT_CA");
    EXPECT_TRUE(hook.Shown().back().HasText("ExportCA_OK"));
    // The export copies the bytes and keeps the file private.
    EXPECT_EQ(ReadFile(out + "/Tomewright.keystore"), original);
    EXPECT_EQ(ModeOf(out + "/Tomewright.keystore"), 0600);
    // The exported copy is replaced, so a second export that is answered No can be seen to leave
    // it alone.
    ASSERT_TRUE(WriteFile(out + "/Tomewright.keystore", "older copy"));
    hook.Answer("ID_YESNOMESSAGEBOX", wxID_NO);
    // Exactly one box must follow: the question. No success message comes after No.
    const size_t shown = hook.Shown().size();
    Click(&view, "ID_EXPORT_CA");
    EXPECT_EQ(hook.Shown().size(), shown + 1);
    EXPECT_EQ(ReadFile(out + "/Tomewright.keystore"), "older copy");

    // A file that is no keystore is refused; the keystore stays.
    const std::string junk = out + "/junk.keystore";
    ASSERT_TRUE(WriteFile(junk, "not a keystore at all"));
    TWSetChooserSeam([&](const wxString&) { return wxString::FromUTF8(junk); });
    Click(&view, "ID_IMPORT_CA");
    EXPECT_TRUE(hook.Shown().back().HasText("ImportCA_NotKeystore")) << hook.Describe();
    EXPECT_EQ(ReadFile(keystore.ToStdString()), original);
    // A refused import leaves the fingerprint label as it was.
    EXPECT_EQ(label->GetLabel(), first);

    // So is a FIFO, at once: neither the program nor keytool waits for a
    // writer that never comes.
    const std::string fifo = out + "/fifo.keystore";
    // Opening a FIFO for reading waits until a writer opens it. The helper checks that the click
    // returns with no writer ever coming.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    TWSetChooserSeam([&](const wxString&) { return wxString::FromUTF8(fifo); });
    EXPECT_TRUE(ReturnsWithoutAWriter(fifo, [&] { Click(&view, "ID_IMPORT_CA"); }));
    EXPECT_TRUE(hook.Shown().back().HasText("ImportCA_Error")) << hook.Describe();
    EXPECT_TRUE(hook.Shown().back().HasWrappedText(fifo + ": it is a FIFO")) << hook.Describe();
    EXPECT_EQ(ReadFile(keystore.ToStdString()), original);

    // So is a file far larger than any keystore (a sparse one of 64 GiB):
    // by its size, before anything of it is read or reserved.
    const std::string huge = out + "/huge.keystore";
    // The file is far larger than any keystore. It must be refused by its size, before it is read
    // or memory is reserved for it.
    ASSERT_TRUE(MakeSparseFile(huge, 64LL << 30));
    TWSetChooserSeam([&](const wxString&) { return wxString::FromUTF8(huge); });
    {
        LogCapture log;
        // Peak memory is measured around the click. Growth must stay below 32 MiB, counted in kB.
        ResetPeakMemory();
        const long before = PeakMemoryKB();
        Click(&view, "ID_IMPORT_CA");
        EXPECT_LT(PeakMemoryKB() - before, 32 * 1024) << "kB more held at most";
        EXPECT_TRUE(hook.Shown().back().HasWrappedText(huge + ": it is larger than 1 MiB")) << hook.Describe();
        // The refusal also goes to the log, in the same words as the box.
        EXPECT_TRUE(log.Contains("Cannot read " + huge + ": it is larger than 1 MiB")) << log.All();
    }
    EXPECT_EQ(ReadFile(keystore.ToStdString()), original);

    // Another real keystore, chosen through a link the user made: No to
    // replace keeps ours, Yes takes the file the link leads to.
    const std::string other = out + "/other.keystore";
    // A second real keystore with the same alias and password, but with its own key.
    ASSERT_TRUE(Android_CreateKey(TWAppConfig::GetDefaultKeystoreAlias(),
                                  TWAppConfig::GetDefaultKeystorePass(), wxString::FromUTF8(other)));
    // The imported keystore must become private again, as checked below, whatever mode the source
    // had.
    ASSERT_EQ(::chmod(other.c_str(), 0644), 0); // as a copy from elsewhere may be
    const std::string linked = out + "/linked.keystore";
    // The link is followed, so the import takes the file it leads to.
    ASSERT_EQ(::symlink(other.c_str(), linked.c_str()), 0);
    TWSetChooserSeam([&](const wxString&) { return wxString::FromUTF8(linked); });
    // No keeps our keystore, and Yes, next, replaces it.
    hook.Answer("ID_YESNOMESSAGEBOX", wxID_NO);
    Click(&view, "ID_IMPORT_CA");
    EXPECT_EQ(ReadFile(keystore.ToStdString()), original);
    hook.Answer("ID_YESNOMESSAGEBOX", wxID_YES);
    {
        // The copy that keytool checks is made in a work folder, which goes
        // with it, never straight in the temporary root, where a killed
        // program would leave the signing key behind for good.
        const std::string root = TWConfig::GetTempPath().utf8_string();
        // The work folder of the program's output, where the copy for keytool is expected.
        const std::string output = TWConfig::GetOutputTempPath().GetFullPath().utf8_string();
        // Non-blocking, so the read loop below ends as soon as no event is left.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        // Watches both the temporary root and the output folder for anything created during the
        // import.
        const int inRoot = ::inotify_add_watch(watch, root.c_str(), IN_CREATE);
        ASSERT_GE(inRoot, 0);
        ASSERT_GE(::inotify_add_watch(watch, output.c_str(), IN_CREATE), 0);
        Click(&view, "ID_IMPORT_CA");
        std::vector<std::string> madeInRoot, madeInOutput;
        // Events are read in blocks. The buffer is aligned so that each event header can be read
        // in place.
        alignas(inotify_event) char events[8192];
        // Reads until no event is left.
        for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;)
            for (char* at = events; at < events + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                (event->wd == inRoot ? madeInRoot : madeInOutput).push_back(event->name);
                // Each event has a fixed header followed by len bytes of name, so the next event
                // starts after both.
                at += sizeof(inotify_event) + event->len;
            }
        ::close(watch);
        // Nothing is created directly in the temporary root.
        EXPECT_EQ(madeInRoot, std::vector<std::string>{});
        ASSERT_EQ(madeInOutput.size(), 1u);
        // One work folder or file with the "keystore-" prefix was made in the output folder, and
        // it is gone once the import ends.
        EXPECT_EQ(madeInOutput[0].rfind("keystore-", 0), 0u) << madeInOutput[0];
        EXPECT_FALSE(FileExists(output + "/" + madeInOutput[0]));
    }
    EXPECT_TRUE(hook.Shown().back().HasText("ImportCA_OK"));
    // The keystore now holds the linked file's bytes, and its mode is back to 0600 even though the
    // source had 0644.
    EXPECT_EQ(ReadFile(keystore.ToStdString()), ReadFile(other));
    EXPECT_EQ(ModeOf(keystore.ToStdString()), 0600);
    EXPECT_EQ(ModeOf(folder), 0700);
    // The fingerprint is read in the background, so the test waits for a label of full length that
    // differs from the first key's.
    EXPECT_TRUE(SpinUntil([&] { return label->GetLabel().length() == 59u; }, 60)) << label->GetLabel();
    EXPECT_NE(label->GetLabel(), first);

    // A keystore that can no longer be read shows as none.
    ASSERT_TRUE(WriteFile(keystore.ToStdString(), "broken"));
    // Asks the page to read the keystore again after it was overwritten with junk.
    view.UpdateCAInfo();
    // An unreadable keystore shows the "no key" text, after the background read has ended.
    EXPECT_TRUE(SpinUntil([&] { return label->GetLabel() == "AppAndroidInfo_NoCA"; }, 60))
        << label->GetLabel();
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

// The fingerprint is read in the background. The wizard opens and draws at once, while keytool
// still runs, and the label shows the answer when it comes.
TEST_F(AppEditorTest, FingerprintIsReadWhileTheWizardDraws)
{
    // A keytool that answers only once the test lets it: the windows are
    // made and shown, and handle their events, while it runs.
    AndroidKeyInfo expected;
    // A real key and its fingerprint, read directly, which the label must show in the end.
    ASSERT_TRUE(Android_CreateKey(TWAppConfig::GetDefaultKeystoreAlias(),
                                  TWAppConfig::GetDefaultKeystorePass(),
                                  TWAppConfig::GetDefaultKeystoreFile()));
    ASSERT_TRUE(Android_LoadKeyInfo(TWAppConfig::GetDefaultKeystoreFile(),
                                    TWAppConfig::GetDefaultKeystoreAlias(),
                                    TWAppConfig::GetDefaultKeystorePass(), expected));
    // The wrapper created below runs this real tool in the end.
    const wxString keytool = AndroidToolRunner().Locate(AndroidToolName::KeyTool);
    ASSERT_FALSE(keytool.empty());
    const std::string tools = MakeTempDir("tools");
    const std::string gate = tools + "/open";
    // The wrapper waits for the gate file, 600 times 0.05 s or 30 s at most, then runs the real
    // tool with the same arguments.
    ASSERT_TRUE(WriteFile(tools + "/keytool",
                          "#!/bin/sh\n"
                          "i=0\n"
                          "while [ ! -e '" + gate + "' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
                          "exec '" + keytool.utf8_string() + "' \"$@\"\n"));
    ASSERT_EQ(::chmod((tools + "/keytool").c_str(), 0755), 0);
    // The tools folder variable makes the program use the wrapper in place of the real tool.
    wxSetEnv("TOMEWRIGHT_TOOLS", wxString::FromUTF8(tools));
    const ProgramCatalogs catalogs;
    ASSERT_TRUE(catalogs.Loaded());
    // The translated "reading" text, which the label shows while the answer is still pending.
    const wxString reading = wxGetTranslation("AppAndroidInfo_ReadingCA");
    ASSERT_NE(reading, "AppAndroidInfo_ReadingCA");

    // A page that goes before its fingerprint is known: the late answer
    // finds it gone.
    {
        // This page is destroyed while its read still waits at the gate. Its late answer must find
        // the page gone.
        wxFrame frame(nullptr, wxID_ANY, "host");
        TWAppAndroidInfoView gone(&frame, GoodApp("Gone"));
        // The page shows the reading text at once, without waiting for keytool.
        EXPECT_EQ(XRCCTRL(gone, "ID_CAINFO", wxStaticText)->GetLabel(), reading);
    }

    auto fresh = std::make_unique<TWApp>();
    auto* wizard = new TWNewAppWizard(fresh.get());
    wxStaticText* fingerprint = nullptr;
    // The Android page's fingerprint label, found before the wizard runs.
    for (wxWizardPage* page = wizard->GetFirstPage(); page; page = page->GetNext())
        if (page->GetName() == "ID_ANDROIDINFOPAGE")
            fingerprint = XRCCTRL(*page, "ID_CAINFO", wxStaticText);
    ASSERT_NE(fingerprint, nullptr);
    ModalHook hook;
    bool drawn = false;
    wxString shown;
    hook.Run("ID_NEWAPPWIZARD", [&](wxDialog* dialog) {
        // The wizard is on the screen while keytool still waits.
        drawn = SpinUntil([&] { return dialog->IsShownOnScreen(); }) && !wxFileExists(gate);
        EXPECT_EQ(fingerprint->GetLabel(), reading);
        // Opening the gate lets the wrapper run the real tool.
        ASSERT_TRUE(WriteFile(gate, ""));
        // Waits until the label changes from the reading text.
        EXPECT_TRUE(SpinUntil([&] { return fingerprint->GetLabel() != reading; }, 60));
        shown = fingerprint->GetLabel();
        dialog->EndModal(wxID_CANCEL);
    });
    wizard->RunModel();
    wizard->Destroy();
    Spin(100);
    // Cleared, so later tests use the real tool.
    wxUnsetEnv("TOMEWRIGHT_TOOLS");
    EXPECT_TRUE(drawn) << "the wizard was not shown before keytool ended";
    // The label shows exactly the fingerprint read directly.
    EXPECT_EQ(shown, expected.SHA1);
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

// Two reads in flight: the page's first read has read the keystore it
// found, and answers only after a keystore imported meanwhile has been
// read and shown.  The late answer is of a request the page no longer
// waits for: the imported key's fingerprint stays.
TEST_F(AppEditorTest, AnImportWhileTheFirstReadRunsKeepsTheImportedFingerprint)
{
    // Two keystores with different fingerprints: the one the page first reads, and the one
    // imported while that read is still held back.
    const wxString keystore = TWAppConfig::GetDefaultKeystoreFile();
    ASSERT_TRUE(Android_CreateKey(TWAppConfig::GetDefaultKeystoreAlias(),
                                  TWAppConfig::GetDefaultKeystorePass(), keystore));
    const std::string tools = MakeTempDir("tools");
    const wxString imported = wxString::FromUTF8(tools + "/imported.keystore");
    ASSERT_TRUE(Android_CreateKey(TWAppConfig::GetDefaultKeystoreAlias(),
                                  TWAppConfig::GetDefaultKeystorePass(), imported));
    AndroidKeyInfo before, after;
    ASSERT_TRUE(Android_LoadKeyInfo(keystore, TWAppConfig::GetDefaultKeystoreAlias(),
                                    TWAppConfig::GetDefaultKeystorePass(), before));
    ASSERT_TRUE(Android_LoadKeyInfo(imported, TWAppConfig::GetDefaultKeystoreAlias(),
                                    TWAppConfig::GetDefaultKeystorePass(), after));
    // Different fingerprints are needed, or the test could not tell which answer the label shows.
    ASSERT_NE(before.SHA1, after.SHA1);

    // The first call reads at once and holds its answer until the gate
    // opens; every later call answers at once.
    const wxString keytool = AndroidToolRunner().Locate(AndroidToolName::KeyTool);
    ASSERT_FALSE(keytool.empty());
    const std::string gate = tools + "/open", read = tools + "/read";
    // The wrapper's first call alone succeeds at mkdir and holds its answer. It marks that it has
    // read, then waits up to 1200 times 0.05 s, or 60 s, for the gate before printing the output
    // and exiting with the tool's status. Every later call runs the tool at once.
    ASSERT_TRUE(WriteFile(tools + "/keytool",
                          "#!/bin/sh\n"
                          "if mkdir '" + tools + "/first' 2>/dev/null; then\n"
                          "  out=$('" + keytool.utf8_string() + "' \"$@\"); status=$?\n"
                          "  : > '" + read + "'\n"
                          "  i=0\n"
                          "  while [ ! -e '" + gate + "' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
                          "  printf '%s\\n' \"$out\"; exit $status\n"
                          "fi\n"
                          "exec '" + keytool.utf8_string() + "' \"$@\"\n"));
    ASSERT_EQ(::chmod((tools + "/keytool").c_str(), 0755), 0);
    wxSetEnv("TOMEWRIGHT_TOOLS", wxString::FromUTF8(tools));
    // The readers still running: each names its thread.
    auto readers = [] {
        int count = 0;
        if (DIR* tasks = opendir("/proc/self/task")) {
            while (const dirent* entry = readdir(tasks))
                if (entry->d_name[0] != '.')
                    count += ReadFile(std::string("/proc/self/task/") + entry->d_name + "/comm") == "keytool-read\n";
            closedir(tasks);
        }
        return count;
    };

    // Creating the view starts the first read.
    wxFrame frame(nullptr, wxID_ANY, "host");
    TWAppAndroidInfoView view(&frame, GoodApp());
    auto* label = XRCCTRL(view, "ID_CAINFO", wxStaticText);
    // Waits until the first call has read the original keystore and is holding its answer.
    ASSERT_TRUE(SpinUntil([&] { return FileExists(read); }, 60)) << "the first read did not run";
    EXPECT_EQ(label->GetLabel(), wxGetTranslation("AppAndroidInfo_ReadingCA"));

    ModalHook hook;
    hook.AnswerAlways("ID_MESSAGEBOX", wxID_OK);
    // Yes to replacing the key.
    hook.Answer("ID_YESNOMESSAGEBOX", wxID_YES); // replace the key
    TWSetChooserSeam([&](const wxString&) { return imported; });
    Click(&view, "ID_IMPORT_CA");
    EXPECT_TRUE(hook.Shown().back().HasText("ImportCA_OK")) << hook.Describe();
    // The imported key's fingerprint is shown while the first read is still held.
    EXPECT_TRUE(SpinUntil([&] { return label->GetLabel() == after.SHA1; }, 60)) << label->GetLabel();

    // The first answer comes now; once its reader has ended, it is queued.
    ASSERT_TRUE(WriteFile(gate, ""));
    // Once no reader thread is left, the first read's late answer has been queued.
    EXPECT_TRUE(SpinUntil([&] { return readers() == 0; }, 60)) << "a reader still runs";
    // Lets the queued answer be handled, so that the check below sees its effect, if it has any.
    Spin(200);
    wxUnsetEnv("TOMEWRIGHT_TOOLS");
    // The late answer came from a request the page no longer waits for, so the imported
    // fingerprint stays.
    EXPECT_EQ(label->GetLabel().ToStdString(), after.SHA1.ToStdString())
        << "the first read's answer, " << before.SHA1 << ", came over it";
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

// --- iOS ---------------------------------------------------------------

class IOSPageTest : public AppEditorTest
{
protected:
    // Adds one ad hoc profile and two App Store profiles, then sets up an app whose iOS page
    // passes as it stands: both outputs on, kBundle as its App ID, and the fixture's distribution
    // identity for both outputs.
    void SetUp() override
    {
        AppEditorTest::SetUp();
        ASSERT_TRUE(TWAppConfig::AddProvisionFile(PROVISION_ADHOC, Signing().AdHocProfile()));
        ASSERT_TRUE(TWAppConfig::AddProvisionFile(PROVISION_APPSTORE, Signing().AppStoreProfile()));
        ASSERT_TRUE(TWAppConfig::AddProvisionFile(PROVISION_APPSTORE, Signing().OtherProfile()));
        app = GoodApp("iOS Shelf");
        IOSAppInfo& ios = app->config.iosInfo;
        app->config.enableIOSExport = true;
        ios.bundleID = kBundle;
        ios.enableTestOutput = true;
        ios.enableAppStoreOutput = true;
        ios.testProvision = Base(Signing().AdHocProfile());
        ios.releaseProvision = Base(Signing().AppStoreProfile());
        ios.testCASha1 = wxString::FromUTF8(Signing().Distribution().sha1);
        ios.releaseCASha1 = ios.testCASha1;
        ios.appCategory = "Education";
    }
    // The profile's file name without its folder or extension. For example,
    // "/x/AdHoc.mobileprovision" gives "AdHoc", the form in which the choices list profiles.
    static wxString Base(const std::string& path) { return wxFileName(path).GetName(); }
    // Selects name in the choice and sends the choice event that a user's pick sends, so that the
    // page's handler updates what depends on it.
    static void Choose(wxWindow* view, const char* id, const wxString& name)
    {
        auto* choice = XRCCTRL(*view, id, wxChoice);
        ASSERT_NE(choice, nullptr);
        ASSERT_NE(choice->FindString(name), wxNOT_FOUND) << name;
        choice->SetSelection(choice->FindString(name));
        wxCommandEvent event(wxEVT_CHOICE, XRCID(id));
        event.SetEventObject(choice);
        choice->GetEventHandler()->ProcessEvent(event);
    }
    TWApp* app = nullptr;
};

// Rows pair an App ID and the export switch with the key of the message expected, or with null
// when the page passes.
TEST_F(IOSPageTest, BundleIdTable)
{
    struct Row
    {
        const char* id;
        bool enabled;
        const char* message;
    };
    const Row rows[] = {
        {"ABCD", true, "VLD_IOSBundleIDEmpty"},
        {"ABCDEFG", true, "VLD_IOSBundleIDBad"},
        {"TWTEAM0001.com.tomewright.test", true, nullptr},
        {"x", false, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        wxFrame frame(nullptr, wxID_ANY, "host");
        TWAppIOSInfoView view(&frame, app);
        SetText(&view, "ID_BUNDLEID", row.id);
        // Export is switched off for the last row, so its App ID is accepted unchecked.
        XRCCTRL(view, "ID_ENABLEIOS", wxCheckBox)->SetValue(row.enabled);
        ModalHook hook;
        hook.AnswerAlways("ID_MESSAGEBOX", wxID_OK);
        EXPECT_EQ(view.Validate(), row.message == nullptr) << hook.Describe();
        if (row.message) {
            ASSERT_EQ(hook.Count("ID_MESSAGEBOX"), 1);
            EXPECT_TRUE(hook.Shown()[0].HasText(row.message));
        }
        // A row with a message had export on and stored nothing. Only the disabled row stores
        // false.
        EXPECT_EQ(app->config.enableIOSExport, row.enabled || row.message);
        // kBundle stays in every row: failures store nothing, the disabled row keeps the old App
        // ID, and the passing row types kBundle itself.
        EXPECT_EQ(app->config.iosInfo.bundleID, kBundle);
    }
}

// The test and release profiles are checked against the App ID typed and against the chosen
// identity. The refusal names the profile's file.
TEST_F(IOSPageTest, ProfilesCheckedAgainstBundleIdAndIdentity)
{
    const wxString adhoc = Base(Signing().AdHocProfile());
    const wxString store = Base(Signing().AppStoreProfile());
    // The foreign profile is made for another certificate, so choosing it fails the identity
    // check.
    ProfileSpec recipe;
    recipe.name = "Foreign";
    recipe.certificates = {&Signing().Other()};
    const std::string foreignFile = Signing().MakeProfile(recipe, "Foreign.mobileprovision");
    ASSERT_TRUE(TWAppConfig::AddProvisionFile(PROVISION_APPSTORE, wxString::FromUTF8(foreignFile)));
    const wxString foreign = "Foreign";
    struct Row
    {
        const char* name;
        const char* bundle;
        wxString release;
        bool testOutput;
        const char* message;
    };
    const Row rows[] = {
        {"match", kBundle.c_str(), store, true, nullptr},
        {"wrong bundle id", "TWTEAM0001.com.example.other", store, true,
         "VLD_TESTPROVISION_BUNDLE_ID_UNMATCH"},
        {"another certificate", kBundle.c_str(), foreign, true, "VLD_TESTPROVISION_CA_UNMATCH"},
        {"test output off", kBundle.c_str(), store, false, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The test profile is reset for each row, since a row with test output off clears it.
        app->config.iosInfo.testProvision = adhoc;
        wxFrame frame(nullptr, wxID_ANY, "host");
        TWAppIOSInfoView view(&frame, app);
        SetText(&view, "ID_BUNDLEID", row.bundle);
        // The test output switch decides whether the test profile is checked and kept.
        XRCCTRL(view, "ID_OUTPUTTEST", wxCheckBox)->SetValue(row.testOutput);
        Choose(&view, "ID_RELEASE_PROVISION", row.release);
        ModalHook hook;
        hook.AnswerAlways("ID_MESSAGEBOX", wxID_OK);
        EXPECT_EQ(view.Validate(), row.message == nullptr) << hook.Describe();
        if (row.message) {
            ASSERT_EQ(hook.Count("ID_MESSAGEBOX"), 1);
            EXPECT_TRUE(hook.Shown()[0].HasText(row.message)) << hook.Describe();
            // The profile's file name is in the text.
            EXPECT_TRUE(hook.Shown()[0].HasText(".mobileprovision")) << hook.Describe();
        } else {
            // With test output off, the test profile is stored as empty.
            EXPECT_EQ(app->config.iosInfo.testProvision, row.testOutput ? adhoc : wxString());
            EXPECT_EQ(app->config.iosInfo.releaseProvision, store);
            EXPECT_EQ(app->config.iosInfo.releaseCASha1, wxString::FromUTF8(Signing().Distribution().sha1));
            EXPECT_EQ(app->config.iosInfo.releaseCA,
                      wxString::FromUTF8("iPhone Distribution: Tomewright Test Team (TWTEAM0001)"));
            EXPECT_EQ(app->config.iosInfo.appCategory, "Education");
        }
    }
}

// With both outputs off and iOS still enabled, the sheet stays open on the iOS page and stores
// nothing.
TEST_F(IOSPageTest, BothOutputsOffKeepsTheSheetOpenWithNothingStored)
{
    TWAppPropertyEditor sheet(app);
    auto* view = Find<TWAppIOSInfoView>(&sheet);
    XRCCTRL(*view, "ID_OUTPUTTEST", wxCheckBox)->SetValue(false);
    XRCCTRL(*view, "ID_OUTPUTRELEASE", wxCheckBox)->SetValue(false);
    ModalHook hook;
    hook.AnswerAlways("ID_MESSAGEBOX", wxID_OK);
    EXPECT_FALSE(sheet.AcceptPages());
    ASSERT_EQ(hook.Count("ID_MESSAGEBOX"), 1);
    // This text is not a catalog key. It appears in the box as written.
    EXPECT_TRUE(hook.Shown()[0].HasText("Please choose a Code Sign option or disable iOS App"));
    // Index 2 is the iOS page.
    EXPECT_EQ(sheet.GetBookCtrl()->GetSelection(), 2);
    // The failed accept left the stored value as it was.
    EXPECT_TRUE(app->config.iosInfo.enableTestOutput);
}

// The choice of App Store profiles is rebuilt after the profile list dialog closes, so a profile
// deleted there no longer appears.
TEST_F(IOSPageTest, ProfileDeletedInTheListDialogVanishesFromTheChoice)
{
    wxFrame frame(nullptr, wxID_ANY, "host");
    TWAppIOSInfoView view(&frame, app);
    auto* choice = XRCCTRL(view, "ID_RELEASE_PROVISION", wxChoice);
    // The two App Store profiles added in SetUp.
    EXPECT_EQ(choice->GetCount(), 2u);
    ModalHook hook;
    // The editor is answered with Cancel. Its callback deletes the selected profile first, as a
    // user would inside it.
    hook.Answer("ID_PROVISIONEDITOR", wxID_CANCEL, [&](wxDialog*) {
        TWAppConfig::DeleteProvisionFile(PROVISION_APPSTORE, Base(Signing().AppStoreProfile()));
    });
    Click(&view, "ID_EDIT_APPSTORE_PROVISION");
    EXPECT_EQ(hook.Count("ID_PROVISIONEDITOR"), 1);
    // After the dialog, only the other profile is left, and it is selected.
    ASSERT_EQ(choice->GetCount(), 1u);
    EXPECT_EQ(choice->GetSelection(), 0);
    EXPECT_EQ(choice->GetString(0), Base(Signing().OtherProfile()));
}

} // namespace
