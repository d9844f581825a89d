// tw-test: gui
// The app controller: selection, the publish road with the window's result
// answered, profile import, the command-line run.
#include <gtest/gtest.h>

#include <wx/dialog.h>
#include <wx/log.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>
#include <wx/utils.h>

#include "DocumentFixture.h"
#include "GuiFixture.h"
#include "LogCapture.h"
#include "ModalHook.h"
#include "SigningFixture.h"
#include "TWApp.h"
#include "TWAppConfig.h"
#include "TWAppController.h"
#include "TWAppManager.h"
#include "TWAppName.h"
#include "TWAppPublishWindow.h"
#include "TWConfig.h"
#include "TWEvent.h"
#include "TWMultiLineText.h"
#include "TestSupport.h"
#include "TreeFixture.h"

#include <unistd.h>

using namespace tw::test;

namespace {

// Registers itself with the TWEvent bus while it lives and counts each event by id. The counts
// therefore cover only events delivered after construction, and every id must be below 16, the
// size of counts.
class BusCounter : public TWEventHandler
{
public:
    BusCounter() { TWEvent::Get()->AddHandler(this); }
    ~BusCounter() override { TWEvent::Get()->RemoveHandler(this); }
    void OnTWEvent(int id, void*) override { ++counts[id]; }
    int counts[16] = {};
};

class ControllerTest : public ::testing::Test
{
protected:
    // Loads resources, resets the documents and turns off autoCreateFirstApp, so no app appears
    // unasked. The wizard is replaced by a lambda that records the app's name and book count and
    // returns wizardResult, so no real wizard opens unless a test clears the runner.
    void SetUp() override
    {
        ASSERT_TRUE(LoadProgramResources());
        TWLinkLayoutClasses();
        ResetDocuments();
        TWConfig::Get()->autoCreateFirstApp = false;
        controller()->UnselectAllApp();
        controller()->SetWizardRunner([this](TWApp* app) {
            wizardApps.push_back(app->name);
            wizardBooks = app->books.size();
            return wizardResult;
        });
        // Spin lets events queued during setup run now, before a test constructs its BusCounter.
        Spin();
    }
    // Clears both injected callbacks, the selection and TOMEWRIGHT_XCODE, so nothing leaks into
    // the next test.
    void TearDown() override
    {
        controller()->SetWizardRunner({});
        controller()->SetProvisionFileChooser({});
        controller()->UnselectAllApp();
        wxUnsetEnv("TOMEWRIGHT_XCODE");
        Spin();
    }
    static TWAppController* controller() { return TWAppController::Get(); }

