// tw-test: gui
// The publishing window with exporters of the test's own: the output-folder
// rules, success, failure, the reuse question and cancelling an export.
#include <gtest/gtest.h>

#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/stdpaths.h>
#include <wx/tglbtn.h>
#include <wx/thread.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <atomic>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "DocumentFixture.h"
#include "GuiFixture.h"
#include "LogCapture.h"
#include "ModalHook.h"
#include "TWApp.h"
#include "TWAppExport.h"
#include "TWAppManager.h"
#include "TWAppPublishWindow.h"
#include "TWConfig.h"
#include "TWMessageBox.h"
#include "TWMultiLineText.h"
#include "TestSupport.h"

using namespace tw::test;

namespace {

// Reports its steps, optionally waits until it is told to go on (or asked
// to stop), then succeeds or fails like a real exporter.
class FakeExport : public TWAppExport
{
public:
    // steps becomes maxStep, the number of ReportStep calls DoExport makes. gate, when given, is
    // shared with the test: 0 means idle, DoExport sets 1 while it waits, and any other value the
    // test stores releases it.
    FakeExport(TWApp* app, int steps, bool succeed, std::atomic<int>* gate = nullptr)
        : TWAppExport(app, nullptr), succeed(succeed), gate(gate)
    {
        maxStep = steps;
    }
    // runs is static, so it counts DoExport calls over every FakeExport a test creates. That is
    // how the tests see how many exporters the manager actually started. With steps 3 the reports
    // are Step, Step, Last, so the window's info label can be checked against the final exporter's
    // last step.
    bool DoExport() override
    {
        ++runs;
        step = 0;
        for (int i = 0; i < maxStep; ++i)
            ReportStep(i + 1 == maxStep ? "FakeExport_Last" : "FakeExport_Step");
        // Storing 1 tells the test that the exporter is running and has reported all its steps.
        // The wait ends when the test stores another value, or after at most 1000 sleeps of 10 ms
        // (about 10 s), so a test that never releases the gate cannot hang forever.
        if (gate) {
            gate->store(1);
            for (int i = 0; i < 1000 && gate->load() == 1; ++i)
                wxMilliSleep(10);
        }
        // The error text is set on the app before returning false. The failure test compares this
        // exact string through GetExportError.
        if (!succeed)
            app->SetExportError("Fake export failed. Error Code: 9999");
        return succeed;
    }
    bool succeed;
    std::atomic<int>* gate;
    // Atomic because DoExport is counted from the export thread while the test reads the count on
    // the GUI thread.
    static std::atomic<int> runs;
};
std::atomic<int> FakeExport::runs{0};

class PublishWindowTest : public ::testing::Test
{
protected:
    // runs is reset here because the static keeps its value from earlier tests. Android is
    // switched on so that at least one platform is enabled. outputPath is a fresh, writable
    // temporary folder, so the default setup passes the folder checks.
    void SetUp() override
    {
        ASSERT_TRUE(LoadProgramResources());
        TWLinkLayoutClasses();
        ResetDocuments();
        FakeExport::runs = 0;
        books = MakeTempDir("books");
        output = MakeTempDir("output");
        app = MakeListedApp("Fake App", {MakeEBookFolder(books, "Book", "book")});
        app->config.enableAndroidExport = true;
        app->config.outputPath = wxString::FromUTF8(output);
    }
    // Several fillers capture test locals such as gate and succeed by reference. Clearing the
    // filler here keeps a later test from calling a lambda whose captures no longer exist.
    void TearDown() override { TWAppPublishWindow::SetExportFiller({}); }

    // SetValue alone does not send a toggle event in wxWidgets, so the event is built and
    // processed by hand. SetInt(1) reports the checked state, as a real click would. ProcessEvent
    // runs the handler synchronously, so the publish attempt has begun when this returns.
    static void PressPublish(wxDialog* window)
    {
        auto* publish = XRCCTRL(*window, "ID_PUBLISH", wxToggleButton);
        ASSERT_NE(publish, nullptr);
        publish->SetValue(true);
        wxCommandEvent click(wxEVT_TOGGLEBUTTON, publish->GetId());
        click.SetEventObject(publish);
        click.SetInt(1);
        publish->GetEventHandler()->ProcessEvent(click);
    }
    // This reads the label the window shows for the output folder, which can differ from
    // config.outputPath, as the missing-folder test shows.
    static wxString OutputLabel(wxDialog* window)
    {
        return XRCCTRL(*window, "ID_OUTPUTPATH", wxStaticText)->GetLabelText();
    }

