// tw-test: gui timeout=240
// The remote folder picker against a real FTP server on 127.0.0.1: what it
// lists, the paths that selection, double-click and Back give, making a
// folder, a failed listing, and the close box.
#include <gtest/gtest.h>

#include <wx/listbox.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>
#include <wx/uiaction.h>
#include <wx/xrc/xmlres.h>

#include <sys/stat.h>

#include "CredentialStore.h"
#include "FTPServerFixture.h"
#include "GuiFixture.h"
#include "LogCapture.h"
#include "ModalHook.h"
#include "TWFTP.h"
#include "TWFTPSelectFolder.h"
#include "TWMultiLineText.h"
#include "TestSupport.h"

using namespace tw::test;

namespace {

class TWFTPSelectFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadProgramResources());
        TWLinkLayoutClasses();
        CredentialStore::Install(CredentialStore::CreateMemoryStore());
        ASSERT_TRUE(server.Start()) << server.Error();
        Use(server);
    }
    // The picker talks to that server, whose log-in folder gets the tree
    // the tests list.
    void Use(FTPTestServer& on)
    {
        TWFTP::SetConnectionSettings(on.Port(), 5);
        for (const char* dir : {"/books", "/books/covers", "/books/inner", "/images", "/site",
                                "/site/books", "/old.folder"})
            mkdir((on.Root() + dir).c_str(), 0700);
        WriteFile(on.Root() + "/index.xml", "<x/>");
        WriteFile(on.Root() + "/notes.old", "x");
        host.address = "127.0.0.1";
        host.username = on.User();
        host.password = on.Password();
    }
    void TearDown() override { TWFTP::SetConnectionSettings(21, 10); }

    void ExpectWaitBox() { hook.Run("ID_WAITDIALOG", [](wxDialog*) {}); }

    static std::vector<wxString> Entries(wxDialog& picker)
    {
        auto* list = XRCCTRL(picker, "ID_LIST", wxListBox);
        std::vector<wxString> names;
        for (unsigned i = 0; i < list->GetCount(); ++i)
            names.push_back(list->GetString(i));
        return names;
    }
    static wxString Field(wxDialog& picker)
    {
        return XRCCTRL(picker, "ID_FOLDER", wxTextCtrl)->GetValue();
    }
    static void Select(wxDialog& picker, const wxString& name, bool open = false)
    {
        auto* list = XRCCTRL(picker, "ID_LIST", wxListBox);
        const int at = list->FindString(name, true);
        ASSERT_NE(at, wxNOT_FOUND) << name;
        list->SetSelection(at);
        wxCommandEvent select(wxEVT_LISTBOX, list->GetId());
        select.SetInt(at);
        select.SetEventObject(list);
        picker.GetEventHandler()->ProcessEvent(select);
        if (open) {
            wxCommandEvent twice(wxEVT_LISTBOX_DCLICK, list->GetId());
            twice.SetInt(at);
            twice.SetEventObject(list);
            picker.GetEventHandler()->ProcessEvent(twice);
        }
    }
    static void Click(wxDialog& picker, const char* id)
    {
        wxCommandEvent click(wxEVT_BUTTON, XRCID(id));
        picker.GetEventHandler()->ProcessEvent(click);
    }

    FTPTestServer server;
    TWFTPHost host;
    ModalHook hook;
};

