// tw-test: gui
// The publish report's blocks, buttons and size for every combination of
// switches and signing results, the re-signed IPA's report, and the failure
// dialog with and without a message.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/translation.h>
#include <wx/utils.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

#include "DocumentFixture.h"
#include "GuiFixture.h"
#include "ModalHook.h"
#include "TWApp.h"
#include "TWAppExport.h"
#include "TWAppPublishReport.h"
#include "TWAtomicSave.h"
#include "TWHelpSite.h"
#include "TWLink.h"
#include "TWLog.h"
#include "TWMessageBox.h"
#include "TWMultiLineText.h"
#include "TestSupport.h"

using namespace tw::test;

namespace {

// Each test starts from freshly loaded program resources and documents and one listed app, "Report
// App", whose output path is long; the report's link labels show paths derived from it, so they
// exercise the end-cut of long labels. An ASSERT failing in SetUp keeps the test body from
// running, so no XRCCTRL lookup runs against resources that failed to load.
class ReportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadProgramResources());
        TWLinkLayoutClasses();
        ResetDocuments();
        app = MakeListedApp("Report App");
        app->config.outputPath = "/tmp/tw-no-such-output/qwrtz/plmokn/uhbygv/edcrfv/zaq/xsw/cde";
    }

    // Reads the panel's direct children in order and turns each into the text a user sees: a link
    // gives the label of its text control, a static text its label, and a button its label in
    // brackets so it can't be taken for a heading. Any other child type adds nothing. A window
    // matching more than one test takes the first branch that matches.
    static std::vector<wxString> Texts(wxWindow* panel)
    {
        std::vector<wxString> texts;
        for (wxWindow* child : panel->GetChildren()) {
            if (auto* link = wxDynamicCast(child, TWLink))
                texts.push_back(link->GetText()->GetLabelText());
            else if (auto* label = wxDynamicCast(child, wxStaticText))
                texts.push_back(label->GetLabelText());
            else if (auto* button = wxDynamicCast(child, wxButton))
                texts.push_back("[" + button->GetLabel() + "]");
        }
        return texts;
    }

    TWApp* app = nullptr;
};