    std::string books, output;
    TWApp* app = nullptr;
};

// CheckOutputFolder returns an empty string for an accepted folder and a message key otherwise.
// Every spelling of the book folder is refused as the same folder: trailing slashes, dot segments
// and a symlink. Any path below the book is refused as inside it, even one that does not exist.
// book+"2" must pass although it shares the book's text as a prefix. The online book's path is
// ignored because isURL is set, and an empty folder is reported as not found.
TEST(PublishOutputFolder, BookFoldersAreRefusedInEveryWriting)
{
    const std::string root = MakeTempDir("rules");
    const std::string book = MakeEBookFolder(root, "Book", "book");
    const std::string link = root + "/link-to-book";
    ASSERT_EQ(symlink(book.c_str(), link.c_str()), 0);
    TWApp app(1);
    TWBookInfo local;
    local.path = wxString::FromUTF8(book);
    app.books.push_back(local);
    TWBookInfo online;
    online.isURL = true;
    online.url = "http://127.0.0.1/book";
    online.path = wxString::FromUTF8(root + "/online");
    app.books.push_back(online);

    const struct
    {
        std::string folder;
        const char* refusal;
    } rows[] = {
        {book, "VLD_PublishDestPathAndBookPathIsSame"},
        {book + "/", "VLD_PublishDestPathAndBookPathIsSame"},
        {book + "//", "VLD_PublishDestPathAndBookPathIsSame"},
        {root + "/./book/../book", "VLD_PublishDestPathAndBookPathIsSame"},
        {link, "VLD_PublishDestPathAndBookPathIsSame"},
        {book + "/content", "VLD_PublishDestPathInBookPath"},
        {book + "/new/deeper", "VLD_PublishDestPathInBookPath"},
        {book + "2", ""}, // a sibling that shares the prefix
        {root, ""},       // the folder around the book
        {root + "/online", ""}, // an online book has no folder
        {"", "VLD_PublishDestPathNotFound"},
    };
    // The folder is streamed with each failure so the failing row can be identified.
    for (const auto& row : rows)
        EXPECT_EQ(TWAppPublishWindow::CheckOutputFolder(app, wxString::FromUTF8(row.folder)),
                  row.refusal)
            << row.folder;
}

// A filler is installed so that an export that started would show up in FakeExport::runs. Every
// row must instead be refused with one message box and leave runs at 0.
TEST_F(PublishWindowTest, RefusesBeforeStarting)
{
    TWAppPublishWindow::SetExportFiller([](TWAppExportManager* manager, TWApp* app) {
        manager->AddExport(new FakeExport(app, 2, true));
    });
    // Folders the packages cannot be written into: the output folder, and
    // the app's folder in a writable output folder.
    const LockedFolder lockedOutput(MakeTempDir("locked-output"));
    // The second locked case needs a writable output folder that holds a locked "Fake App" folder,
    // so that the app's own folder is checked and not only the output folder.
    const std::string writable = MakeTempDir("writable-output");
    ASSERT_EQ(mkdir((writable + "/Fake App").c_str(), 0755), 0);
    const LockedFolder lockedAppFolder(writable + "/Fake App");
    // If the folders could not be locked here, the writability rows would not test anything, so
    // the test stops.
    ASSERT_TRUE(lockedOutput.Locked() && lockedAppFolder.Locked()) << "cannot lock a folder here";
    struct Row
    {
        const char* what;
        bool ios, android;
        wxString outputPath;
        const char* message;
        std::string named; // a folder the message names
    };
    const Row rows[] = {
        {"both platforms off", false, false, wxString::FromUTF8(output), "VLD_PublishIOSOrAndroid", ""},
        {"output folder is the book", false, true, app->books[0].path,
         "VLD_PublishDestPathAndBookPathIsSame", ""},
        {"output folder inside the book", false, true, app->books[0].path + "/content",
         "VLD_PublishDestPathInBookPath", ""},
        {"output folder cannot be written", false, true, wxString::FromUTF8(lockedOutput.path),
         "VLD_PublishDestPathNotWritable", lockedOutput.path},
        {"app folder cannot be written", false, true, wxString::FromUTF8(writable),
         "VLD_PublishDestPathNotWritable", lockedAppFolder.path},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        app->config.enableIOSExport = row.ios;
        app->config.enableAndroidExport = row.android;
        app->config.outputPath = row.outputPath;
        // Each row gets a fresh hook. The box is answered OK. Spin(50) gives any box time to
        // appear before Close ends the window with wxID_CANCEL.
        ModalHook hook;
        hook.Answer("ID_MESSAGEBOX", wxID_OK);
        hook.Run("ID_PUBLISHWINDOW", [](wxDialog* window) {
            PressPublish(window);
            Spin(50);
            window->Close();
        });
        TWAppPublishWindow window(app, nullptr);
        EXPECT_EQ(window.ShowModal(), wxID_CANCEL);
        ASSERT_EQ(hook.Count("ID_MESSAGEBOX"), 1) << hook.Describe();
        // Shown()[0] is the publish window itself, so index 1 is the first box shown over it.
        EXPECT_TRUE(hook.Shown()[1].HasText(row.message)) << hook.Describe();
        if (!row.named.empty()) {
            // The box wraps its text at blanks, the folder's own among them,
            // and inside a folder too long for a line.
            wxString text = wxJoin(wxArrayString(hook.Shown()[1].texts.size(),
                                                 hook.Shown()[1].texts.data()), ' ', 0);
            EXPECT_TRUE(ContainsWrapped(text, wxString::FromUTF8(row.named))) << hook.Describe();
        }
        // Refusal must happen before the manager runs anything, and must leave the app
        // unpublished.
        EXPECT_EQ(FakeExport::runs, 0);
        EXPECT_FALSE(app->isPublished);
        EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
    }
}

// When the stored folder is missing, the label falls back to the Documents folder. The config is
// only overwritten when Validate runs, which also counts as success.
TEST_F(PublishWindowTest, MissingOutputFolderShowsDocuments)
{
    app->config.outputPath = wxString::FromUTF8(output + "/gone");
    TWAppPublishWindow window(app, nullptr);
    EXPECT_EQ(OutputLabel(&window), wxStandardPaths::Get().GetDocumentsDir());
    EXPECT_EQ(app->config.outputPath, wxString::FromUTF8(output + "/gone")); // not changed yet
    EXPECT_TRUE(window.Validate());
    EXPECT_EQ(app->config.outputPath, wxStandardPaths::Get().GetDocumentsDir());
    EXPECT_EQ(XRCCTRL(window, "ID_APPNAME", wxStaticText)->GetLabelText(), "Fake App");
}

// Replacing the chooser avoids a native folder dialog. The button handler stores the choice in the
// config at once.
TEST_F(PublishWindowTest, ChosenFolderIsStoredAtOnce)
{
    const wxString chosen = wxString::FromUTF8(MakeTempDir("chosen"));
    TWAppPublishWindow::SetFolderChooser([&](wxWindow*) { return chosen; });
    {
        TWAppPublishWindow window(app, nullptr);
        wxCommandEvent click(wxEVT_BUTTON, XRCID("ID_SELECT_OUTPUTPATH"));
        window.GetEventHandler()->ProcessEvent(click);
        EXPECT_EQ(OutputLabel(&window), chosen);
    }
    // The chooser is reset only after the window's scope has destroyed it, so the window never
    // sees an empty chooser.
    TWAppPublishWindow::SetFolderChooser({});
    EXPECT_EQ(app->config.outputPath, chosen);
    // Reset reloads the app list, so the chosen folder must have been written to storage already,
    // with no publish run.
    TWAppManager::Reset(); // saved in app.xml although nothing was published
    ASSERT_EQ(TWAppManager::Get()->GetAppCount(), 1);
    EXPECT_EQ(TWAppManager::Get()->GetAppAtIndex(0)->config.outputPath, chosen);
}

// Both exporters succeed: 3 + 5 steps, two runs, and the dialog ends with wxID_OK. The label must
// come from the second exporter's last report, which shows that progress was not applied out of
// order. The publish button is hidden once the export is done.
TEST_F(PublishWindowTest, FinishedExportMarksThePublishedAppAndShowsFullProgress)
{
    TWAppPublishWindow::SetExportFiller([](TWAppExportManager* manager, TWApp* app) {
        manager->AddExport(new FakeExport(app, 3, true));
        manager->AddExport(new FakeExport(app, 5, true));
    });
    ModalHook hook;
    hook.Run("ID_PUBLISHWINDOW", [](wxDialog* window) { PressPublish(window); });
    TWAppPublishWindow window(app, nullptr);
    EXPECT_EQ(window.ShowModal(), wxID_OK);
    EXPECT_EQ(FakeExport::runs, 2);
    EXPECT_TRUE(app->isPublished);
    EXPECT_EQ(app->config.outputPath, wxString::FromUTF8(output));
    // Progress arrives in order with the end: the last one is complete.
    EXPECT_EQ(XRCCTRL(window, "ID_PROGRESSBAR", wxGauge)->GetValue(), 100);
    EXPECT_EQ(XRCCTRL(window, "ID_INFO", wxStaticText)->GetLabelText(), "FakeExport_Last");
    EXPECT_FALSE(XRCCTRL(window, "ID_PUBLISH", wxToggleButton)->IsShown());
    // Reloading shows that isPublished was stored, not only set in memory.
    TWAppManager::Reset();
    EXPECT_TRUE(TWAppManager::Get()->GetAppAtIndex(0)->isPublished);
}

// The first exporter fails, so the manager must not start the second one (runs stays 1). The
// dialog ends with wxID_NO and the failure text stays readable on the app.
TEST_F(PublishWindowTest, FailedExportEndsWithNoAndKeepsThePublishedFlag)
{
    TWAppPublishWindow::SetExportFiller([](TWAppExportManager* manager, TWApp* app) {
        manager->AddExport(new FakeExport(app, 2, false));
        manager->AddExport(new FakeExport(app, 2, true));
    });
    ModalHook hook;
    hook.Run("ID_PUBLISHWINDOW", [](wxDialog* window) { PressPublish(window); });
    TWAppPublishWindow window(app, nullptr);
    EXPECT_EQ(window.ShowModal(), wxID_NO);
    EXPECT_EQ(FakeExport::runs, 1);
    EXPECT_FALSE(app->isPublished);
    EXPECT_EQ(app->GetExportError(), "Fake export failed. Error Code: 9999");
}

// Before an export, whatever already exists at output/"Fake App" triggers a yes/no question. The
// message key in each case depends on the kind of entry found there. elsewhere is the target of
// the link cases.
TEST_F(PublishWindowTest, ExistingAppFolderIsAskedAbout)
{
    TWAppPublishWindow::SetExportFiller([](TWAppExportManager* manager, TWApp* app) {
        manager->AddExport(new FakeExport(app, 1, true));
    });
    // The question says what stands under the app's name.
    const std::string elsewhere = MakeTempDir("elsewhere");
    struct Case
    {
        const char* what;
        std::function<bool(const std::string&)> make;
        const char* question;
    };
    const Case cases[] = {
        {"folder", [](const std::string& at) { return wxFileName::Mkdir(at); }, "VLD_OutputPathIsExist"},
        {"file", [](const std::string& at) { return WriteFile(at, "x"); }, "VLD_OutputPathIsFile"},
        {"link to a folder",
         [&](const std::string& at) { return ::symlink(elsewhere.c_str(), at.c_str()) == 0; },
         "VLD_OutputPathIsLinkToFolder"},
        {"link to a file",
         [&](const std::string& at) {
             return WriteFile(elsewhere + "/file", "x") &&
                    ::symlink((elsewhere + "/file").c_str(), at.c_str()) == 0;
         },
         "VLD_OutputPathIsLink"},
        {"dangling link", [](const std::string& at) { return ::symlink("/nonexistent/x", at.c_str()) == 0; },
         "VLD_OutputPathIsLink"},
        {"named pipe", [](const std::string& at) { return ::mkfifo(at.c_str(), 0600) == 0; },
         "VLD_OutputPathIsOther"},
    };
    // Each case runs twice: answered No, then answered Yes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string appFolder = output + "/Fake App";
        // unlink removes a file, a link (not its target) or a pipe, but fails on a real folder.
        // The recursive Rmdir then handles that case, so each case starts with nothing at the
        // app's path.
        if (::unlink(appFolder.c_str()) != 0)
            wxFileName::Rmdir(appFolder, wxPATH_RMDIR_RECURSIVE);
        ASSERT_TRUE(c.make(appFolder));

        // No: the button is released and the window stays ready.
        FakeExport::runs = 0;
        ModalHook hook;
        hook.Answer("ID_YESNOMESSAGEBOX", wxID_NO);
        bool released = false;
        hook.Run("ID_PUBLISHWINDOW", [&](wxDialog* window) {
            PressPublish(window);
            // The toggle state has to be read inside the script, before Close destroys the
            // window's loop.
            released = !XRCCTRL(*window, "ID_PUBLISH", wxToggleButton)->GetValue();
            window->Close();
        });
        {
            TWAppPublishWindow window(app, nullptr);
            EXPECT_EQ(window.ShowModal(), wxID_CANCEL);
        }
        EXPECT_TRUE(released);
        EXPECT_EQ(FakeExport::runs, 0);
        ASSERT_EQ(hook.Count("ID_YESNOMESSAGEBOX"), 1) << hook.Describe();
        EXPECT_TRUE(hook.Shown()[1].HasText(c.question)) << hook.Describe();
        // The box breaks a long path into lines.
        EXPECT_TRUE(ContainsWrapped(hook.Describe(), appFolder)) << hook.Describe();

        // Yes: the export runs into the existing folder.
        hook.Answer("ID_YESNOMESSAGEBOX", wxID_YES);
        hook.Run("ID_PUBLISHWINDOW", [](wxDialog* window) { PressPublish(window); });
        TWAppPublishWindow window(app, nullptr);
        EXPECT_EQ(window.ShowModal(), wxID_OK);
        EXPECT_EQ(FakeExport::runs, 1);
        EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
    }
}

