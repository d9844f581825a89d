// tw-test: gui wm keyring timeout=120
// The FTP host editor: the required fields in order, the folder button's
// check, the picker's choice in the folder field, a cancelled edit, and
// the note under the password field, with a real keyring locked and
// unlocked through its own prompt.
#include <gtest/gtest.h>

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/translation.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include <sys/stat.h>

#include "CredentialStore.h"
#include "FTPHostPasswordRows.h"
#include "FTPServerFixture.h"
#include "KeyringLock.h"
#include "GuiFixture.h"
#include "ModalHook.h"
#include "TWFTP.h"
#include "TWConfig.h"
#include "TWFTPHostEditor.h"
#include "TWMultiLineText.h"
#include "TestSupport.h"

using namespace tw::test;

namespace {

class TWFTPHostEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadProgramResources());
        TWLinkLayoutClasses();
    }
    void TearDown() override { TWFTP::SetConnectionSettings(21, 10); }

    static void Set(wxDialog* d, const char* id, const wxString& text)
    {
        XRCCTRL(*d, id, wxTextCtrl)->ChangeValue(text);
    }
    static wxString Get(wxDialog* d, const char* id)
    {
        return XRCCTRL(*d, id, wxTextCtrl)->GetValue();
    }
    static void Click(wxDialog* d, const char* id)
    {
        wxCommandEvent click(wxEVT_BUTTON, XRCID(id));
        d->GetEventHandler()->ProcessEvent(click);
    }

    ModalHook hook;
};