TEST_F(ReportTest, BlocksButtonsAndHeightFollowTheSwitches)
{
    // Each row sets the six switches and signing results and states the expected height, headline
    // key, panel contents and store buttons. In the blocks, "link" stands where a package path
    // appears, since that text is checked by window id further down. The rows show how blocks add
    // height: 200 with no package block, 320 for a test output with its device button, 340 when
    // the codesign-failure note replaces that button, and 300 for a release output alone.
    const struct
    {
        bool ios, test, testSigned, store, storeSigned, android;
        int height;
        const char* headline;
        std::vector<const char*> blocks; // headings, notes and buttons in order
        bool appStoreButton, googlePlayButton;
    } rows[] = {
        {false, true, true, true, true, false, 200, "AppPublishReport_Published", {}, false, false},
        // iOS off: the unsigned marks of an earlier run concern no package.
        {false, true, false, true, false, true, 320, "AppPublishReport_Published",
         {"AppPublishReport_AndroidOutput", "link", "[AppPublishReport_TestonAndroidDevice]"},
         false, true},
        {true, true, true, false, false, false, 320, "AppPublishReport_Published",
         {"AppPublishReport_IOSTestOutput", "link", "[AppPublishReport_TestoniOSdevice]"},
         true, false},
        {true, true, false, false, false, false, 340, "AppPublishReport_PublishedUnsigned",
         {"AppPublishReport_IOSTestOutput", "link", "AppPublishReport_IOSTestCodesignFailed"},
         true, false},
        {true, false, false, true, true, false, 300, "AppPublishReport_Published",
         {"AppPublishReport_IOSReleaseOutput", "link"}, true, false},
        {true, false, false, true, false, false, 340, "AppPublishReport_PublishedUnsigned",
         {"AppPublishReport_IOSReleaseOutput", "link", "AppPublishReport_AppStoreCodesignFailed"},
         true, false},
        {true, true, true, true, true, true, 540, "AppPublishReport_Published",
         {"AppPublishReport_IOSTestOutput", "link", "[AppPublishReport_TestoniOSdevice]",
          "AppPublishReport_IOSReleaseOutput", "link", "AppPublishReport_AndroidOutput", "link",
          "[AppPublishReport_TestonAndroidDevice]"},
         true, true},
        {true, true, false, true, false, true, 600, "AppPublishReport_PublishedUnsigned",
         {"AppPublishReport_IOSTestOutput", "link", "AppPublishReport_IOSTestCodesignFailed",
          "AppPublishReport_IOSReleaseOutput", "link", "AppPublishReport_AppStoreCodesignFailed",
          "AppPublishReport_AndroidOutput", "link", "[AppPublishReport_TestonAndroidDevice]"},
         true, true},
    };
    // A fresh report is built for every row, so no state carries between combinations except the
    // app's fields, and each of those is set here. The trace names the row by its expected height,
    // which more than one row shares.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.height);
        app->config.enableIOSExport = row.ios;
        app->config.iosInfo.enableTestOutput = row.test;
        app->testCodesignPassed = row.testSigned;
        app->config.iosInfo.enableAppStoreOutput = row.store;
        app->appStoreCodesignPassed = row.storeSigned;
        app->config.enableAndroidExport = row.android;
        // The static height has to match the height the constructed dialog actually takes; every
        // report is 800 wide.
        EXPECT_EQ(TWAppPublishReport::ReportHeight(*app), row.height);

        TWAppPublishReport report(nullptr, app);
        EXPECT_EQ(report.GetSize(), wxSize(800, row.height));
        // An unsigned package is no full success.
        EXPECT_EQ(XRCCTRL(report, "ID_RESULT", wxStaticText)->GetLabelText(), row.headline);
        EXPECT_EQ(XRCCTRL(report, "ID_SUBMIT_APPSTORE", wxButton)->IsShown(), row.appStoreButton);
        EXPECT_EQ(XRCCTRL(report, "ID_SUBMIT_GOOGLEPLAY", wxButton)->IsShown(), row.googlePlayButton);

        wxWindow* panel = report.FindWindow(XRCID("ID_INFO"));
        ASSERT_NE(panel, nullptr);
        std::vector<wxString> texts = Texts(panel);
        // The sizes must agree before the loop indexes row.blocks with the panel's count,
        // otherwise it would read past the row's list.
        ASSERT_EQ(texts.size(), row.blocks.size());
        for (size_t i = 0; i < texts.size(); ++i)
            if (wxString(row.blocks[i]) != "link")
                EXPECT_EQ(texts[i], row.blocks[i]) << i;

        // Links carry their package's path, found by their window id.
        const struct
        {
            int id;
            bool present;
            wxString path;
        } links[] = {
            {REPORT_LINK_IOSTEST, row.ios && row.test, app->GetIOSTestFile().GetFullPath()},
            {REPORT_LINK_APPSTORE, row.ios && row.store, app->GetAppStoreFile().GetFullPath()},
            {REPORT_LINK_ANDROID, row.android, app->GetAndroidFile().GetFullPath()},
        };
        for (const auto& link : links) {
            // FindWindow returns null for an id not in the panel, so a missing link shows up as a
            // null label and is compared against the row's presence flag.
            auto* label = dynamic_cast<wxStaticText*>(panel->FindWindow(link.id));
            EXPECT_EQ(label != nullptr, link.present) << link.id;
            if (label) {
                EXPECT_EQ(label->GetLabelText(), link.path);
                // The long path is cut at its end, never widening the report.
                EXPECT_LE(label->GetSize().x, panel->GetClientSize().x);
                EXPECT_TRUE(label->HasFlag(wxST_ELLIPSIZE_END));
                EXPECT_EQ(label->GetForegroundColour(), *wxBLUE);
            }
        }
    }
}

// The constructor taking a file and a profile flag reports a single re-signed IPA rather than an
// app's outputs. Its 800 by 320 size equals a one-block row with a device button.
TEST_F(ReportTest, ReSignedIpaHasOneBlock)
{
    const wxFileName ipa("/tmp/tw-somewhere/Resigned.ipa");
    // Only a package signed with an App Store profile can be submitted.
    for (bool appStore : {false, true}) {
        SCOPED_TRACE(appStore ? "App Store profile" : "ad hoc profile");
        TWAppPublishReport report(nullptr, ipa, appStore);
        EXPECT_EQ(report.GetSize(), wxSize(800, 320));
        EXPECT_EQ(report.GetTitle(), "AppPublishReport_ResignedTitle");
        EXPECT_EQ(XRCCTRL(report, "ID_RESULT", wxStaticText)->GetLabelText(),
                  "AppPublishReport_Resigned");
        EXPECT_EQ(XRCCTRL(report, "ID_SUBMIT_APPSTORE", wxButton)->IsShown(), appStore);
        EXPECT_FALSE(XRCCTRL(report, "ID_SUBMIT_GOOGLEPLAY", wxButton)->IsShown());
        wxWindow* panel = report.FindWindow(XRCID("ID_INFO"));
        // The path shows as given, followed by the device-test button, whichever profile was used.
        EXPECT_EQ(Texts(panel),
                  (std::vector<wxString>{"AppPublishReport_IPAOutput", ipa.GetFullPath(),
                                         "[AppPublishReport_TestoniOSdevice]"}));
    }
}