// Only the first exporter is gated, so the test can close the window while the first exporter is
// mid-run. The second exporter runs freely after it.
TEST_F(PublishWindowTest, ClosingDuringAnExportAsksAndStops)
{
    std::atomic<int> gate{0};
    TWAppPublishWindow::SetExportFiller([&](TWAppExportManager* manager, TWApp* app) {
        manager->AddExport(new FakeExport(app, 2, true, &gate));
        manager->AddExport(new FakeExport(app, 2, true));
    });

    // Answered No: the export goes on and finishes.
    {
        ModalHook hook;
        hook.Answer("ID_YESNOMESSAGEBOX", wxID_NO);
        // The script waits until the first exporter sits at the gate, then closes the window. The
        // question is answered No, and only then is the gate released, so the export goes on to
        // both runs and wxID_OK.
        hook.Run("ID_PUBLISHWINDOW", [&](wxDialog* window) {
            PressPublish(window);
            ASSERT_TRUE(SpinUntil([&] { return gate.load() == 1; }));
            window->Close();
            gate.store(2);
        });
        TWAppPublishWindow window(app, nullptr);
        EXPECT_EQ(window.ShowModal(), wxID_OK);
        EXPECT_EQ(hook.Count("ID_YESNOMESSAGEBOX"), 1) << hook.Describe();
        EXPECT_TRUE(hook.Shown()[1].HasText("AskAbortExporting"));
        EXPECT_EQ(FakeExport::runs, 2);
        EXPECT_TRUE(app->isPublished);
    }

    // Answered Yes: the window ends at once; destroying it waits for the
    // running exporter, and the next one never runs.
    app->SetPublished(false);
    FakeExport::runs = 0;
    gate.store(0);
    ModalHook hook;
    hook.Answer("ID_YESNOMESSAGEBOX", wxID_YES);
    hook.Run("ID_PUBLISHWINDOW", [&](wxDialog* window) {
        PressPublish(window);
        ASSERT_TRUE(SpinUntil([&] { return gate.load() == 1; }));
        window->Close();
    });
    // The window is created with new so it can outlive ShowModal while the first exporter still
    // blocks at the gate. IsExporting must then still be true.
    auto* window = new TWAppPublishWindow(app, nullptr);
    EXPECT_EQ(window->ShowModal(), wxID_CANCEL);
    EXPECT_TRUE(window->GetExportManager()->IsExporting());
    // The gate is released before delete, so the exporter's wait does not drag out the destroy.
    // Spin(100) then lets any queued events run before runs is checked.
    gate.store(2);
    delete window; // joins the export thread
    Spin(100);
    EXPECT_EQ(FakeExport::runs, 1);
    EXPECT_FALSE(app->isPublished);
}