    std::vector<wxString> wizardApps;
    size_t wizardBooks = 0;
    bool wizardResult = false;
};

TEST_F(ControllerTest, SelectionPostsOnlyOnChange)
{
    TWApp* one = MakeListedApp("One");
    TWApp* two = MakeListedApp("Two");
    BusCounter bus;

    // Selecting an already selected app posts nothing, so three selects post two changes. Posts
    // are queued, which is why Spin comes before the counts are read.
    controller()->SelectApp(one);
    controller()->SelectApp(one);
    controller()->SelectApp(two);
    Spin();
    EXPECT_EQ(bus.counts[EVENT_SELECTION_CHANGED], 2);
    EXPECT_EQ(controller()->GetSelectedAppCount(), 2u);
    EXPECT_EQ(controller()->GetSelectedAppAtIndex(0), one);
    EXPECT_EQ(controller()->GetSelectedAppAtIndex(1), two);
    EXPECT_EQ(controller()->GetSelectedAppAtIndex(2), nullptr);
    EXPECT_EQ(controller()->GetSelectedAppAtIndex(-1), nullptr);

    // Unselecting an app that is not selected posts nothing, so only one of the two calls counts:
    // 2 + 1 = 3.
    controller()->UnselectApp(one);
    controller()->UnselectApp(one);
    Spin();
    EXPECT_EQ(bus.counts[EVENT_SELECTION_CHANGED], 3);
    EXPECT_EQ(controller()->GetSelectedAppAtIndex(0), two);

    controller()->UnselectAllApp();
    // Unlike the other calls, UnselectAllApp posts even when nothing changes: 3 + 2 = 5.
    controller()->UnselectAllApp(); // an empty selection still posts
    Spin();
    EXPECT_EQ(bus.counts[EVENT_SELECTION_CHANGED], 5);

    // SelectAllApp selects in list order, so "One" comes first.
    controller()->SelectAllApp();
    Spin();
    EXPECT_EQ(controller()->GetSelectedAppCount(), 2u);
    EXPECT_EQ(controller()->GetSelectedAppAtIndex(0), one);
}

TEST_F(ControllerTest, RemoveAsksThenRemovesEverySelectedApp)
{
    TWApp* one = MakeListedApp("One");
    MakeListedApp("Two");
    TWApp* three = MakeListedApp("Three");
    const wxString folder = one->GetAppFolder();
    controller()->SelectApp(three);
    controller()->SelectApp(one);
    Spin();
    BusCounter bus;
    ModalHook hook;

    // Answered No, nothing is removed and the folder stays.
    hook.Answer("ID_YESNOMESSAGEBOX", wxID_NO);
    controller()->RemoveSelectedApp();
    EXPECT_EQ(TWAppManager::Get()->GetAppCount(), 3);
    EXPECT_TRUE(wxFileExists(folder + "/appIcon.png"));

    // Answered Yes, both selected apps go in one removal. It posts one APPS_REMOVED event, and no
    // selection change although the selection empties. The removed app's folder is deleted from
    // disk.
    hook.Answer("ID_YESNOMESSAGEBOX", wxID_YES);
    controller()->RemoveSelectedApp();
    Spin();
    EXPECT_EQ(TWAppManager::Get()->GetAppCount(), 1);
    EXPECT_EQ(TWAppManager::Get()->GetAppAtIndex(0)->name, "Two");
    EXPECT_EQ(controller()->GetSelectedAppCount(), 0u);
    EXPECT_EQ(bus.counts[EVENT_APPS_REMOVED], 1);
    EXPECT_EQ(bus.counts[EVENT_SELECTION_CHANGED], 0);
    EXPECT_FALSE(wxDirExists(folder));
    // Saved: a fresh read of app.xml holds the one app left.
    TWAppManager::Reset();
    EXPECT_EQ(TWAppManager::Get()->GetAppCount(), 1);
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

TEST_F(ControllerTest, ANewAppGivenUpTakesAwayOnlyTheFolderItMade)
{
    // Beside a listed app, the folder of an app of a list that could not be
    // read and was kept aside, under the next number.
    TWApp* listed = MakeListedApp("Listed");
    // aside is the folder the next app ID would take. It is made by hand and filled, standing for
    // an app of a list that was kept aside.
    const wxString work = TWConfig::GetWorkPath();
    const wxString aside = work + wxString::Format("/%ld", listed->GetID() + 1);
    ASSERT_TRUE(wxFileName::Mkdir(aside));
    ASSERT_TRUE(WriteFile((aside + "/appIcon.png").utf8_string(), "kept aside"));
    // An empty runner makes the controller open the real wizard, which the hook cancels at once.
    controller()->SetWizardRunner({});
    ModalHook hook;
    hook.Run("ID_NEWAPPWIZARD", [](wxDialog* wizard) { wizard->EndModal(wxID_CANCEL); });

    EXPECT_EQ(controller()->CreateNewApp(), nullptr);
    EXPECT_EQ(hook.Count("ID_NEWAPPWIZARD"), 1) << hook.Describe();
    EXPECT_TRUE(wxFileExists(listed->GetAppFolder() + "/appIcon.png"));
    EXPECT_EQ(ReadFile((aside + "/appIcon.png").utf8_string()), "kept aside");
    // The given-up app's own folder is gone.
    std::vector<wxString> folders;
    wxDir dir(work);
    wxString name;
    // Collects the numeric subfolders of the work path, which are the app folders.
    for (bool more = dir.GetFirst(&name, wxEmptyString, wxDIR_DIRS); more; more = dir.GetNext(&name))
        if (name.IsNumber())
            folders.push_back(name);
    std::sort(folders.begin(), folders.end());
    // Only the listed app's folder and the set-aside folder remain. The cancelled app's own folder
    // is removed, and the set-aside icon still holds its text.
    EXPECT_EQ(folders, (std::vector<wxString>{wxString::Format("%ld", listed->GetID()),
                                               wxString::Format("%ld", listed->GetID() + 1)}));
    EXPECT_EQ(TWAppManager::Get()->GetAppCount(), 1);
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

// A new app that the list cannot keep (app.xml a folder: nothing is saved
// over it) is made and published all the same, and the box at Finish says
// that it will be lost, naming the list, before the publishing window.
TEST_F(ControllerTest, ANewAppTheListCannotKeepIsToldAtFinish)
{
    // A folder in place of app.xml cannot be written over. Load runs under wxLogNull, so its
    // failure logs nothing during the test.
    const wxString list = TWAppManager::Get()->GetAppListFile();
    wxRemoveFile(list);
    ASSERT_TRUE(wxFileName::Mkdir(list, 0700, wxPATH_MKDIR_FULL));
    {
        wxLogNull quiet;
        TWAppManager::Get()->Load();
    }
    TWAppManager::Get()->TakeStartupNotice();
    // iOS off and Android on, so publishing asks nothing about Xcode and goes straight to the
    // publish window.
    controller()->SetWizardRunner([](TWApp* app) {
        app->config.enableIOSExport = false;
        app->config.enableAndroidExport = true;
        return true;
    });
    ModalHook hook;
    hook.Answer("ID_MESSAGEBOX", wxID_OK);
    hook.Answer("TWAppPublishWindow", wxID_CANCEL);
    TWApp* made = nullptr;
    {
        LogCapture log;
        made = controller()->CreateNewApp();
    }
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(hook.Count("ID_MESSAGEBOX"), 1) << hook.Describe();
    // The first dialog shown is the box at Finish. It names the list file and comes before the
    // publish window.
    EXPECT_TRUE(hook.Shown()[0].HasText("AppList_NewAppNotKept")) << hook.Describe();
    EXPECT_TRUE(hook.Shown()[0].HasText(list)) << hook.Describe();
    EXPECT_EQ(hook.Count("ID_PUBLISHWINDOW"), 1) << hook.Describe();
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
    EXPECT_TRUE(wxDirExists(list)) << "nothing saved over it";
    // Removing the folder and reloading gives a usable list for the second half, where no box may
    // appear.
    ASSERT_TRUE(wxFileName::Rmdir(list));
    TWAppManager::Get()->Load();

    // A list that saves says nothing at Finish.
    ModalHook saved;
    saved.Answer("TWAppPublishWindow", wxID_CANCEL);
    ASSERT_NE(controller()->CreateNewApp(), nullptr);
    EXPECT_EQ(saved.Count("ID_MESSAGEBOX"), 0) << saved.Describe();
    EXPECT_EQ(saved.Unexpected(), 0) << saved.Describe();
}

// The publish road, with the publishing window's result answered and the
// real Xcode check of the stand-in tools.
TEST_F(ControllerTest, PublishRoutesTheWindowResult)
{
    // A path under a fresh temporary folder, so the file surely does not exist. A row with a
    // non-null xcode points TOMEWRIGHT_XCODE at this path; only the row's null or non-null
    // matters, not its text.
    const wxString noXcode = wxString::FromUTF8(MakeTempDir("no-xcode")) + "/Missing.app";
    struct Row
    {
        const char* what;
        bool ios, testOutput, appStoreOutput, android;
        const char* xcode; // TOMEWRIGHT_XCODE, or null for the stand-in
        int windowResult;  // 0: the window must not open
        int yesNoAnswer;   // the Xcode question's answer, 0: no question
        const char* shown; // the dialog that follows, or null
        const char* question;
    };
    // A window result of OK leads to the report, No to the failure box, and Cancel to nothing. iOS
    // with no output chosen asks a question, and even when answered Yes the window does not open.
    // A missing Xcode with iOS on asks, and No stops the road.
    const Row rows[] = {
        {"android only, finished", false, false, false, true, nullptr, wxID_OK, 0,
         "ID_PUBLISHREPORT", nullptr},
        {"android only, failed", false, false, false, true, nullptr, wxID_NO, 0,
         "ID_PUBLISHFAILED", nullptr},
        {"android only, closed", false, false, false, true, nullptr, wxID_CANCEL, 0, nullptr,
         nullptr},
        {"both platforms off: no Xcode check", false, false, false, false, "missing", wxID_CANCEL,
         0, nullptr, nullptr},
        {"iOS test output, Xcode ready", true, true, false, false, nullptr, wxID_OK, 0,
         "ID_PUBLISHREPORT", nullptr},
        {"iOS, no output chosen", true, false, false, false, nullptr, 0, wxID_YES, nullptr,
         "You have not chosen"},
        {"iOS, Xcode missing, answered Cancel", true, true, true, true, "missing", 0, wxID_NO,
         nullptr, "The latest version of Xcode is not installed"},
    };
    TWApp* app = MakeListedApp("Road");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        app->config.enableIOSExport = row.ios;
        app->config.iosInfo.enableTestOutput = row.testOutput;
        app->config.iosInfo.enableAppStoreOutput = row.appStoreOutput;
        app->config.enableAndroidExport = row.android;
        if (row.xcode)
            wxSetEnv("TOMEWRIGHT_XCODE", noXcode);
        else
            wxUnsetEnv("TOMEWRIGHT_XCODE");
        // The road app is made the only selection before each row, since publishing acts on the
        // first selected app.
        controller()->UnselectAllApp();
        controller()->SelectApp(app);

        ModalHook hook;
        TWApp* published = nullptr;
        if (row.windowResult)
            hook.Answer("TWAppPublishWindow", row.windowResult, [&](wxDialog* window) {
                published = app; // the window of the first selected app
                EXPECT_EQ(window->GetName(), "ID_PUBLISHWINDOW");
            });
        if (row.yesNoAnswer)
            hook.Answer("ID_YESNOMESSAGEBOX", row.yesNoAnswer);
        if (row.shown)
            hook.Answer(row.shown, wxID_OK);
        controller()->PublishSelectedApp();

        // The window opens once exactly when the row gives it a result.
        EXPECT_EQ(hook.Count("ID_PUBLISHWINDOW"), row.windowResult ? 1 : 0) << hook.Describe();
        EXPECT_EQ(published, row.windowResult ? app : nullptr);
        if (row.shown)
            EXPECT_EQ(hook.Count(row.shown), 1) << hook.Describe();
        if (row.question) {
            // Shown()[0] is the question, since it comes before any window in these rows.
            ASSERT_EQ(hook.Count("ID_YESNOMESSAGEBOX"), 1) << hook.Describe();
            EXPECT_TRUE(hook.Shown()[0].HasText(row.question)) << hook.Describe();
        }
        EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
    }

    // Nothing selected: nothing at all.
    controller()->UnselectAllApp();
    // With nothing selected, publishing shows no dialog at all.
    ModalHook hook;
    controller()->PublishSelectedApp();
    EXPECT_TRUE(hook.Shown().empty()) << hook.Describe();
}

TEST_F(ControllerTest, AddProvisionRefusesUnsuitableProfilesAndAsksBeforeReplacing)
{
    SigningFixture signing;
    const std::string garbage = MakeTempDir("profiles") + "/garbage.mobileprovision";
    ASSERT_TRUE(WriteFile(garbage, "not a profile"));
    wxString chosen;
    // The chooser returns whatever chosen holds when it is called, so each row only sets chosen.
    controller()->SetProvisionFileChooser([&](wxWindow*) { return chosen; });

    const struct
    {
        const char* what;
        std::string file;
        ProvisioningTarget target;
        const char* message; // refusal, or null when stored
        ProvisioningTarget storedIn;
    } rows[] = {
        {"not a profile", garbage, PROVISION_ADHOC, "ProvisioningFile_Invalid", PROVISION_ADHOC},
        {"development", signing.DevelopmentProfile(), PROVISION_ALL,
         "ProvisioningFile_Not_Distribution", PROVISION_ADHOC},
        {"App Store profile for the ad hoc list", signing.AppStoreProfile(), PROVISION_ADHOC,
         "ProvisioningFile_Not_AdHoc", PROVISION_ADHOC},
        {"ad hoc profile for the App Store list", signing.AdHocProfile(), PROVISION_APPSTORE,
         "ProvisioningFile_Not_AppStore", PROVISION_ADHOC},
        {"ad hoc", signing.AdHocProfile(), PROVISION_ADHOC, nullptr, PROVISION_ADHOC},
        {"App Store through both lists", signing.AppStoreProfile(), PROVISION_ALL, nullptr,
         PROVISION_APPSTORE},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        chosen = wxString::FromUTF8(row.file);
        const wxString name = wxFileName(chosen).GetName();
        ModalHook hook;
        hook.AnswerAlways("ID_MESSAGEBOX", wxID_OK);
        const wxString stored = controller()->AddProvision(row.target);
        if (row.message) {
            EXPECT_TRUE(stored.empty());
            ASSERT_EQ(hook.Count("ID_MESSAGEBOX"), 1) << hook.Describe();
            EXPECT_TRUE(hook.Shown()[0].HasText(row.message)) << hook.Describe();
        } else {
            EXPECT_EQ(stored, name);
            EXPECT_EQ(hook.Count("ID_MESSAGEBOX"), 0) << hook.Describe();
            EXPECT_NE(TWAppConfig::FindProvisionFile(row.storedIn, name), -1);
        }
        EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
    }
    chosen.clear();
    // An empty chosen stands for a cancelled chooser: nothing is added and the result is empty.
    EXPECT_TRUE(controller()->AddProvision(PROVISION_ALL).empty()); // chooser cancelled

    // A profile stored in an earlier run: the lists are not read yet, and
    // the same name must still be asked about.  No keeps the stored file.
    const wxString storedFile =
        TWAppConfig::GetProvisionPath(PROVISION_ADHOC, wxFileName(signing.AdHocProfile()).GetName()) +
        ".mobileprovision";
    // The placeholder text lets the test tell whether the stored file was replaced.
    ASSERT_TRUE(WriteFile(storedFile.ToStdString(), "the stored one"));
    TWAppConfig::ForgetProvisionLists();
    chosen = wxString::FromUTF8(signing.AdHocProfile());
    ModalHook hook;
    hook.Answer("ID_YESNOMESSAGEBOX", wxID_NO);
    // Answered No, AddProvision returns empty and the stored text is unchanged.
    EXPECT_TRUE(controller()->AddProvision(PROVISION_ADHOC).empty());
    ASSERT_EQ(hook.Count("ID_YESNOMESSAGEBOX"), 1) << hook.Describe();
    EXPECT_TRUE(hook.Shown()[0].HasText("Provision_Replace"));
    EXPECT_EQ(ReadFile(storedFile.ToStdString()), "the stored one");

    // Answered Yes, the stored file now holds the chosen profile's bytes.
    hook.Answer("ID_YESNOMESSAGEBOX", wxID_YES);
    EXPECT_FALSE(controller()->AddProvision(PROVISION_ADHOC).empty());
    EXPECT_EQ(ReadFile(storedFile.ToStdString()), ReadFile(signing.AdHocProfile()));
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

TEST_F(ControllerTest, CommandLineReusesTheMatchingAppOrRunsTheWizard)
{
    const std::string books = MakeTempDir("books");
    const std::string a = MakeEBookFolder(books, "Book A", "a");
    const std::string b = MakeEBookFolder(books, "Book B", "b");
    const std::string notABook = MakeTempDir("plain");
    // A book whose description is a link to one outside it: the copy into
    // an app would refuse it, and so does the command line.
    const std::string linkedOut = MakeEBookFolder(books, "Linked", "linked");
    const std::string elsewhere = MakeEBookFolder(books, "Elsewhere", "elsewhere");
    // The description file is replaced by a symbolic link to another book's, so the linked book
    // reaches outside its own folder.
    ASSERT_EQ(::unlink((linkedOut + "/data/bookinfo.xml").c_str()), 0);
    ASSERT_EQ(::symlink((elsewhere + "/data/bookinfo.xml").c_str(), (linkedOut + "/data/bookinfo.xml").c_str()), 0);
    // A book whose links would make the Android package hold far more
    // than the book: added, and told.
    const std::string graph = MakeEBookFolder(books, "Graph", "graph");
    MakeLinkedLevels(graph + "/levels", 6);
    TWApp* existing = MakeListedApp("Shelf", {a});

    // The user reads the catalogs' texts.
    const ProgramCatalogs catalogs;
    ASSERT_TRUE(catalogs.Loaded());
    // The alphabet is exactly 26 characters, the longest name kept. tooLong is asserted to be 26
    // too, so the 33-character tooLong + " Volume" is cut to exactly the listed app's name.
    const wxString alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const wxString twoHundred = wxString('n', 200);
    const wxString tooLong = "Complete Works Shelf Extra";
    ASSERT_EQ(tooLong.length(), 26u);
    TWApp* cut = MakeListedApp(tooLong, {b});
    cut->config.enableIOSExport = false;
    // Apps whose book was stored through a link to its folder, or with a
    // separator after it (the folder chooser and older versions stored so).
    const std::string shelfLink = books + "-link";
    // A link to the whole books folder. linkedA names book a through it: the same folder under
    // another path.
    ASSERT_EQ(::symlink(books.c_str(), shelfLink.c_str()), 0);
    const std::string linkedA = shelfLink + a.substr(books.size());
    TWApp* linked = MakeListedApp("Linked Shelf", {linkedA});
    TWApp* slashed = MakeListedApp("Slashed Shelf", {a + "/"});
    ASSERT_EQ(linked->books.size(), 1u);
    ASSERT_EQ(slashed->books.size(), 1u);
    // The app count before the rows. Every row must leave it unchanged, since the recording wizard
    // returns false unless told otherwise.
    const int listed = TWAppManager::Get()->GetAppCount();
    const struct
    {
        const char* what;
        wxString name;
        std::vector<wxString> paths;
        TWApp* reused; // null: the wizard runs
        size_t booksInWizard;
        wxString kept = wxString(); // the name the app gets; empty: name as given
        std::string leftOut = std::string(); // the folder a box says is not added
        const char* why = "";                // and what it says of it
        wxString told = wxString();          // what a box says of a book added
    } rows[] = {
        {"same name and books", "Shelf", {a}, existing, 0},
        {"the book stored through a link", "Linked Shelf", {wxString::FromUTF8(a)}, linked, 0},
        {"the book stored with a separator after it", "Slashed Shelf", {wxString::FromUTF8(a)},
         slashed, 0},
        {"the book named through a link", "Shelf", {wxString::FromUTF8(linkedA)}, existing, 0},
        {"one book more", "Shelf", {a, b}, nullptr, 2},
        {"another book", "Shelf", {b}, nullptr, 1},
        {"no book", "Shelf", {}, nullptr, 0},
        {"name differs in case", "shelf", {a}, nullptr, 1},
        {"a folder that is not a book is left out", "Shelf", {a, notABook}, nullptr, 1, wxString(),
         notABook, "That folder is not an e-book"},
        {"a book with a link out of it is left out", "Shelf", {linkedOut, a}, nullptr, 1, wxString(),
         linkedOut, "holds a link that leads outside its folder: data/bookinfo.xml"},
        {"a book the Android package could not hold is added and told", "Shelf",
         {wxString::FromUTF8(graph), wxString::FromUTF8(a)}, nullptr, 2, wxString(), std::string(), "",
         "The eBook " + wxString::FromUTF8(graph) +
             " is added, but the Android app cannot be built with it: links in it reach its folder "
             "levels/6 by 63 paths"},
        {"a name of 27 characters", alphabet + "1", {a}, nullptr, 1, alphabet},
        {"a name of 200 characters", twoHundred, {a}, nullptr, 1, twoHundred.Left(26)},
        {"cut, the name of a listed app", tooLong + " Volume", {b}, cut, 0, tooLong},
        // The wizard's first page judges a name that could leave its folder.
        {"a name with a slash", "Tom/Books", {a}, nullptr, 1},
        {"a name of 26 characters", alphabet, {a}, nullptr, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        wizardApps.clear();
        wizardResult = false;
        ModalHook hook;
        hook.AnswerAlways("ID_MESSAGEBOX", wxID_OK);
        TWApp* publishedApp = nullptr;
        hook.Answer("TWAppPublishWindow", wxID_CANCEL, [&](wxDialog*) {
            publishedApp = controller()->GetSelectedAppAtIndex(0);
        });
        // iOS export is turned off on the apps that may be reused, so their publish road asks
        // nothing about Xcode before the window.
        for (TWApp* app : {existing, linked, slashed})
            app->config.enableIOSExport = false;
        LogCapture log;
        controller()->RunCmdMode(row.name, row.paths);
        // The name the app must end up with: the cut one when the row gives it, otherwise the name
        // as passed.
        const wxString kept = row.kept.empty() ? row.name : row.kept;
        if (row.reused) {
            EXPECT_TRUE(wizardApps.empty());
            EXPECT_EQ(publishedApp, row.reused);
        } else {
            ASSERT_EQ(wizardApps.size(), 1u);
            EXPECT_EQ(wizardApps[0], kept);
            EXPECT_EQ(wizardBooks, row.booksInWizard);
            // The wizard returned false, so no app was added and nothing was published.
            EXPECT_EQ(publishedApp, nullptr); // cancelled wizard: nothing published
        }
        // A name that was cut is never cut in silence: the box and the log
        // say so and show what is kept.
        if (kept != row.name) {
            // Exactly one box, and both the box and the log show the kept name in quotes.
            ASSERT_EQ(hook.Count("ID_MESSAGEBOX"), 1) << hook.Describe();
            const ShownDialog& box = hook.Shown()[0];
            // Written out: a limit taken from the rule's constant would pass
            // whatever the constant said.
            EXPECT_TRUE(box.HasText("longer than the 26 characters")) << hook.Describe();
            EXPECT_TRUE(box.HasText("first 26 are used")) << hook.Describe();
            EXPECT_TRUE(box.HasText("\"" + kept + "\"")) << hook.Describe();
            EXPECT_TRUE(log.Contains("longer than the 26 characters")) << log.All();
            EXPECT_TRUE(log.Contains(("\"" + kept + "\"").utf8_string())) << log.All();
        } else if (!row.leftOut.empty()) {
            // As the book editor tells of a folder it does not add.
            ASSERT_EQ(hook.Count("ID_MESSAGEBOX"), 1) << hook.Describe();
            const ShownDialog& box = hook.Shown()[0];
            // HasWrappedText matches text that the box may have broken across lines, as long paths
            // are.
            EXPECT_TRUE(box.HasWrappedText("The folder " + row.leftOut +
                                           " given on the command line is not added to the app."))
                << hook.Describe();
            EXPECT_TRUE(box.HasWrappedText(row.why)) << hook.Describe();
        } else if (!row.told.empty()) {
            ASSERT_EQ(hook.Count("ID_MESSAGEBOX"), 1) << hook.Describe();
            EXPECT_TRUE(hook.Shown()[0].HasWrappedText(row.told)) << hook.Describe();
        } else {
            EXPECT_EQ(hook.Count("ID_MESSAGEBOX"), 0) << hook.Describe();
        }
        // No row adds an app: the wizard is cancelled or a listed app is reused.
        EXPECT_EQ(TWAppManager::Get()->GetAppCount(), listed);
    }

    // The real wizard shows the kept name on its first page.
    {
        // With the runner cleared the real wizard opens. Its name field must show the cut name,
        // the 26-letter alphabet, and cancelling adds nothing. The recording runner is restored
        // afterwards.
        controller()->SetWizardRunner({});
        ModalHook hook;
        hook.AnswerAlways("ID_MESSAGEBOX", wxID_OK);
        wxString shown;
        hook.Run("ID_NEWAPPWIZARD", [&](wxDialog* wizard) {
            if (auto* field = XRCCTRL(*wizard, "ID_APPNAME", wxTextCtrl))
                shown = field->GetValue();
            wizard->EndModal(wxID_CANCEL);
        });
        controller()->RunCmdMode(alphabet + "1", {wxString::FromUTF8(a)});
        EXPECT_EQ(hook.Count("ID_NEWAPPWIZARD"), 1) << hook.Describe();
        EXPECT_EQ(shown, alphabet);
        EXPECT_EQ(TWAppManager::Get()->GetAppCount(), listed);
        controller()->SetWizardRunner([this](TWApp* app) {
            wizardApps.push_back(app->name);
            wizardBooks = app->books.size();
            return wizardResult;
        });
    }

    // A finished wizard adds the app, selects it alone and publishes it.
    wizardResult = true;
    // With wizardResult true the wizard counts as finished. The new app is appended at index
    // listed, selected alone and published, and one APP_ADDED event is posted.
    BusCounter bus;
    ModalHook hook;
    TWApp* publishedApp = nullptr;
    hook.Answer("TWAppPublishWindow", wxID_CANCEL, [&](wxDialog*) {
        publishedApp = controller()->GetSelectedAppAtIndex(0);
    });
    controller()->RunCmdMode("Second Shelf", {wxString::FromUTF8(b)});
    Spin();
    ASSERT_EQ(TWAppManager::Get()->GetAppCount(), listed + 1);
    TWApp* added = TWAppManager::Get()->GetAppAtIndex(listed);
    EXPECT_EQ(added->name, "Second Shelf");
    ASSERT_EQ(added->books.size(), 1u);
    EXPECT_EQ(added->books[0].path, wxString::FromUTF8(b));
    EXPECT_EQ(publishedApp, added);
    EXPECT_EQ(controller()->GetSelectedAppCount(), 1u);
    EXPECT_EQ(bus.counts[EVENT_APP_ADDED], 1);
    // Reset rereads app.xml, so the count that follows proves the added app was saved.
    TWAppManager::Reset(); // saved: app.xml holds it
    controller()->UnselectAllApp();
    EXPECT_EQ(TWAppManager::Get()->GetAppCount(), listed + 1);
}

} // namespace
