// tw-test: gui wm screen=1024x768
// The information box and the yes/no question, answered through the
// modal-dialog hook on a private display.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/filefn.h>
#include <wx/frame.h>
#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/timer.h>
#include <wx/translation.h>
#include <wx/utils.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "DocumentFixture.h"
#include "GuiFixture.h"
#include "LogCapture.h"
#include "ModalHook.h"
#include "TWApp.h"
#include "TWAppController.h"
#include "TWFTPWaitBox.h"
#include "TWMain.h"
#include "TWMessageBox.h"
#include "TWUtils.h"
#include "TestSupport.h"

namespace {

using tw::test::ModalHook;

class TWMessageBoxTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(tw::test::LoadProgramResources()); }
};

void Click(wxDialog* dialog, const char* name)
{
    wxWindow* button = dialog->FindWindow(wxXmlResource::GetXRCID(name));
    ASSERT_NE(button, nullptr) << name;
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

wxString InfoText(wxDialog* dialog)
{
    auto* info = XRCCTRL(*dialog, "ID_INFO", wxStaticText);
    return info ? info->GetLabelText() : wxString("(no ID_INFO)");
}

// An action of the user that throws (memory ran out for a file far larger
// than expected, say) is told in a box, and the program's main loop goes
// on to the next event: the program's own application object handles what
// an event handler throws.
TEST_F(TWMessageBoxTest, AnActionThatThrowsIsToldInABoxAndTheLoopGoesOn)
{
    wxAppConsole* const running = wxApp::GetInstance();
    ModalHook hook;
    hook.AnswerAlways("ID_MESSAGEBOX", wxID_OK);
    tw::test::LogCapture log;
    wxFrame frame(nullptr, wxID_ANY, "actions");
    int later = 0;
    frame.Bind(wxEVT_BUTTON, [](wxCommandEvent&) { throw std::bad_alloc(); }, 1);
    frame.Bind(wxEVT_BUTTON, [](wxCommandEvent&) { throw std::runtime_error("the disk went away"); }, 2);
    frame.Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++later; }, 3);
    {
        TWMain program;
        wxApp::SetInstance(&program);
        // Delivered as the toolkit delivers a click ...
        for (const int id : {1, 3}) {
            wxCommandEvent click(wxEVT_BUTTON, id);
            click.SetEventObject(&frame);
            frame.HandleWindowEvent(click);
        }
        // ... and queued, to be handled by a running loop.
        for (const int id : {2, 3, 1, 3}) {
            auto* click = new wxCommandEvent(wxEVT_BUTTON, id);
            click->SetEventObject(&frame);
            frame.GetEventHandler()->QueueEvent(click);
        }
        wxGUIEventLoop loop;
        frame.CallAfter([&] { loop.ScheduleExit(); });
        wxTimer deadline;
        deadline.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { loop.ScheduleExit(); });
        deadline.StartOnce(10000);
        try {
            loop.Run();
        } catch (...) {
            ADD_FAILURE() << "the exception left the loop";
        }
        wxApp::SetInstance(running);
    }
    wxApp::SetInstance(running);
    EXPECT_EQ(later, 3);
    ASSERT_EQ(hook.Count("ID_MESSAGEBOX"), 3) << hook.Describe();
    EXPECT_TRUE(hook.Shown()[0].HasText("Action_BrokeOff")) << hook.Describe();
    EXPECT_TRUE(hook.Shown()[0].HasText("There was not enough memory for it.")) << hook.Describe();
    EXPECT_TRUE(hook.Shown()[1].HasText("the disk went away")) << hook.Describe();
    EXPECT_TRUE(log.Contains("An action was abandoned on an error: There was not enough memory for it."))
        << log.All();
}