// The result depends only on whether the export succeeded: wxID_OK or wxID_NO. The answer to the
// question does not change it.
TEST_F(PublishWindowTest, AnExportEndingWhileTheStopQuestionIsOpenEndsTheWindowOnceItIsAnswered)
{
    // The export has ended by the time the user answers, so nothing is left
    // to stop: either answer brings its report or its failure dialog.
    struct Row
    {
        const char* what;
        bool succeed;
        int answer;
        int result;
    };
    const Row rows[] = {
        {"finished, answered No", true, wxID_NO, wxID_OK},
        {"finished, answered Yes", true, wxID_YES, wxID_OK},
        {"failed, answered No", false, wxID_NO, wxID_NO},
        {"failed, answered Yes", false, wxID_YES, wxID_NO},
    };
    std::atomic<int> gate{0};
    // The filler reads succeed by reference when Publish is pressed, so each row can set it first.
    bool succeed = true;
    TWAppPublishWindow::SetExportFiller([&](TWAppExportManager* manager, TWApp* app) {
        manager->AddExport(new FakeExport(app, 2, succeed, &gate));
    });
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        succeed = row.succeed;
        gate.store(0);
        app->SetPublished(false);
        LogCapture log;
        LoopGuard guard;
        ModalHook hook;
        TWAppPublishWindow* shown = nullptr;
        // The script only closes the window, which opens the stop question. What happens inside
        // that question is scripted below.
        hook.Run("ID_PUBLISHWINDOW", [&](wxDialog* window) {
            PressPublish(window);
            ASSERT_TRUE(SpinUntil([&] { return gate.load() == 1; }));
            window->Close();
        });
        // The gate is released while the question is open, so the export ends under it. The answer
        // is held back until the log shows that the window deferred the worker's end, or the
        // window has already stopped being modal. Only then is the row's answer given.
        hook.Run("ID_YESNOMESSAGEBOX", [&](wxDialog* question) {
            gate.store(2);
            // The result arrives while the question is the innermost loop.
            SpinUntil([&] { return log.Contains("A worker's end waits") || !shown->IsModal(); });
            question->EndModal(row.answer);
        });
        TWAppPublishWindow window(app, nullptr);
        // shown is set before ShowModal, so the question's script can read it.
        shown = &window;
        EXPECT_EQ(window.ShowModal(), row.result);
        EXPECT_FALSE(guard.Fired()) << "the window's loop did not end";
        // This log line shows that the worker's end was put off until the box closed, and not
        // handled inside the question's loop.
        EXPECT_TRUE(log.Contains("A worker's end waits until the box over ID_PUBLISHWINDOW"))
            << log.All();
        EXPECT_EQ(app->isPublished, row.succeed);
        EXPECT_EQ(hook.Count("ID_YESNOMESSAGEBOX"), 1) << hook.Describe();
        EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
        // Quitting finds no window left waiting.
        bool closed = false;
        // TWEndModalLoops must run its callback, which shows that no modal loop from this row is
        // still waiting.
        TWEndModalLoops([&] { closed = true; });
        EXPECT_TRUE(closed);
    }
}