TEST_F(TWFTPHostEditorTest, RequiredFieldsInOrder)
{
    TWFTPHostEditor editor(nullptr, nullptr);
    struct Step
    {
        const char* fill; // the field filled before this check
        const char* key;
    };
    const Step steps[] = {
        {nullptr, "VLD_HostLabelEmpty"},
        {"ID_LABEL", "VLD_HostAddressEmpty"},
        {"ID_HOSTADDR", "VLD_HostHttpAddressEmpty"},
        {"ID_HTTPADDR", "VLD_HostUsernameEmpty"},
    };
    for (const Step& step : steps) {
        if (step.fill)
            Set(&editor, step.fill, "x");
        hook.Answer("ID_MESSAGEBOX", wxID_OK);
        EXPECT_FALSE(editor.Validate());
        EXPECT_TRUE(hook.Shown().back().HasText(step.key)) << hook.Describe();
    }
    // The folder button checks the same and opens no picker.
    hook.Answer("ID_MESSAGEBOX", wxID_OK);
    Click(&editor, "ID_SELECTFOLDER");
    EXPECT_EQ(hook.Count("ID_FTPSELECTFOLDER"), 0);
    EXPECT_EQ(hook.Count("ID_WAITDIALOG"), 0);
    EXPECT_TRUE(hook.Shown().back().HasText("VLD_HostUsernameEmpty"));

    // Password and folder may stay empty; OK then ends the dialog.
    Set(&editor, "ID_USERNAME", "u");
    ASSERT_TRUE(editor.Validate()) << hook.Describe();
    hook.Run("ID_HOSTEDITOR", [](wxDialog* d) { Click(d, "ID_OK"); });
    EXPECT_EQ(editor.ShowModal(), wxID_OK);
    EXPECT_EQ(editor.host.label, "x");
    EXPECT_EQ(editor.host.password, "");
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

// A field that holds what its ASCII rule refuses (a folder the picker
// listed on the server, a record made elsewhere) is refused by the
// program's own box, naming the characters, with the focus on that field;
// the toolkit's "Validation conflict" box never shows, and the dialog
// stays open.
TEST_F(TWFTPHostEditorTest, TextTheRuleRefusesIsRefusedInOurOwnWords)
{
    TWFTPHost filled;
    filled.label = "Shop";
    filled.address = "ftp.shop.example";
    filled.httpAddress = "http://shop.example";
    filled.username = "sam";
    TWFTPHostEditor editor(nullptr, &filled);
    hook.Run("ID_HOSTEDITOR", [&](wxDialog* d) {
        d->Raise();
        SpinUntil([&] { return d->IsActive(); }, 2);
        for (const char* id : {"ID_FOLDER", "ID_LABEL", "ID_HOSTADDR", "ID_HTTPADDR",
                               "ID_USERNAME", "ID_PASSWORD"}) {
            SCOPED_TRACE(id);
            const wxString before = Get(d, id);
            Set(d, id, wxString::FromUTF8("books/Nouveaut\xc3\xa9s"));
            // Shown, so that the window manager takes the editor's focus
            // and gives it back.
            hook.Run("ID_MESSAGEBOX", [](wxDialog* box) {
                SpinUntil([&] { return box->IsActive(); }, 2);
                box->EndModal(wxID_OK);
            });
            const size_t shown = hook.Shown().size();
            Click(d, "ID_OK");
            SpinUntil([&] { return d->IsActive(); }, 2);
            Spin(100);
            ASSERT_EQ(hook.Shown().size(), shown + 1) << hook.Describe();
            EXPECT_EQ(hook.Shown().back().name, "ID_MESSAGEBOX") << hook.Describe();
            EXPECT_TRUE(hook.Shown().back().HasText("VLD_TextNotAscii")) << hook.Describe();
            EXPECT_TRUE(hook.Shown().back().HasText(wxString::FromUTF8("\xc3\xa9")))
                << hook.Describe();
            EXPECT_TRUE(d->IsModal());
            wxWindow* focus = wxWindow::FindFocus();
            EXPECT_TRUE(focus && focus->GetId() == XRCID(id))
                << (focus ? focus->GetName() : wxString("no focus"));
            Set(d, id, before);
        }
        Click(d, "ID_OK");
    });
    EXPECT_EQ(editor.ShowModal(), wxID_OK);
    EXPECT_EQ(editor.host.label, "Shop");
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

// A server typed with its user and password ("bob:pw@host") is refused in
// the program's words, which say where they go, before anything is sent:
// neither OK nor the folder button lets it through.
TEST_F(TWFTPHostEditorTest, AUserAndPasswordInTheServersAddressAreRefused)
{
    FTPTestServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    TWFTP::SetConnectionSettings(server.Port(), 5);
    for (const char* address : {"bob:SECRETPW9@127.0.0.1", "ftp://bob:SECRETPW9@127.0.0.1",
                                "bob@127.0.0.1", "bob:SEC RET/PW9@127.0.0.1",
                                "sip:SECRETPW9@127.0.0.1"}) {
        SCOPED_TRACE(address);
        TWFTPHost filled;
        filled.label = "Loopback";
        filled.address = address;
        filled.httpAddress = "http://127.0.0.1";
        filled.username = server.User();
        TWFTPHostEditor editor(nullptr, &filled);
        hook.Answer("ID_MESSAGEBOX", wxID_OK);
        EXPECT_FALSE(editor.Validate());
        EXPECT_TRUE(hook.Shown().back().HasText("VLD_HostAddressHoldsUser")) << hook.Describe();
        hook.Answer("ID_MESSAGEBOX", wxID_OK);
        Click(&editor, "ID_SELECTFOLDER");
        EXPECT_TRUE(hook.Shown().back().HasText("VLD_HostAddressHoldsUser")) << hook.Describe();
    }
    EXPECT_EQ(hook.Count("ID_FTPSELECTFOLDER"), 0);
    EXPECT_EQ(hook.Count("ID_WAITDIALOG"), 0);
    EXPECT_TRUE(server.Commands().empty());
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

TEST_F(TWFTPHostEditorTest, PickerChoiceFillsTheFolderAndCancelKeepsTheCallersRecord)
{
    CredentialStore::Install(CredentialStore::CreateMemoryStore());
    FTPTestServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    TWFTP::SetConnectionSettings(server.Port(), 5);
    TWFTPHost original;
    original.id = 4;
    original.label = "Loopback";
    original.address = "127.0.0.1";
    original.httpAddress = "http://127.0.0.1";
    original.username = server.User();
    original.password = server.Password();
    original.folder = "";

    TWFTPHostEditor editor(nullptr, &original);
    EXPECT_EQ(Get(&editor, "ID_LABEL"), "Loopback");
    EXPECT_EQ(Get(&editor, "ID_PASSWORD"), server.Password());
    Set(&editor, "ID_LABEL", "Typed before");
    hook.Run("ID_WAITDIALOG", [](wxDialog*) {});
    hook.Run("ID_FTPSELECTFOLDER", [](wxDialog* d) {
        Set(d, "ID_FOLDER", "books/new");
        Click(d, "ID_OK");
    });
    Click(&editor, "ID_SELECTFOLDER");
    EXPECT_EQ(Get(&editor, "ID_FOLDER"), "books/new");
    EXPECT_EQ(Get(&editor, "ID_LABEL"), "Typed before");

    hook.Run("ID_HOSTEDITOR", [](wxDialog* d) { d->EndModal(wxID_CANCEL); });
    EXPECT_EQ(editor.ShowModal(), wxID_CANCEL);
    EXPECT_EQ(original.folder, "");
    EXPECT_EQ(original.label, "Loopback");
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

// Where no store keeps passwords (no keyring can be reached, or the data
// folder's keyring-id cannot be read), the editor says under the password
// field that what is typed there lasts until the program ends; where one
// does, it says nothing.
TEST_F(TWFTPHostEditorTest, APasswordThatCannotBeSavedIsSaidToLastTheSession)
{
    const std::string idFile =
        (TWConfig::GetDocumentPath() + "/" + CredentialStore::FolderIdFileName()).utf8_string();
    wxFileName::Mkdir(TWConfig::GetDocumentPath(), 0700, wxPATH_MKDIR_FULL);
    // The note names the cause, as the start's box does.
    const struct
    {
        const char* what;
        bool noKeyring;
        std::function<bool()> damage;
        const char* told; // the note's key; null: no note
        bool locked = false;
    } rows[] = {
        {"no keyring", true, [] { return true; }, "FTP_PASSWORD_THISSESSION"},
        {"keyring-id a folder", false, [&] { return ::mkdir(idFile.c_str(), 0700) == 0; },
         "FTP_PASSWORD_THISSESSION_IDFILE"},
        {"a locked keyring", false, [] { return true; }, "FTP_PASSWORD_THISSESSION_LOCKED", true},
        {"a store that keeps passwords", false, [] { return true; }, nullptr},
    };
    // The program's own texts, as the user reads them; the other tests
    // read the keys.
    const ProgramCatalogs texts;
    ASSERT_TRUE(texts.Loaded());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CredentialStore::Install(CredentialStore::CreateMemoryStore(
            nullptr, std::make_shared<std::atomic<bool>>(row.locked)));
        std::optional<NoKeyring> none;
        if (row.noKeyring)
            none.emplace();
        ASSERT_TRUE(row.damage());
        wxLogNull quiet; // the fall-back to memory is a warning
        TWFTPHostEditor editor(nullptr, nullptr);
        auto* note = XRCCTRL(editor, "ID_PASSWORDNOTE", wxStaticText);
        ASSERT_TRUE(note);
        hook.Run("ID_HOSTEDITOR", [&](wxDialog* d) {
            Spin(200);
            EXPECT_EQ(note->IsShownOnScreen(), row.told != nullptr);
            if (row.told) {
                wxString said = note->GetLabelText();
                said.Replace("\n", " "); // broken to the window's width
                EXPECT_EQ(said, wxGetTranslation(row.told));
                EXPECT_NE(said, row.told) << "the catalog has the text";
                wxString shots; // with TW_SCREENSHOTS=<folder> the screen is saved there
                if (wxGetEnv("TW_SCREENSHOTS", &shots) && !shots.empty())
                    tw::test::RunProcess({"import", "-window", "root",
                                          (shots + "/HostEditor-" + row.told + ".png").utf8_string()});
                // All of it inside the window, under the password field.
                const wxRect inside(wxPoint(0, 0), d->GetClientSize());
                EXPECT_TRUE(inside.Contains(note->GetRect())) << note->GetRect().width;
                EXPECT_GT(note->GetPosition().y,
                          XRCCTRL(*d, "ID_PASSWORD", wxTextCtrl)->GetPosition().y);
            }
            d->EndModal(wxID_CANCEL);
        });
        EXPECT_EQ(editor.ShowModal(), wxID_CANCEL);
        std::error_code ignored;
        std::filesystem::remove_all(idFile, ignored);
    }
    CredentialStore::Install(CredentialStore::CreateMemoryStore());
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

// A locked keyring is asked to unlock itself with its own prompt while the
// program goes on (the prompt is answered here, on the thread that asked),
// and the editor's note, which said the keyring is locked, is gone once it
// is unlocked.
TEST_F(TWFTPHostEditorTest, ALockedKeyringIsAskedThroughItsOwnPrompt)
{
    wxFileName::Mkdir(TWConfig::GetDocumentPath(), 0700, wxPATH_MKDIR_FULL);
    CredentialStore::Install(nullptr); // the program's own, over the keyring
    ASSERT_TRUE(CredentialStore::Get()->KeepsPasswords()) << "no unlocked keyring in this session";
    LockedKeyring locked;
    auto noteShown = [&] {
        TWFTPHostEditor editor(nullptr, nullptr);
        auto* note = XRCCTRL(editor, "ID_PASSWORDNOTE", wxStaticText);
        bool shown = false;
        hook.Run("ID_HOSTEDITOR", [&](wxDialog* d) {
            SpinUntil([&] { return d->IsShownOnScreen(); });
            shown = note && note->IsShownOnScreen();
            d->EndModal(wxID_CANCEL);
        });
        editor.ShowModal();
        return shown;
    };
    EXPECT_EQ(CredentialStore::Get()->PasswordsKept(), CredentialStore::Keeping::Locked);
    EXPECT_TRUE(noteShown());

    // The prompt is the keyring's own window; this thread answers it.
    std::string window;
    auto prompt = [&] {
        window.clear();
        RunProcess({"xdotool", "search", "--onlyvisible", "--name", "^Unlock"}, &window, 5);
        return !window.empty();
    };
    // A prompt nobody answers does not hold the end of the program: it is
    // dismissed, and the keyring stays locked.
    CredentialStore::Get()->AskToUnlock(30000);
    ASSERT_TRUE(SpinUntil(prompt, 20)) << "no prompt of the keyring's";
    CredentialStore::Install(nullptr);
    EXPECT_TRUE(SpinUntil([&] { return !prompt(); }, 10)) << "the prompt stayed";
    EXPECT_EQ(CredentialStore::Get()->PasswordsKept(), CredentialStore::Keeping::Locked);

    CredentialStore::Get()->AskToUnlock(30000);
    ASSERT_TRUE(SpinUntil(prompt, 20)) << "no prompt of the keyring's";
    window = window.substr(0, window.find('\n'));
    RunProcess({"xdotool", "windowactivate", "--sync", window}, nullptr, 5);
    RunProcess({"xdotool", "windowfocus", "--sync", window}, nullptr, 5);
    RunProcess({"xdotool", "type", "--delay", "20", "ci-keyring"}, nullptr, 10);
    RunProcess({"xdotool", "key", "Return"}, nullptr, 5);
    EXPECT_TRUE(SpinUntil(
        [] { return CredentialStore::Get()->PasswordsKept() == CredentialStore::Keeping::Kept; },
        20));
    EXPECT_FALSE(noteShown());
    locked.Unlock();
    CredentialStore::Install(CredentialStore::CreateMemoryStore());
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

} // namespace