TEST_F(ReportTest, FailureDialogShowsTheStoredTextWrapped)
{
    // Long enough to need several lines at the dialog's width, with single blanks only, so
    // replacing each line break with a blank gives back the exact text.
    const wxString longText =
        "Fail to sign the Android package with the keystore & its key: jarsigner ended with "
        "status 1 while the package was being written. Error Code: 2043";
    app->SetExportError(longText);
    TWAppPublishFailed failed(nullptr, app);
    auto* message = XRCCTRL(failed, "ID_ERRORMSG", wxStaticText);
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->IsShown());
    wxString shown = message->GetLabelText();
    EXPECT_TRUE(shown.Contains("\n")); // wrapped into several lines
    shown.Replace("\n", " ");
    EXPECT_EQ(shown, longText);
    EXPECT_LE(message->GetSize().x, 400);
    // More than two character heights means the text took at least three lines.
    EXPECT_GT(message->GetSize().y, 2 * message->GetCharHeight());
    EXPECT_GE(failed.GetClientSize().y, message->GetSize().y);

    // A dialog for a null app and one for an app with no stored error both hide the message and
    // come out shorter than the dialog showing it. None of the three has a reason set, so the
    // reason label stays hidden for all of them.
    TWAppPublishFailed shortOne(nullptr, nullptr);
    TWApp* empty = MakeListedApp("Empty");
    TWAppPublishFailed noText(nullptr, empty);
    for (TWAppPublishFailed* dialog : {&failed, &shortOne, &noText})
        EXPECT_FALSE(XRCCTRL(*dialog, "ID_ERRORREASON", wxStaticText)->IsShown());
    for (TWAppPublishFailed* dialog : {&shortOne, &noText}) {
        auto* label = XRCCTRL(*dialog, "ID_ERRORMSG", wxStaticText);
        EXPECT_FALSE(label->IsShown());
        EXPECT_LT(dialog->GetSize().y, failed.GetSize().y);
        for (const char* button : {"ID_VIEWLOG", "ID_SENDLOG", "ID_CANCEL"})
            EXPECT_TRUE(XRCCTRL(*dialog, button, wxButton)->IsShown()) << button;
    }
}

// Copies a package into the App Store folder, as the iOS exporter's last
// step does, and fails with its code when the copy fails.
class CopyToAppStoreExport : public TWAppExport
{
public:
    // One step, the copy, so the progress count is 1.
    CopyToAppStoreExport(TWApp* app, wxString source, wxString target)
        : TWAppExport(app, nullptr), source(std::move(source)), target(std::move(target))
    {
        maxStep = 1;
    }
    // The step is reported before the copy so it shows even when the copy fails. On failure only
    // the coded text is set here. The test expects the reason, which this class never sets, to
    // name the folder.
    bool DoExport() override
    {
        ReportStep("IOSExport_CopyOutput");
        if (wxCopyFileAtomically(source, target))
            return true;
        app->SetExportError("Fail to create your iOS app. Error Code: 1051");
        return false;
    }

private:
    // Source package and destination path, moved in from the constructor.
    wxString source, target;
};