TEST_F(TWFTPSelectFolderTest, SelectingOpeningAndGoingBack)
{
    ExpectWaitBox();
    TWFTPSelectFolder picker(nullptr, host, "");
    EXPECT_EQ(Entries(picker), (std::vector<wxString>{"books", "images", "site"}))
        << "names with a dot are not shown";
    EXPECT_EQ(Field(picker), "");

    Select(picker, "books");
    EXPECT_EQ(Field(picker), "books");
    ExpectWaitBox();
    Select(picker, "books", true);
    EXPECT_EQ(Field(picker), "books");
    EXPECT_EQ(Entries(picker), (std::vector<wxString>{"covers", "inner"}));
    Select(picker, "covers");
    EXPECT_EQ(Field(picker), "books/covers");
    Select(picker, "inner");
    EXPECT_EQ(Field(picker), "books/inner") << "the last element is replaced";

    ExpectWaitBox();
    Click(picker, "ID_BACK");
    EXPECT_EQ(Field(picker), "");
    EXPECT_EQ(Entries(picker).size(), 3u);
    // In the log-in folder Back does nothing (no listing, no wait box).
    Select(picker, "images");
    Click(picker, "ID_BACK");
    EXPECT_EQ(Field(picker), "images");
    EXPECT_EQ(hook.Count("ID_WAITDIALOG"), 3);
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

// As a user does, through the X server: a double-click on a folder, and
// Enter on a folder, each open that folder and nothing else; the new
// listing has no selection, the field names the folder opened, and the
// picker stays open.
TEST_F(TWFTPSelectFolderTest, OpeningByDoubleClickOrEnterSelectsNothing)
{
    ExpectWaitBox();
    TWFTPSelectFolder picker(nullptr, host, "");
    hook.Run("ID_FTPSELECTFOLDER", [&](wxDialog* window) {
        auto* list = XRCCTRL(*window, "ID_LIST", wxListBox);
        window->Raise();
        SpinUntil([&] { return window->IsActive(); }, 2);
        Spin(100);
        for (const bool byEnter : {false, true}) {
            SCOPED_TRACE(byEnter ? "Enter" : "double-click");
            ASSERT_EQ(Entries(*window), (std::vector<wxString>{"books", "images", "site"}));
            ExpectWaitBox();
            wxUIActionSimulator input;
            if (byEnter) {
                list->SetFocus();
                list->SetSelection(0);
                Spin(100);
                input.Char(WXK_RETURN);
            } else {
                // The first row, "books".
                input.MouseMove(list->GetScreenPosition() +
                                wxPoint(list->FromDIP(30), list->GetCharHeight()));
                Spin(100);
                // At a hand's pace: the second release comes once the
                // listing may have ended.
                input.MouseClick();
                Spin(80);
                input.MouseDown();
                Spin(150);
                input.MouseUp();
            }
            SpinUntil([&] { return Entries(*window).front() == "covers"; }, 5);
            Spin(300); // whatever the toolkit does after the listing
            EXPECT_EQ(Entries(*window), (std::vector<wxString>{"covers", "inner"}));
            EXPECT_EQ(Field(*window), "books");
            EXPECT_EQ(list->GetSelection(), wxNOT_FOUND);
            ASSERT_TRUE(window->IsModal()) << "the picker was closed";
            ExpectWaitBox();
            Click(*window, "ID_BACK");
        }
        // A click on the first row, "books", then on OK, with the mouse:
        // OK hands on the folder the field shows.
        wxUIActionSimulator input;
        input.MouseMove(list->GetScreenPosition() +
                        wxPoint(list->FromDIP(30), list->GetCharHeight()));
        Spin(100);
        input.MouseClick();
        SpinUntil([&] { return Field(*window) == "books"; }, 5);
        wxWindow* ok = window->FindWindow(XRCID("ID_OK"));
        input.MouseMove(ok->GetScreenRect().GetPosition() + ok->GetSize() / 2);
        Spin(100);
        input.MouseClick();
        if (!SpinUntil([&] { return !window->IsModal(); }, 5))
            window->EndModal(wxID_CANCEL);
    });
    EXPECT_EQ(picker.ShowModal(), wxID_OK);
    EXPECT_EQ(picker.GetFolder(), "books");
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

TEST_F(TWFTPSelectFolderTest, AbsoluteStartFolderKeepsItsBeginning)
{
    // The user's root on the server is "/": "/site/books" is absolute.
    ExpectWaitBox();
    TWFTPSelectFolder picker(nullptr, host, "/site/books");
    EXPECT_EQ(Field(picker), "/site/books");
    ExpectWaitBox();
    Click(picker, "ID_BACK");
    EXPECT_EQ(Field(picker), "/site");
    EXPECT_EQ(Entries(picker), (std::vector<wxString>{"books"}));
    ExpectWaitBox();
    Click(picker, "ID_BACK");
    EXPECT_EQ(Field(picker), "");
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

// As a user does, through the X server: the name is typed into the entry
// and confirmed by Enter or by a click on OK.  The entry takes the name
// under the rule of the host editor's folder field: a letter it refuses
// does not go in when typed, and a name that breaks it is refused by OK
// however OK is reached, before anything reaches the server.
TEST_F(TWFTPSelectFolderTest, MakingAFolderSelectsIt)
{
    ASSERT_TRUE(UseKeyboardWithAccents());
    ExpectWaitBox();
    TWFTPSelectFolder picker(nullptr, host, "books");
    // The entry of the prompt, with the keyboard.
    auto entryOf = [](wxDialog* d) -> wxTextCtrl* {
        d->Raise();
        EXPECT_TRUE(SpinUntil([&] { return d->IsActive(); }, 10));
        wxTextCtrl* entry = nullptr;
        for (wxWindow* child : d->GetChildren())
            if (auto* text = wxDynamicCast(child, wxTextCtrl))
                entry = text;
        EXPECT_NE(entry, nullptr);
        if (entry) {
            entry->SetFocus();
            EXPECT_TRUE(SpinUntil([&] { return wxWindow::FindFocus() == entry; }, 10));
        }
        return entry;
    };
    auto endIfOpen = [](wxDialog* d) {
        if (!SpinUntil([&] { return !d->IsModal(); }, 10))
            d->EndModal(wxID_CANCEL);
    };

    hook.Run("wxTextEntryDialog", [&](wxDialog* d) {
        wxTextCtrl* entry = entryOf(d);
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(PressKeys({"F", "r", "e", "s", "h"}));
        ASSERT_TRUE(SpinUntil([&] { return entry->GetValue() == "Fresh"; }, 10));
        ExpectWaitBox();
        ASSERT_TRUE(PressKeys({"Return"}));
        endIfOpen(d);
    });
    Click(picker, "ID_NEW");
    struct stat info;
    EXPECT_EQ(stat((server.Root() + "/books/Fresh").c_str(), &info), 0);
    EXPECT_EQ(Entries(picker), (std::vector<wxString>{"Fresh", "covers", "inner"}));
    EXPECT_EQ(XRCCTRL(picker, "ID_LIST", wxListBox)->GetStringSelection(), "Fresh");
    EXPECT_EQ(Field(picker), "books/Fresh");

    // Typed: the letters the rule refuses stay out.  Then a name that
    // breaks the rule stands in the entry all the same (text that came in
    // past the keys); Enter, then a click on OK, each show the refusal and
    // keep the prompt open; Escape ends it.
    wxString typed;
    std::vector<bool> stayedOpen;
    hook.Run("wxTextEntryDialog", [&](wxDialog* d) {
        wxTextCtrl* entry = entryOf(d);
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(PressKeys({"B", "udiaeresis", "c", "h", "e", "r"}));
        SpinUntil([&] { return entry->GetValue().EndsWith("r"); }, 10);
        typed = entry->GetValue();
        for (const bool byEnter : {true, false}) {
            const int boxes = hook.Count("ID_MESSAGEBOX");
            hook.Answer("ID_MESSAGEBOX", wxID_OK);
            entry->ChangeValue(wxString::FromUTF8(byEnter ? "B\xc3\xbc" "cher" : "Caf\xc3\xa9"));
            if (byEnter) {
                entry->SetFocus();
                ASSERT_TRUE(SpinUntil([&] { return wxWindow::FindFocus() == entry; }, 10));
                ASSERT_TRUE(PressKeys({"Return"}));
            } else {
                wxWindow* ok = d->FindWindow(wxID_OK);
                ASSERT_NE(ok, nullptr);
                wxUIActionSimulator mouse;
                mouse.MouseMove(ok->GetScreenRect().GetPosition() + ok->GetSize() / 2);
                Spin(100);
                mouse.MouseClick();
            }
            SpinUntil([&] { return hook.Count("ID_MESSAGEBOX") > boxes || !d->IsModal(); }, 10);
            stayedOpen.push_back(d->IsModal());
            if (!d->IsModal())
                return;
        }
        d->Raise();
        SpinUntil([&] { return d->IsActive(); }, 10);
        ASSERT_TRUE(PressKeys({"Escape"}));
        endIfOpen(d);
    });
    Click(picker, "ID_NEW");
    EXPECT_EQ(typed, "Bcher");
    EXPECT_EQ(stayedOpen, (std::vector<bool>{true, true}));
    EXPECT_EQ(hook.Count("ID_MESSAGEBOX"), 2) << hook.Describe();
    for (const auto& shown : hook.Shown())
        if (shown.name == "ID_MESSAGEBOX")
            EXPECT_TRUE(shown.HasText("VLD_TextNotAscii")) << hook.Describe();
    for (const std::string& command : server.Commands())
        EXPECT_FALSE(command.rfind("MKD", 0) == 0 && command != "MKD Fresh") << command;
    EXPECT_EQ(stat((server.Root() + "/books/B\xc3\xbc" "cher").c_str(), &info), -1);
    EXPECT_EQ(stat((server.Root() + "/books/Caf\xc3\xa9").c_str(), &info), -1);
    EXPECT_EQ(Entries(picker), (std::vector<wxString>{"Fresh", "covers", "inner"}));

    // A folder that exists already cannot be made.
    hook.Answer("wxTextEntryDialog", wxID_OK,
                [](wxDialog* d) { static_cast<wxTextEntryDialog*>(d)->SetValue("covers"); });
    ExpectWaitBox();
    hook.Answer("ID_MESSAGEBOX", wxID_OK);
    Click(picker, "ID_NEW");
    EXPECT_TRUE(hook.Shown().back().HasText("FTP_CREATEFOLDERFAILED")) << hook.Describe();
    EXPECT_TRUE(hook.Shown().back().HasText("550 File exists.")) << hook.Describe();
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

// The folder becomes a host's folder, under the host editor's rule: a key
// it refuses is not typed in, and a folder that breaks it and came in
// another way (picked from the server's listing) is refused when it is
// opened and at OK, by Enter, before anything reaches the server.
TEST_F(TWFTPSelectFolderTest, AFolderOutsideTheRuleIsNeitherTypedNorSent)
{
    ASSERT_TRUE(UseKeyboardWithAccents());
    const std::string accented = "\xc3\xa9";
    ASSERT_EQ(mkdir((server.Root() + "/books/" + accented).c_str(), 0700), 0);
    ExpectWaitBox();
    TWFTPSelectFolder picker(nullptr, host, "books");
    wxString typed, picked;
    bool stayedOpen = false;
    hook.Run("ID_FTPSELECTFOLDER", [&](wxDialog* d) {
        d->Raise();
        ASSERT_TRUE(SpinUntil([&] { return d->IsActive(); }, 10));
        auto* field = XRCCTRL(*d, "ID_FOLDER", wxTextCtrl);
        field->SetFocus();
        ASSERT_TRUE(SpinUntil([&] { return wxWindow::FindFocus() == field; }, 10));
        field->SelectAll();
        ASSERT_TRUE(PressKeys({"eacute", "s"}));
        SpinUntil([&] { return field->GetValue() == "s"; }, 10);
        typed = field->GetValue();

        hook.Answer("ID_MESSAGEBOX", wxID_OK);
        Select(*d, wxString::FromUTF8(accented), true);
        picked = field->GetValue();

        hook.Answer("ID_MESSAGEBOX", wxID_OK);
        field->SetFocus();
        ASSERT_TRUE(SpinUntil([&] { return wxWindow::FindFocus() == field; }, 10));
        ASSERT_TRUE(PressKeys({"Return"}));
        SpinUntil([&] { return hook.Count("ID_MESSAGEBOX") == 2 || !d->IsModal(); }, 10);
        stayedOpen = d->IsModal();
        if (d->IsModal())
            d->EndModal(wxID_CANCEL);
    });
    EXPECT_NE(picker.ShowModal(), wxID_OK);
    EXPECT_EQ(typed, "s");
    EXPECT_EQ(picked.utf8_string(), "books/" + accented);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(hook.Count("ID_MESSAGEBOX"), 2) << hook.Describe();
    // Nothing of it was typed: the box says that the folder's name is at
    // fault, and names what of it a host's folder cannot have.
    for (const auto& shown : hook.Shown()) {
        if (shown.name != "ID_MESSAGEBOX")
            continue;
        EXPECT_TRUE(shown.HasText(wxString::FromUTF8("FTP_FOLDERNAMEREFUSED " + accented)))
            << hook.Describe();
        EXPECT_FALSE(shown.HasText("VLD_TextNotAscii")) << hook.Describe();
    }
    for (const std::string& command : server.Commands())
        EXPECT_EQ(command.find(accented), std::string::npos) << command;
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

// As a user does, through the X server: Return on a row whose folder breaks
// the rule refuses it once, as a double-click or OK does; the Return that
// closes the box opens no second one.  The picker stays open with the
// folder in its field, which has the focus, and nothing reached the server.
// Also under a window manager, in a program of its own on a display of its
// own.
TEST_F(TWFTPSelectFolderTest, ReturnOnAFolderOutsideTheRuleRefusesItOnce)
{
    if (!std::getenv("TW_WM_PID")) {
        SCOPED_TRACE("under a window manager");
        std::string output;
        EXPECT_EQ(RunThisProgramOnADisplay("TWFTPSelectFolderTest.ReturnOnAFolderOutsideTheRuleRefusesItOnce",
                                           {"TW_WM=1", "TW_SCREEN=1024x768"}, output),
                  0)
            << output;
    }
    const struct
    {
        const char* start;
        const char* name;
        const char* path;
        const char* refused; // what the box names of it
    } rows[] = {
        {"", "\xc3\x9c" "bersicht", "\xc3\x9c" "bersicht", "\xc3\x9c"},
        {"books", "\xc3\x84rger", "books/\xc3\x84rger", "\xc3\x84"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        const std::string parent = *row.start ? std::string("/") + row.start : std::string();
        ASSERT_EQ(mkdir((server.Root() + parent + "/" + row.name).c_str(), 0700), 0);
        ExpectWaitBox();
        TWFTPSelectFolder picker(nullptr, host, row.start);
        hook.Clear();
        bool stayedOpen = false;
        wxWindow* focus = nullptr;
        hook.Run("ID_FTPSELECTFOLDER", [&](wxDialog* window) {
            window->Raise();
            ASSERT_TRUE(SpinUntil([&] { return window->IsActive(); }, 10));
            auto* list = XRCCTRL(*window, "ID_LIST", wxListBox);
            const int at = list->FindString(wxString::FromUTF8(row.name), true);
            ASSERT_NE(at, wxNOT_FOUND) << row.name;
            list->SetFocus();
            list->SetSelection(at);
            ASSERT_TRUE(SpinUntil([&] { return wxWindow::FindFocus() == list; }, 10));
            hook.Run("ID_MESSAGEBOX", [](wxDialog* box) {
                // With TW_SCREENSHOTS=<folder> the screen is saved there.
                wxString shots;
                if (wxGetEnv("TW_SCREENSHOTS", &shots) && !shots.empty() &&
                    SpinUntil([&] { return box->IsShownOnScreen(); })) {
                    Spin(200);
                    RunProcess({"import", "-window", "root",
                                (shots + "/FolderPicker-NameRefused.png").ToStdString()});
                }
                EXPECT_TRUE(PressKeyToClose(box, WXK_RETURN));
            });
            ASSERT_TRUE(PressKeys({"Return"}));
            SpinUntil([&] { return hook.Count("ID_MESSAGEBOX") > 0 || !window->IsModal(); }, 10);
            // Whatever the key and the box left to run.
            Spin(500);
            stayedOpen = window->IsModal();
            focus = wxWindow::FindFocus();
            if (window->IsModal())
                window->EndModal(wxID_CANCEL);
        });
        picker.ShowModal();
        EXPECT_TRUE(stayedOpen);
        EXPECT_EQ(hook.Count("ID_MESSAGEBOX"), 1) << hook.Describe();
        EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
        // The user typed nothing: the box names the folder's name, not what
        // was typed, as at fault.
        for (const auto& shown : hook.Shown()) {
            if (shown.name != "ID_MESSAGEBOX")
                continue;
            EXPECT_TRUE(shown.HasText(wxString::FromUTF8(std::string("FTP_FOLDERNAMEREFUSED ") +
                                                         row.refused)))
                << hook.Describe();
            EXPECT_FALSE(shown.HasText("VLD_TextNotAscii")) << hook.Describe();
        }
        EXPECT_EQ(picker.GetFolder().utf8_string(), row.path);
        EXPECT_EQ(focus, picker.FindWindow(XRCID("ID_FOLDER")));
        for (const std::string& command : server.Commands())
            EXPECT_EQ(command.find(row.name), std::string::npos) << command;
    }
}

TEST_F(TWFTPSelectFolderTest, FailedListingKeepsTheEntriesAndNamesTheFolder)
{
    ExpectWaitBox();
    TWFTPSelectFolder picker(nullptr, host, "books");
    XRCCTRL(picker, "ID_FOLDER", wxTextCtrl)->ChangeValue("books/missing");
    ExpectWaitBox();
    hook.Answer("ID_MESSAGEBOX", wxID_OK);
    wxCommandEvent twice(wxEVT_LISTBOX_DCLICK, XRCID("ID_LIST"));
    picker.GetEventHandler()->ProcessEvent(twice);
    EXPECT_TRUE(hook.Shown().back().HasText("FTP_GETDIRFAILED")) << hook.Describe();
    EXPECT_TRUE(hook.Shown().back().HasText("550 No such file or directory.")) << hook.Describe();
    EXPECT_EQ(Field(picker), "books/missing");
    EXPECT_EQ(Entries(picker), (std::vector<wxString>{"covers", "inner"}));
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

// No server on the port: the box says why, as the log does.
TEST_F(TWFTPSelectFolderTest, AFailedListingWithoutAReplySaysWhy)
{
    const int closed = ClosedLoopbackPort();
    ASSERT_GT(closed, 0);
    TWFTP::SetConnectionSettings(closed, 5);
    ExpectWaitBox();
    hook.Answer("ID_MESSAGEBOX", wxID_OK);
    TWFTPSelectFolder picker(nullptr, host, "books");
    ASSERT_EQ(hook.Count("ID_MESSAGEBOX"), 1) << hook.Describe();
    EXPECT_TRUE(hook.Shown().back().HasText("FTP_GETDIRFAILED")) << hook.Describe();
    EXPECT_TRUE(hook.Shown().back().HasText("Connection refused")) << hook.Describe();
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

TEST_F(TWFTPSelectFolderTest, CloseBoxEndsWithNo)
{
    ExpectWaitBox();
    TWFTPSelectFolder picker(nullptr, host, "");
    hook.Run("ID_FTPSELECTFOLDER", [](wxDialog* d) { d->Close(); });
    EXPECT_EQ(picker.ShowModal(), wxID_NO);
    hook.Run("ID_FTPSELECTFOLDER", [](wxDialog* d) {
        wxCommandEvent click(wxEVT_BUTTON, XRCID("ID_OK"));
        d->GetEventHandler()->ProcessEvent(click);
    });
    EXPECT_EQ(picker.ShowModal(), wxID_OK);
}

} // namespace

namespace {

// A box over the wait box when the listing ends: the result waits until
// the box has closed, then fills the list and ends the wait box.  The
// listing comes late, so that it ends while the box is up and not before
// the wait box is shown (a quick listing under load did).
TEST_F(TWFTPSelectFolderTest, AListingThatEndsUnderABoxWaitsForIt)
{
    FTPTestServer slow("slow-nlst");
    ASSERT_TRUE(slow.Start()) << slow.Error();
    Use(slow);
    LogCapture log;
    LoopGuard guard;
    hook.Cover("ID_WAITDIALOG", [&] { return log.Contains("A worker's end waits"); });
    TWFTPSelectFolder picker(nullptr, host, "books");
    EXPECT_FALSE(guard.Fired()) << "the wait box's loop did not end";
    EXPECT_TRUE(log.Contains("A worker's end waits until the box over ID_WAITDIALOG")) << log.All();
    EXPECT_EQ(Entries(picker), (std::vector<wxString>{"covers", "inner"}));
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

// The wait box ends only with the result: neither its close request nor
// Escape ends it while the listing runs.
TEST_F(TWFTPSelectFolderTest, WaitBoxRefusesCloseAndEscape)
{
    // A listing that takes its time, so that it still runs when the box is
    // asked to close.
    FTPTestServer slow("slow-nlst");
    ASSERT_TRUE(slow.Start()) << slow.Error();
    Use(slow);
    bool stillRunning = false;
    hook.Run("ID_WAITDIALOG", [&](wxDialog* box) {
        box->Close();
        wxKeyEvent escape(wxEVT_CHAR_HOOK);
        escape.m_keyCode = WXK_ESCAPE;
        box->GetEventHandler()->ProcessEvent(escape);
        stillRunning = box->IsModal();
    });
    TWFTPSelectFolder picker(nullptr, host, "books");
    EXPECT_TRUE(stillRunning);
    EXPECT_EQ(Entries(picker), (std::vector<wxString>{"covers", "inner"}));
}

} // namespace