// Escape must lead to the same stop question as Close. No is answered, so the export finishes and
// the dialog ends with wxID_OK.
TEST_F(PublishWindowTest, EscapeDuringAnExportAsksAsCloseDoes)
{
    std::atomic<int> gate{0};
    TWAppPublishWindow::SetExportFiller([&](TWAppExportManager* manager, TWApp* app) {
        manager->AddExport(new FakeExport(app, 2, true, &gate));
    });
    ModalHook hook;
    hook.Answer("ID_YESNOMESSAGEBOX", wxID_NO);
    bool asked = false;
    hook.Run("ID_PUBLISHWINDOW", [&](wxDialog* window) {
        PressPublish(window);
        ASSERT_TRUE(SpinUntil([&] { return gate.load() == 1; }));
        // As a user does: the key through the X server, to the window.
        window->Raise();
        SpinUntil([&] { return window->IsActive(); }, 2);
        Spin(100);
        wxUIActionSimulator keys;
        keys.Char(WXK_ESCAPE);
        // asked is recorded before the gate is released, so it reflects a question shown while the
        // export was still running.
        asked = SpinUntil([&] { return hook.Count("ID_YESNOMESSAGEBOX") == 1; }, 5);
        gate.store(2);
    });
    TWAppPublishWindow window(app, nullptr);
    EXPECT_EQ(window.ShowModal(), wxID_OK) << "answered No, the export went on";
    EXPECT_TRUE(asked) << hook.Describe();
    // back() is the last dialog shown, which must be the stop question.
    EXPECT_TRUE(hook.Shown().back().HasText("AskAbortExporting")) << hook.Describe();
}

// No export was started, so ID_ABORT ends the dialog with wxID_CANCEL. Only the window itself is
// shown, and no question.
TEST_F(PublishWindowTest, ClosingBeforeAnyExportAsksNothing)
{
    ModalHook hook;
    hook.Run("ID_PUBLISHWINDOW", [](wxDialog* window) {
        wxCommandEvent click(wxEVT_BUTTON, XRCID("ID_ABORT"));
        window->GetEventHandler()->ProcessEvent(click);
    });
    TWAppPublishWindow window(app, nullptr);
    EXPECT_EQ(window.ShowModal(), wxID_CANCEL);
    EXPECT_EQ(hook.Shown().size(), 1u) << hook.Describe();
}

} // namespace