TEST_F(ReportTest, FailureDialogShowsTheSystemReasonUnderTheCodedText)
{
    // A package folder that cannot be written, deep below a long path
    // without blanks: the reason names it whole.
    std::string deep = MakeTempDir("output");
    // Two long segments without blanks make the locked folder's path longer than one line of the
    // dialog.
    for (const char* name : {"a-rather-long-output-folder-name", "another-long-folder-name-here"})
        deep += std::string("/") + name;
    const std::string store = deep + "/Report_App/AppStore";
    ASSERT_TRUE(wxFileName::Mkdir(wxString::FromUTF8(store), 0777, wxPATH_MKDIR_FULL));
    const LockedFolder locked(store);
    // Without a folder that cannot be written the copy would succeed and there would be no reason
    // to check, so the test stops.
    ASSERT_TRUE(locked.Locked()) << "cannot lock a folder here";
    const std::string package = MakeTempDir("ipa") + "/Report_App.ipa";
    ASSERT_TRUE(WriteFile(package, "package"));
    {
        TWAppExportManager manager(app, nullptr);
        manager.AddExport(new CopyToAppStoreExport(app, wxString::FromUTF8(package),
                                                   wxString::FromUTF8(store + "/Report_App.ipa")));
        manager.DoExport(true);
    }
    const wxString lockedReason = app->GetExportReason();
    EXPECT_TRUE(lockedReason.Contains(wxString::FromUTF8(store))) << lockedReason;

    const struct
    {
        const char* what;
        wxString code, reason;
        // The full-disk reason has only words shorter than a line, so joining its lines with
        // blanks gives it back. The locked-folder reason holds a path without blanks, which can
        // only be split inside the word, so only the wrapping check applies to it.
        bool atBlanks; // every word fits a line: the lines break at blanks only
    } rows[] = {
        {"a full disk", "Could not create eBook. Error Code: 2070",
         "can't open file '/media/full/Report App/Android/Report App.apk.part' "
         "(error 28: No space left on device)",
         true},
        {"a package folder that cannot be written", app->GetExportError(), lockedReason, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // An empty reason would hide the reason label and make the rest of the row meaningless.
        ASSERT_FALSE(row.reason.empty());
        app->SetExportError(row.code);
        app->SetExportReason(row.reason);
        TWAppPublishFailed failed(nullptr, app);
        auto* message = XRCCTRL(failed, "ID_ERRORMSG", wxStaticText);
        auto* why = XRCCTRL(failed, "ID_ERRORREASON", wxStaticText);
        ASSERT_TRUE(message && why);
        EXPECT_TRUE(message->IsShown());
        ASSERT_TRUE(why->IsShown());
        // Every character of the reason, in lines as wide as the dialog's.
        EXPECT_TRUE(IsWrapped(why->GetLabelText(), row.reason)) << why->GetLabelText();
        if (row.atBlanks) {
            wxString shown = why->GetLabelText();
            shown.Replace("\n", " ");
            EXPECT_EQ(shown, row.reason);
        }
        EXPECT_LE(why->GetSize().x, 400);
        // The reason sits below the coded message, and the checks that follow keep it inside the
        // dialog's client area and at least as wide as its best size, so no text is clipped.
        EXPECT_GE(why->GetPosition().y, message->GetRect().GetBottom());
        EXPECT_GE(failed.GetClientSize().y, why->GetRect().GetBottom());
        EXPECT_GE(failed.GetClientSize().x, why->GetRect().GetRight());
        EXPECT_GE(why->GetSize().x, why->GetBestSize().x);
    }
}

// When the dialog opens, focus should rest on its close button, ID_CANCEL, which is the button
// this test checks.
TEST_F(ReportTest, FailureDialogOpensOnItsCloseButton)
{
    app->SetExportError("Fail to create your iOS app. Error Code: 1051");
    app->SetExportReason("Cannot save /somewhere/Report App.ipa (error 28: No space left on device)");
    TWAppPublishFailed failed(nullptr, app);
    ModalHook hook;
    wxWindow* focused = nullptr;
    hook.Run("ID_PUBLISHFAILED", [&](wxDialog* dialog) {
        // Waits until the dialog is on screen and some window holds focus, then spins a while
        // longer so any later focus move has happened before focus is read.
        SpinUntil([&] { return dialog->IsShownOnScreen() && wxWindow::FindFocus(); });
        Spin(100);
        focused = wxWindow::FindFocus();
        dialog->EndModal(wxID_CANCEL);
    });
    failed.ShowModal();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused, failed.FindWindow(XRCID("ID_CANCEL"))) << focused->GetName();
}