TEST_F(TWMessageBoxTest, YesNoAnswers)
{
    struct Case
    {
        const char* what;
        std::function<void(wxDialog*)> act;
        int expected;
    };
    const Case cases[] = {
        {"Yes", [](wxDialog* d) { Click(d, "wxID_YES"); }, wxID_YES},
        {"No", [](wxDialog* d) { Click(d, "wxID_NO"); }, wxID_NO},
        {"closed", [](wxDialog* d) { d->Close(); }, wxID_NO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModalHook hook;
        wxString text;
        hook.Run("ID_YESNOMESSAGEBOX", [&](wxDialog* d) {
            text = InfoText(d);
            c.act(d);
        });
        EXPECT_EQ(wxYesNoMsgBox(nullptr, "Remove the app?"), c.expected);
        EXPECT_EQ(text, "Remove the app?");
        EXPECT_EQ(hook.Count("ID_YESNOMESSAGEBOX"), 1);
    }
    EXPECT_EQ(wxID_YES, 5103);
    EXPECT_EQ(wxID_NO, 5104);
}

TEST_F(TWMessageBoxTest, LabelsAndTheDefaultButton)
{
    ModalHook hook;
    wxString yes, no;
    bool yesIsDefault = false;
    hook.Run("ID_YESNOMESSAGEBOX", [&](wxDialog* d) {
        auto* y = XRCCTRL(*d, "wxID_YES", wxButton);
        auto* n = XRCCTRL(*d, "wxID_NO", wxButton);
        yes = y->GetLabel();
        no = n->GetLabel();
        yesIsDefault = d->GetDefaultItem() == y;
        Click(d, "wxID_NO");
    });
    EXPECT_EQ(wxYesNoMsgBox(nullptr, "Replace it?", "Replace", "Keep"), wxID_NO);
    EXPECT_EQ(yes, "Replace");
    EXPECT_EQ(no, "Keep");
    EXPECT_TRUE(yesIsDefault);
}

// Return, pressed as a user does through the display server once the box
// is up, answers with the box's default button, which has the focus: Yes in
// a question, "Update Xcode" in the controller's, and No, on purpose, where
// Yes deletes or replaces something.
TEST_F(TWMessageBoxTest, ReturnAnswersWithTheDefaultButtonWhichHasTheFocus)
{
    tw::test::ResetDocuments();
    TWApp* app = tw::test::MakeListedApp("Old Xcode");
    app->config.enableIOSExport = true;
    app->config.iosInfo.enableTestOutput = true;
    // An Xcode too old, and a desktop whose browser notes what it is given.
    const std::string xcode = tw::test::MakeTempDir("Xcode.app");
    ASSERT_EQ(::mkdir((xcode + "/Contents").c_str(), 0755), 0);
    ASSERT_TRUE(tw::test::WriteFile(xcode + "/Contents/Info.plist",
                                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                                    "\t<key>CFBundleShortVersionString</key>\n\t<string>15.0</string>\n"
                                    "\t<key>CFBundleVersion</key>\n\t<string>6153.13</string>\n</dict>\n</plist>\n"));
    const std::string desktop = tw::test::MakeTempDir("desktop");
    const std::string opened = desktop + "/opened";
    ASSERT_TRUE(tw::test::WriteFile(desktop + "/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened + "'\n"));
    ASSERT_EQ(::chmod((desktop + "/xdg-open").c_str(), 0755), 0);
    struct Row
    {
        const char* what;
        std::function<int()> ask;
        const char* answerButton;
        int expected;
    };
    const Row rows[] = {
        {"a question", [] { return wxYesNoMsgBox(nullptr, "Publish the app now?"); }, "wxID_YES", wxID_YES},
        {"a question whose Yes replaces",
         [] { return wxYesNoMsgBox(nullptr, "Replace the keystore?", TWReturnAnswers::No); }, "wxID_NO", wxID_NO},
        {"a question with labels",
         [] { return wxYesNoMsgBox(nullptr, "Install it?", "  Install  ", "  Cancel  "); }, "wxID_YES", wxID_YES},
        {"the old Xcode's question",
         [&] {
             wxSetEnv("TOMEWRIGHT_XCODE", wxString::FromUTF8(xcode));
             wxSetEnv("TOMEWRIGHT_TOOLS", wxString::FromUTF8(desktop));
             TWAppController::Get()->UnselectAllApp();
             TWAppController::Get()->SelectApp(app);
             TWAppController::Get()->PublishSelectedApp();
             // The stand-in makes its file before it writes the address
             // into it: what counts is the address.
             const bool handed = tw::test::SpinUntil(
                 [&] { return tw::test::ReadFile(opened).rfind("macappstore://", 0) == 0; }, 10);
             wxUnsetEnv("TOMEWRIGHT_XCODE");
             wxUnsetEnv("TOMEWRIGHT_TOOLS");
             return handed ? wxID_YES : wxID_NO;
         },
         "wxID_YES", wxID_YES},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ModalHook hook;
        wxString focused, answerLabel;
        bool defaultIsAnswer = false;
        hook.Run("ID_YESNOMESSAGEBOX", [&](wxDialog* box) {
            wxWindow* answer = box->FindWindow(wxXmlResource::GetXRCID(row.answerButton));
            ASSERT_NE(answer, nullptr);
            answerLabel = answer->GetLabel();
            defaultIsAnswer = box->GetDefaultItem() == answer;
            ASSERT_TRUE(tw::test::SpinUntil([&] { return box->IsShownOnScreen() && box->IsActive(); }, 10));
            tw::test::SpinUntil([&] { return wxWindow::FindFocus() == answer; }, 5);
            focused = wxWindow::FindFocus() ? wxWindow::FindFocus()->GetLabel() : wxString("nothing");
            EXPECT_TRUE(tw::test::PressKeyToClose(box, WXK_RETURN));
        });
        EXPECT_EQ(row.ask(), row.expected);
        EXPECT_EQ(hook.Count("ID_YESNOMESSAGEBOX"), 1) << hook.Describe();
        EXPECT_TRUE(defaultIsAnswer) << answerLabel << " is not the default";
        EXPECT_EQ(focused, answerLabel) << "the focus when the box opened";
        EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
    }
}

TEST_F(TWMessageBoxTest, AUsersTextIsNeverAFormat)
{
    ModalHook hook;
    wxString shown;
    hook.Answer("ID_MESSAGEBOX", wxID_OK, [&](wxDialog* d) { shown = InfoText(d); });
    const wxString userText = "Book \"50% %s %d %n\" & more";
    wxLogUserMsgBox(nullptr, "%s", userText);
    EXPECT_EQ(shown, userText);

    hook.Answer("ID_MESSAGEBOX", wxID_OK, [&](wxDialog* d) { shown = InfoText(d); });
    wxLogUserMsgBox(nullptr, "Error code: %d, %s", 2033, wxString::FromUTF8("caf\xc3\xa9"));
    EXPECT_EQ(shown, wxString::FromUTF8("Error code: 2033, caf\xc3\xa9"));
}

TEST_F(TWMessageBoxTest, ALongTextIsCutAtTheLimit)
{
    ModalHook hook;
    wxString shown;
    // The box breaks a text without blanks into lines: the breaks are no
    // part of it.
    hook.AnswerAlways("ID_MESSAGEBOX", wxID_OK, [&](wxDialog* d) {
        shown = InfoText(d);
        shown.Replace("\n", "");
    });
    wxLogUserMsgBox(nullptr, "%s", wxString(70000, 'x'));
    EXPECT_EQ(shown.length(), 65535u);
    // Never in the middle of a character: 2-byte characters from byte 1 on.
    wxShowUserMsgBox(nullptr, "a" + wxString(40000, wxUniChar(0xE9)));
    EXPECT_EQ(shown.utf8_str().length(), 65535u);
    EXPECT_EQ(shown.length(), 1u + 32767u);
    // Exactly at the limit nothing is lost.
    wxShowUserMsgBox(nullptr, wxString(65535, 'y'));
    EXPECT_EQ(shown.length(), 65535u);
}

TEST_F(TWMessageBoxTest, TheInformationBoxClosesWithItsButton)
{
    ModalHook hook;
    hook.Run("ID_MESSAGEBOX", [](wxDialog* d) { Click(d, "wxID_OK"); });
    wxShowUserMsgBox(nullptr, "Done.");
    EXPECT_EQ(hook.Count("ID_MESSAGEBOX"), 1);
    EXPECT_EQ(hook.Unexpected(), 0);
}

wxString Describe(wxWindow* window)
{
    const wxRect r = window->GetScreenRect();
    return window->GetName() + wxString::Format(" at %d,%d %dx%d", r.x, r.y, r.width, r.height);
}

// What a user sees of a box once it is on screen: the whole text and both
// buttons at their full size inside it, the box on the screen, centred on
// the window it belongs to (on the screen when it has none).
void CheckBoxGeometry(wxDialog* box, wxWindow* over)
{
    ASSERT_TRUE(tw::test::SpinUntil([&] { return box->IsShownOnScreen(); }));
    // The manager frames and places the box when it gets to it: on a loaded
    // machine that takes a while.  Waited for with a deadline; what is
    // checked below is where the box then is.
    const wxRect screen = wxDisplay(box).GetClientArea();
    const wxRect under = over ? over->GetScreenRect() : screen;
    const wxPoint wanted = under.GetPosition() + under.GetSize() / 2;
    auto offCentre = [&] {
        const wxRect outer = box->GetScreenRect();
        return outer.GetPosition() + outer.GetSize() / 2 - wanted;
    };
    tw::test::SpinUntil([&] {
        const wxPoint off = offCentre();
        return std::abs(off.x) <= 4 && std::abs(off.y) <= 40;
    }, 10);
    tw::test::Spin(100);
    const wxRect client(box->ClientToScreen(wxPoint(0, 0)), box->GetClientSize());
    wxWindow* info = box->FindWindow(wxXmlResource::GetXRCID("ID_INFO"));
    for (wxWindow* child : box->GetChildren())
        if (!info && wxDynamicCast(child, wxStaticText))
            info = child; // a box built without the layouts
    std::vector<wxWindow*> parts{info};
    for (const char* button : {"wxID_YES", "wxID_NO", "wxID_OK"})
        if (wxWindow* found = box->FindWindow(wxXmlResource::GetXRCID(button)))
            parts.push_back(found);
    ASSERT_GE(parts.size(), 2u);
    for (wxWindow* part : parts) {
        ASSERT_NE(part, nullptr);
        const wxRect own = part->GetScreenRect();
        EXPECT_TRUE(client.Contains(own)) << Describe(part) << " leaves " << Describe(box);
        EXPECT_GE(own.width, part->GetBestSize().x) << "squashed: " << Describe(part);
        EXPECT_GE(own.height, part->GetBestSize().y) << "squashed: " << Describe(part);
    }
    const wxRect outer = box->GetScreenRect();
    EXPECT_TRUE(screen.Contains(outer)) << Describe(box) << " leaves the screen";
    // A title bar the window manager adds may move it by its height.
    EXPECT_LE(std::abs(offCentre().x), 4) << Describe(box) << " over " << Describe(over ? over : box);
    EXPECT_LE(std::abs(offCentre().y), 40) << Describe(box) << " over " << Describe(over ? over : box);
    // With TW_SCREENSHOTS=<folder> the screen is saved there, for a person
    // to look at.
    wxString folder;
    if (wxGetEnv("TW_SCREENSHOTS", &folder) && !folder.empty()) {
        static int shot = 0;
        tw::test::RunProcess({"import", "-window", "root",
                              (folder + wxString::Format("/MessageBox-%d.png", ++shot)).ToStdString()});
    }
}

// The question before an upload replaces a library index: it comes while
// the upload dialog waits under the FTP wait box.  Real texts, as the user
// reads them.
TEST_F(TWMessageBoxTest, TheReplaceQuestionOverTheUploadDialogIsWholeAndCentred)
{
    tw::test::ProgramCatalogs catalogs;
    ASSERT_TRUE(catalogs.Loaded());
    const wxString question = wxGetTranslation("FTP_UPLOADLIBRARYLIST_OVERRIDE");
    ASSERT_NE(question, "FTP_UPLOADLIBRARYLIST_OVERRIDE");

    struct Case
    {
        const char* what;
        wxPoint at; // of the upload dialog
    };
    const Case cases[] = {
        {"in the middle of the screen", wxDefaultPosition},
        {"near the screen's top left corner", wxPoint(0, 0)},
        {"near the screen's bottom right corner", wxPoint(100000, 100000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wxDialog upload;
        ASSERT_TRUE(wxXmlResource::Get()->LoadDialog(&upload, nullptr, "ID_UPLOADINDEX"));
        upload.Fit();
        const wxRect screen = wxDisplay(&upload).GetClientArea();
        if (c.at == wxDefaultPosition)
            upload.CentreOnScreen();
        else
            upload.Move(std::min(c.at.x, screen.GetRight() - upload.GetSize().x),
                        std::min(c.at.y, screen.GetBottom() - upload.GetSize().y));
        upload.Show();
        ASSERT_TRUE(tw::test::SpinUntil([&] { return upload.IsShownOnScreen(); }));

        ModalHook hook;
        int answer = 0;
        hook.Run("ID_WAITDIALOG", [&](wxDialog* wait) {
            answer = wxYesNoMsgBox(&upload, question);
            wait->EndModal(wxID_OK);
        });
        wxString shown;
        hook.Run("ID_YESNOMESSAGEBOX", [&](wxDialog* box) {
            shown = InfoText(box);
            CheckBoxGeometry(box, &upload);
            Click(box, "wxID_NO");
        });
        wxDialog* wait = TWLoadFTPWaitBox(&upload);
        TWShowFTPWaitBox(wait);
        wait->Destroy();
        EXPECT_EQ(answer, wxID_NO);
        shown.Replace("\n", " ");
        EXPECT_EQ(shown, question);
        EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
    }

    // Without a window to belong to, on the middle of the screen; the
    // information box as well.
    ModalHook hook;
    hook.Run("ID_YESNOMESSAGEBOX", [&](wxDialog* box) {
        CheckBoxGeometry(box, nullptr);
        Click(box, "wxID_NO");
    });
    hook.Run("ID_MESSAGEBOX", [&](wxDialog* box) {
        CheckBoxGeometry(box, nullptr);
        Click(box, "wxID_OK");
    });
    EXPECT_EQ(wxYesNoMsgBox(nullptr, question), wxID_NO);
    wxShowUserMsgBox(nullptr, question);
    EXPECT_EQ(hook.Count("ID_MESSAGEBOX"), 1);
}

// The first box a program shows is the first window the window manager
// frames of its kind, so the toolkit sizes it with a guess at that frame.
// Each row runs in a program of its own: over the main window it has just
// shown (the box about a cut -n name), and with no window (the start-up
// error).
TEST_F(TWMessageBoxTest, TheFirstBoxOfAProgramIsWholeAndCentredInTheManagersFrame)
{
    wxString row;
    if (!wxGetEnv("TW_FIRST_BOX", &row)) {
        for (const char* name : {"over-main-window", "alone", "plain"}) {
            SCOPED_TRACE(name);
            std::string output;
            EXPECT_EQ(tw::test::RunThisProgram(
                          "TWMessageBoxTest.TheFirstBoxOfAProgramIsWholeAndCentredInTheManagersFrame",
                          std::string("TW_FIRST_BOX=") + name, output),
                      0)
                << output;
        }
        return;
    }
    tw::test::ProgramCatalogs catalogs;
    ASSERT_TRUE(catalogs.Loaded());
    const wxString text = wxTranslationWith("CmdLine_AppNameTooLong", "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    ModalHook hook;
    if (row == "plain") {
        // The start-up error's box is built in code, without the layouts.
        hook.Run("wxDialog", [&](wxDialog* box) {
            CheckBoxGeometry(box, nullptr);
            Click(box, "wxID_OK");
        });
        TWShowPlainMsgBox(nullptr, text);
        EXPECT_EQ(hook.Count("wxDialog"), 1) << hook.Describe();
        return;
    }
    wxFrame* main = nullptr;
    if (row == "over-main-window") {
        // Shown as the program shows its main window.
        main = new wxFrame(nullptr, wxID_ANY, "Tomewright");
        TWPlaceForFirstShow(main, wxRect(60, 40, 800, 600));
        main->Show();
    }
    hook.Run("ID_MESSAGEBOX", [&](wxDialog* box) {
        CheckBoxGeometry(box, main);
        Click(box, "wxID_OK");
    });
    wxShowUserMsgBox(main, text);
    EXPECT_EQ(hook.Count("ID_MESSAGEBOX"), 1) << hook.Describe();
    if (main)
        main->Destroy();
}

// Dialogs that run one inside another, as a box over the wizard does.  A
// loop the toolkit was asked to end while another ran inside it would run
// on for good: the guard then ends the loops one by one, and the test fails.
TEST_F(TWMessageBoxTest, EveryNestedModalLoopEndsInnermostFirst)
{
    struct Guard : wxTimer
    {
        bool fired = false;
        void Notify() override
        {
            fired = true;
            if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
                loop->Exit(wxID_ABORT);
        }
    } guard;
    std::vector<std::unique_ptr<wxDialog>> dialogs;
    for (const char* title : {"outer", "middle", "inner"})
        dialogs.push_back(std::make_unique<wxDialog>(nullptr, wxID_ANY, title));
    std::vector<std::string> ended;
    int thenCalls = 0;
    std::function<void(size_t)> open = [&](size_t level) {
        wxDialog& dialog = *dialogs[level];
        // Runs once this dialog's own loop does.
        dialog.CallAfter([&, level] {
            if (level + 1 < dialogs.size())
                open(level + 1);
            else
                TWEndModalLoops([&] { ++thenCalls; ended.push_back("then"); });
        });
        const int result = dialog.ShowModal();
        ended.push_back(dialog.GetTitle().utf8_string() + (result == wxID_CANCEL ? " cancelled" : " not cancelled"));
    };
    guard.Start(10000);
    open(0);
    EXPECT_TRUE(tw::test::SpinUntil([&] { return thenCalls > 0; }));
    guard.Stop();
    EXPECT_FALSE(guard.fired) << "a loop did not end";
    EXPECT_EQ(ended, (std::vector<std::string>{"inner cancelled", "middle cancelled", "outer cancelled", "then"}));
    EXPECT_EQ(thenCalls, 1);
}

// A window ended while a box ran over it no longer counts as modal, but its
// loop runs on (the toolkit lost the request): closing still ends it, and
// then follows.
TEST_F(TWMessageBoxTest, ClosingEndsAWindowWhoseEndWasLostUnderABox)
{
    tw::test::LoopGuard guard(10);
    wxDialog outer(nullptr, wxID_ANY, "outer");
    wxDialog inner(nullptr, wxID_ANY, "inner");
    std::vector<std::string> ended;
    int thenCalls = 0;
    outer.CallAfter([&] {
        inner.CallAfter([&] {
            outer.EndModal(wxID_OK); // lost: inner's loop is the innermost
            TWEndModalLoops([&] { ++thenCalls; });
        });
        ended.push_back(inner.ShowModal() == wxID_CANCEL ? "inner cancelled" : "inner not cancelled");
    });
    const int result = outer.ShowModal();
    ended.push_back(result == wxID_OK ? "outer with its own result" : "outer otherwise");
    EXPECT_TRUE(tw::test::SpinUntil([&] { return thenCalls > 0; }, 5));
    EXPECT_FALSE(guard.Fired()) << "a loop did not end";
    EXPECT_EQ(ended, (std::vector<std::string>{"inner cancelled", "outer with its own result"}));
    EXPECT_EQ(thenCalls, 1);
}

// What a worker's end does to the window waiting for it waits while a box
// runs over that window, and comes once the box has closed.
TEST_F(TWMessageBoxTest, AWorkersEndWaitsForTheBoxOverItsWindow)
{
    tw::test::LoopGuard guard(10);
    wxDialog waiting(nullptr, wxID_ANY, "waiting");
    wxDialog box(nullptr, wxID_ANY, "box");
    std::vector<std::string> steps;
    waiting.CallAfter([&] {
        box.CallAfter([&] {
            TWActOnWorkerEnd(&waiting, [&] {
                steps.push_back("end acted on");
                waiting.EndModal(wxID_OK);
            });
            steps.push_back("box closed");
            box.EndModal(wxID_OK);
        });
        box.ShowModal();
        steps.push_back("box returned");
    });
    EXPECT_EQ(waiting.ShowModal(), wxID_OK);
    EXPECT_FALSE(guard.Fired()) << "the waiting window's loop did not end";
    EXPECT_EQ(steps, (std::vector<std::string>{"box closed", "box returned", "end acted on"}));

    // Nothing over the window: at once.
    bool acted = false;
    TWActOnWorkerEnd(&waiting, [&] { acted = true; });
    EXPECT_TRUE(acted);
}

} // namespace