// A desktop without a file manager, browser or mail program: the desktop
// tools end as xdg-open and xdg-email do there ("no method available",
// status 3), at once or after some seconds, and each hand-off of the two
// dialogs says what to open by hand, every time it is asked for.
TEST_F(ReportTest, HandOffsThatNoProgramTakesSayWhatToOpenByHand)
{
    // The fake tools all fail. xdg-open and xdg-email print a "no method available" message to
    // stderr and exit with 3, after sleeping five seconds when TW_SLOW_DESKTOP is set, and gdbus
    // exits with 1. Every script must be executable, hence the chmod to 0755.
    ProgramCatalogs catalogs;
    ASSERT_TRUE(catalogs.Loaded());
    const std::string tools = MakeTempDir("desktop");
    for (const char* tool : {"xdg-open", "xdg-email"})
        ASSERT_TRUE(WriteFile(tools + "/" + tool,
                              "#!/bin/sh\n[ -n \"$TW_SLOW_DESKTOP\" ] && sleep 5\necho \"" +
                                  std::string(tool) +
                                  ": no method available for opening '$1'\" >&2\nexit 3\n"));
    // No file manager answers the call to show a file.
    ASSERT_TRUE(WriteFile(tools + "/gdbus", "#!/bin/sh\nexit 1\n"));
    for (const char* tool : {"xdg-open", "xdg-email", "gdbus"})
        ASSERT_EQ(::chmod((tools + "/" + tool).c_str(), 0755), 0);
    // The tools folder is taken from this variable. TWReportDesktopHandOffs is called only after
    // the variable is set, and the cleanup at the end undoes both.
    wxSetEnv("TOMEWRIGHT_TOOLS", wxString::FromUTF8(tools));
    TWReportDesktopHandOffs();

    const std::string output = MakeTempDir("output");
    app->config.outputPath = wxString::FromUTF8(output);
    // The app's folder exists but is empty, so Show in Folder has a folder to name and no file.
    ASSERT_TRUE(wxFileName::Mkdir(app->config.outputPath + "/Report App"));
    app->SetExportError("Fail to create your iOS app. Error Code: 1051");
    const wxString log = wxFileName(TWLog::GetLogFile()).GetFullPath();
    // The log file is written so the log buttons have an existing file to name.
    ASSERT_TRUE(WriteFile(log.utf8_string(), "2024-03-05 14:07:09 - App Startup\n"));
    struct Case
    {
        const char* what;
        bool failureDialog;
        const char* button;
        std::vector<wxString> named;
        bool slow = false; // the desktop's tools take five seconds to fail
        // Text the box must not contain, such as "the file" when a folder was shown.
        const char* notSaid = nullptr;
    };
    const Case cases[] = {
        // The app's folder is empty: the folder itself is shown, and called so.
        {"Show in Folder", false, "ID_OPEN", {"folder " + app->config.outputPath + "/Report App"},
         false, "the file"},
        {"a help page", false, "ID_SUBMIT_GOOGLEPLAY", {TWHelpPage("tomewright/submit-to-googleplay.html")}},
        {"Show Log", true, "ID_VIEWLOG", {log}},
        {"Send Log", true, "ID_SENDLOG", {wxGetTranslation("SupportEmail"), log}},
        // No mail program took the first: the second is tried again.
        {"Send Log again", true, "ID_SENDLOG", {wxGetTranslation("SupportEmail"), log}},
        {"Show Log, failing after five seconds", true, "ID_VIEWLOG", {log}, true},
        {"Send Log, failing after five seconds", true, "ID_SENDLOG",
         {wxGetTranslation("SupportEmail"), log}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.slow)
            wxSetEnv("TW_SLOW_DESKTOP", "1");
        else
            wxUnsetEnv("TW_SLOW_DESKTOP");
        ModalHook hook;
        wxString said;
        // Every message box is answered OK, and the texts of all boxes are joined in one string so
        // each expected name can be searched for even when it is split over lines.
        hook.AnswerAlways("ID_MESSAGEBOX", wxID_OK, [&](wxDialog* box) {
            for (const wxString& text : ModalHook::CollectTexts(box))
                said << text;
        });
        const wxString window = c.failureDialog ? "ID_PUBLISHFAILED" : "ID_PUBLISHREPORT";
        // The button is clicked by sending its event directly. The dialog is closed only once a
        // box has appeared, or after SpinUntil gives up, which the EXPECT reports.
        hook.Run(window, [&](wxDialog* dialog) {
            wxWindow* button = dialog->FindWindow(XRCID(c.button));
            ASSERT_NE(button, nullptr);
            wxCommandEvent click(wxEVT_BUTTON, button->GetId());
            click.SetEventObject(button);
            button->GetEventHandler()->ProcessEvent(click);
            EXPECT_TRUE(SpinUntil([&] { return hook.Count("ID_MESSAGEBOX") > 0; }));
            dialog->EndModal(wxID_CANCEL);
        });
        if (c.failureDialog)
            TWAppPublishFailed(nullptr, app).ShowModal();
        else
            TWAppPublishReport(nullptr, app).ShowModal();
        // Exactly one box per click: a hand-off that fails at once and again after five seconds
        // must still report only once, and the repeated Send Log case must report again.
        ASSERT_EQ(hook.Count("ID_MESSAGEBOX"), 1) << hook.Describe();
        // A long path is broken over lines in the box.
        for (const wxString& name : c.named)
            EXPECT_TRUE(ContainsWrapped(said, name)) << name << " in: " << said;
        if (c.notSaid)
            EXPECT_FALSE(ContainsWrapped(said, c.notSaid)) << said;
    }
    // Clears the hand-off failure handling and the variables so later tests run without these
    // tools.
    ShellCommand::SetHandOffFailure(nullptr);
    wxUnsetEnv("TOMEWRIGHT_TOOLS");
    wxUnsetEnv("TW_SLOW_DESKTOP");
}

} // namespace
