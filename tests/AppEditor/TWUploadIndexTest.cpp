// tw-test: gui timeout=240
// The library-index upload dialog against a real FTP server on 127.0.0.1:
// the question before replacing a file of the same name, replacing without
// a question once uploaded, a change of host clearing the uploaded flag,
// failures, the typed host of an empty list, and the host list's upkeep.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/combobox.h>
#include <wx/display.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/translation.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CredentialStore.h"
#include "DocumentFixture.h"
#include "FTPHostPasswordRows.h"
#include "FTPWindowFixture.h"
#include "ModalHook.h"
#include "TWApp.h"
#include "TWConfig.h"
#include "TWFTP.h"
#include "TWFTPConnection.h"
#include "TWUploadIndex.h"
#include "TestSupport.h"

using namespace tw::test;

namespace {

class TWUploadIndexTest : public FTPWindowTest
{
protected:
    // Replaces the host list by the built-in host and one loopback host.
    static long AddLoopbackHost(const FTPTestServer& server, const char* label = "Loopback")
    {
        TWFTP list;
        TWFTPHost host;
        host.label = label;
        host.address = "ftp://127.0.0.1";
        host.httpAddress = "http://127.0.0.1/site";
        host.username = server.User();
        host.password = server.Password();
        host.folder = "public_html";
        const long id = list.Add(host);
        TWConfig::Get()->currentFTPHost = int(list.GetHostOrder(id));
        return id;
    }

    static void Click(wxDialog* dialog, const char* id)
    {
        wxCommandEvent click(wxEVT_BUTTON, XRCID(id));
        click.SetEventObject(dialog);
        dialog->GetEventHandler()->ProcessEvent(click);
    }

    static wxTextCtrl* Field(wxDialog* dialog, const char* id)
    {
        return XRCCTRL(*dialog, id, wxTextCtrl);
    }

    // Opens the dialog, lets drive act inside its modal loop, returns the
    // dialog's result and its indexURL.
    // A successful upload ends the dialog by itself (endsItself); other
    // drives end it as its close button would.
    int RunDialog(const std::function<void(TWUploadIndex*)>& drive, wxString* url = nullptr,
                  bool endsItself = false)
    {
        hook.Run("ID_UPLOADINDEX", [&, endsItself](wxDialog* dialog) {
            auto* upload = static_cast<TWUploadIndex*>(dialog);
            drive(upload);
            if (endsItself)
                return;
            wxTheApp->CallAfter([upload] {
                if (upload->IsModal())
                    upload->EndModal(wxID_CANCEL);
            });
        });
        TWUploadIndex dialog(nullptr, app);
        const int result = dialog.ShowModal();
        if (url)
            *url = dialog.indexURL;
        return result;
    }

    void ExpectWaitBox() { hook.Run("ID_WAITDIALOG", [](wxDialog*) {}); }

    ModalHook hook;
};

TEST_F(TWUploadIndexTest, FirstUploadAsksSecondReplacesAndAChangeOfHostClearsTheFlag)
{
    FTPTestServer server;
    ASSERT_TRUE(StartServer(server)) << server.Error();
    const std::string remote = server.Root() + "/public_html/Demo.xml";
    ASSERT_TRUE(WriteFile(remote, "old index"));
    AddLoopbackHost(server);

    // First upload: the server has the name already; No keeps it.
    ExpectWaitBox();
    hook.Answer("ID_YESNOMESSAGEBOX", wxID_NO);
    EXPECT_EQ(RunDialog([](TWUploadIndex* d) { Click(d, "ID_UPLOAD"); }), wxID_CANCEL);
    EXPECT_EQ(ReadFile(remote), "old index");
    EXPECT_FALSE(app->isUploaded);
    EXPECT_TRUE(hook.Shown().back().HasText("FTP_UPLOADLIBRARYLIST_OVERRIDE")) << hook.Describe();

    // Yes replaces it; the report shows the web address; the dialog ends
    // with wxID_OK and hands the address over.
    // The index is written in a folder of this upload alone (another
    // instance may upload an app of the same name), gone with the dialog.
    ExpectWaitBox();
    hook.Answer("ID_YESNOMESSAGEBOX", wxID_YES);
    ExpectWaitBox(); // the upload after the answer
    const std::string output = TWConfig::GetOutputTempPath().GetFullPath().utf8_string();
    std::vector<std::string> written;
    hook.Answer("ID_LIBRARYINDEXUPLOADREPORT", wxID_OK, [&](wxDialog*) {
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(output, error))
            if (entry.path().filename() == "Demo.xml")
                written.push_back(entry.path().string().substr(output.size()));
    });
    wxString url;
    EXPECT_EQ(RunDialog([](TWUploadIndex* d) { Click(d, "ID_UPLOAD"); }, &url, true), wxID_OK);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].rfind("/index-", 0), 0u) << written[0];
    EXPECT_TRUE(std::filesystem::is_empty(output));
    EXPECT_EQ(url, "http://127.0.0.1/site/Demo.xml");
    EXPECT_TRUE(app->isUploaded);
    const std::string uploaded = ReadFile(remote);
    EXPECT_NE(uploaded.find("http://127.0.0.1/site/Demo.xml"), std::string::npos) << uploaded;
    EXPECT_TRUE(hook.Shown().back().HasText("http://127.0.0.1/site/Demo.xml"));

    // Once uploaded, the next upload replaces the file without a question.
    ASSERT_TRUE(WriteFile(remote, "changed meanwhile"));
    ExpectWaitBox();
    hook.Answer("ID_LIBRARYINDEXUPLOADREPORT", wxID_OK);
    const int questions = hook.Count("ID_YESNOMESSAGEBOX");
    EXPECT_EQ(RunDialog([](TWUploadIndex* d) { Click(d, "ID_UPLOAD"); }, nullptr, true), wxID_OK);
    EXPECT_EQ(hook.Count("ID_YESNOMESSAGEBOX"), questions);
    EXPECT_NE(ReadFile(remote).find("http://127.0.0.1/site/Demo.xml"), std::string::npos);

    // Choosing another host clears the flag.
    RunDialog([](TWUploadIndex* d) {
        auto* list = XRCCTRL(*d, "ID_FTPLIST", wxComboBox);
        list->SetSelection(0);
        wxCommandEvent select(wxEVT_COMBOBOX, XRCID("ID_FTPLIST"));
        select.SetInt(0);
        d->GetEventHandler()->ProcessEvent(select);
    });
    EXPECT_FALSE(app->isUploaded);
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

// The question before replacing the index opens over the Upload dialog
// once the wait box is gone: nothing is being waited for while the user
// answers.  Yes brings the wait box back for the upload itself.
TEST_F(TWUploadIndexTest, TheQuestionBeforeReplacingOpensOnceTheWaitBoxIsGone)
{
    FTPTestServer server;
    ASSERT_TRUE(StartServer(server)) << server.Error();
    const std::string remote = server.Root() + "/public_html/Demo.xml";
    ASSERT_TRUE(WriteFile(remote, "old index"));
    AddLoopbackHost(server);
    for (const int answer : {wxID_NO, wxID_YES}) {
        SCOPED_TRACE(answer == wxID_YES ? "Yes" : "No");
        ExpectWaitBox();
        wxString parent;
        bool waitShown = true;
        wxRect question, dialog;
        int waits = 0;
        hook.Run("ID_YESNOMESSAGEBOX", [&](wxDialog* box) {
            SpinUntil([&] { return box->IsShownOnScreen(); });
            if (wxWindow* over = box->GetParent()) {
                parent = over->GetName();
                dialog = over->GetScreenRect();
            }
            // The toolkit may show a box late: what counts is that it is
            // gone while the question stands.
            const auto waitBoxes = [&] {
                std::vector<wxWindow*> found;
                for (wxWindow* window : wxTopLevelWindows)
                    if (window->GetName() == "ID_WAITDIALOG")
                        found.push_back(window);
                return found;
            };
            waits = int(waitBoxes().size());
            SpinUntil([&] {
                for (wxWindow* window : waitBoxes())
                    if (window->IsShown())
                        return false;
                return true;
            }, 3);
            waitShown = false;
            for (wxWindow* window : waitBoxes())
                waitShown = waitShown || window->IsShown();
            question = box->GetScreenRect();
            wxString shots;
            if (wxGetEnv("TW_SCREENSHOTS", &shots) && !shots.empty())
                RunProcess({"import", "-window", "root",
                            (shots + "/UploadIndex-ReplaceQuestion-" + (answer == wxID_YES ? "Yes" : "No") + ".png").ToStdString()});
            box->EndModal(answer);
        });
        if (answer == wxID_YES) {
            ExpectWaitBox();
            hook.Answer("ID_LIBRARYINDEXUPLOADREPORT", wxID_OK);
        }
        RunDialog([](TWUploadIndex* d) { Click(d, "ID_UPLOAD"); }, nullptr, answer == wxID_YES);
        EXPECT_EQ(parent, "ID_UPLOADINDEX");
        EXPECT_EQ(waits, 1) << "the Upload dialog's one wait box";
        EXPECT_FALSE(waitShown) << "the wait box stayed up behind the question";
        EXPECT_TRUE(dialog.Contains(question.GetPosition() + question.GetSize() / 2))
            << "the question is not over the Upload dialog";
        EXPECT_EQ(app->isUploaded, answer == wxID_YES);
        EXPECT_EQ(ReadFile(remote) == "old index", answer == wxID_NO);
    }
    EXPECT_EQ(hook.Count("ID_WAITDIALOG"), 3) << hook.Describe();
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

// A folder that holds more names than a listing may bring: the first
// upload's listing and Browse each refuse it in a box that says so, not in
// the box that sends the user to the host's settings.
TEST_F(TWUploadIndexTest, AFolderOfTooManyNamesIsRefusedAsSuchByUploadAndBrowse)
{
    FTPTestServer server;
    ASSERT_TRUE(StartServer(server)) << server.Error();
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(WriteFile(server.Root() + "/public_html/name-" + std::to_string(i) + ".xml", "x"));
    AddLoopbackHost(server);
    const size_t limit = TWFTPConnection::ListingLimit();
    TWFTPConnection::SetListingLimit(500);
    for (const char* button : {"ID_UPLOAD", "ID_SELECT_FOLDER"}) {
        SCOPED_TRACE(button);
        ExpectWaitBox();
        hook.Answer("ID_MESSAGEBOX", wxID_OK);
        RunDialog([&](TWUploadIndex* d) { Click(d, button); });
        EXPECT_TRUE(hook.Shown().back().HasText("FTP_TOOMANYNAMES")) << hook.Describe();
        for (const char* general : {"FTP_UPLOADLIBRARYLIST_FAILED", "FTP_GETDIRFAILED"})
            EXPECT_FALSE(hook.Shown().back().HasText(general)) << hook.Describe();
    }
    TWFTPConnection::SetListingLimit(limit);
    EXPECT_FALSE(app->isUploaded);
    EXPECT_FALSE(FileExists(server.Root() + "/public_html/Demo.xml"));
    EXPECT_EQ(hook.Count("ID_FTPSELECTFOLDER"), 0) << hook.Describe();
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

TEST_F(TWUploadIndexTest, TheReportSaysSoWhenTheServerWouldNotRenameTheIndexIntoPlace)
{
    for (const char* mode : {"normal", "refuse-rename"}) {
        SCOPED_TRACE(mode);
        ResetDocuments();
        app = MakeListedApp("Demo");
        FTPTestServer server(mode);
        ASSERT_TRUE(StartServer(server)) << server.Error();
        const std::string remote = server.Root() + "/public_html/Demo.xml";
        ASSERT_TRUE(WriteFile(remote, "old index"));
        AddLoopbackHost(server);
        ExpectWaitBox();
        hook.Answer("ID_YESNOMESSAGEBOX", wxID_YES);
        ExpectWaitBox(); // the upload after the answer
        bool noteShown = true;
        hook.Answer("ID_LIBRARYINDEXUPLOADREPORT", wxID_OK, [&](wxDialog* report) {
            noteShown = XRCCTRL(*report, "ID_NOTE", wxStaticText)->IsShown();
        });
        EXPECT_EQ(RunDialog([](TWUploadIndex* d) { Click(d, "ID_UPLOAD"); }, nullptr, true), wxID_OK);
        EXPECT_NE(ReadFile(remote).find("http://127.0.0.1/site/Demo.xml"), std::string::npos);
        const bool direct = std::string(mode) == "refuse-rename";
        EXPECT_EQ(noteShown, direct);
        EXPECT_EQ(hook.Shown().back().HasText("FTP_UPLOAD_STOREDDIRECTLY"), direct) << hook.Describe();
    }
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

// An address too long for one line is broken over lines, as the other
// reports break theirs: the whole of it shows, down to the file's name.
TEST_F(TWUploadIndexTest, TheReportShowsTheWholeAddressBrokenOverLines)
{
    FTPTestServer server;
    ASSERT_TRUE(StartServer(server)) << server.Error();
    const long id = AddLoopbackHost(server);
    {
        TWFTP list;
        TWFTPHost host;
        ASSERT_TRUE(list.GetHost(id, host));
        host.httpAddress = "http://127.0.0.1:8000/a-rather-long-folder-name-for-checking";
        list.Update(id, host);
    }
    const wxString url =
        "http://127.0.0.1:8000/a-rather-long-folder-name-for-checking/Demo.xml";
    ExpectWaitBox();
    wxString shown;
    hook.Run("ID_LIBRARYINDEXUPLOADREPORT", [&](wxDialog* report) {
        SpinUntil([&] { return report->IsShownOnScreen(); });
        Spin(100);
        auto* text = XRCCTRL(*report, "ID_URL", wxStaticText);
        ASSERT_NE(text, nullptr);
        shown = text->GetLabelText();
        wxString shots;
        if (wxGetEnv("TW_SCREENSHOTS", &shots) && !shots.empty())
            RunProcess({"import", "-window", "root",
                        (shots + "/UploadReport-LongAddress.png").ToStdString()});
        EXPECT_GE(text->GetSize().x, text->GetBestSize().x) << shown;
        EXPECT_GE(text->GetSize().y, text->GetBestSize().y) << shown;
        EXPECT_TRUE(report->GetClientRect().Contains(text->GetRect())) << shown;
        EXPECT_TRUE(wxDisplay(report).GetClientArea().Contains(report->GetScreenRect()));
        report->EndModal(wxID_OK);
    });
    wxString handed;
    EXPECT_EQ(RunDialog([](TWUploadIndex* d) { Click(d, "ID_UPLOAD"); }, &handed, true), wxID_OK);
    EXPECT_EQ(handed, url);
    EXPECT_TRUE(shown.Contains("\n")) << shown;
    EXPECT_TRUE(ContainsWrapped(shown, url)) << shown;
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

TEST_F(TWUploadIndexTest, NameThatIsNotUTF8BesideTheIndexStillGetsTheQuestion)
{
    // A Latin-1 name in the folder must not hide the index's own name from
    // the check before replacing it.
    FTPTestServer server("raw-names");
    ASSERT_TRUE(StartServer(server)) << server.Error();
    const std::string remote = server.Root() + "/public_html/Demo.xml";
    for (const char* name : {"/public_html/caf\xe9.xml", "/public_html/Demo.xml",
                             "/public_html/other.xml"})
        ASSERT_TRUE(WriteFile(server.Root() + name, "old index"));
    AddLoopbackHost(server);
    ExpectWaitBox();
    hook.Answer("ID_YESNOMESSAGEBOX", wxID_NO);
    EXPECT_EQ(RunDialog([](TWUploadIndex* d) { Click(d, "ID_UPLOAD"); }), wxID_CANCEL);
    ASSERT_EQ(hook.Count("ID_YESNOMESSAGEBOX"), 1) << hook.Describe();
    EXPECT_TRUE(hook.Shown().back().HasText("FTP_UPLOADLIBRARYLIST_OVERRIDE")) << hook.Describe();
    EXPECT_EQ(ReadFile(remote), "old index");
    EXPECT_FALSE(app->isUploaded);
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

TEST_F(TWUploadIndexTest, FolderButtonOpensNoPickerWhenTheFolderCannotBeListed)
{
    FTPTestServer server;
    ASSERT_TRUE(StartServer(server)) << server.Error();
    AddLoopbackHost(server);
    const std::pair<const char*, const char*> cases[] = {
        {"no/such/folder", nullptr}, // the folder cannot be entered
        {"public_html", "not-it"},   // the log-in is refused
    };
    for (const auto& [folder, password] : cases) {
        SCOPED_TRACE(folder);
        ExpectWaitBox();
        hook.Answer("ID_MESSAGEBOX", wxID_OK);
        const std::string typed = folder;
        const std::string secret = password ? password : server.Password();
        wxString after;
        RunDialog([&](TWUploadIndex* d) {
            Field(d, "ID_FOLDER")->ChangeValue(typed);
            Field(d, "ID_PASSWORD")->ChangeValue(secret);
            Click(d, "ID_SELECT_FOLDER");
            after = Field(d, "ID_FOLDER")->GetValue();
        });
        EXPECT_TRUE(hook.Shown().back().HasText("FTP_GETDIRFAILED")) << hook.Describe();
        EXPECT_EQ(after, typed);
    }
    EXPECT_EQ(hook.Count("ID_FTPSELECTFOLDER"), 0) << hook.Describe();
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

TEST_F(TWUploadIndexTest, FailuresLeaveTheAppNotUploaded)
{
    struct Case
    {
        const char* mode;
        const char* folder;
        const char* password; // null: the right one
        const char* said;     // the server's reply under the message
        const char* key = "FTP_UPLOADLIBRARYLIST_FAILED";
        const char* left = nullptr; // the temporary file named as left behind
        bool oldIndex = false;      // an index of the app's name is on the server
    };
    const Case cases[] = {
        {"fail-after-store", "public_html", nullptr, "451 Local error in processing."},
        {"refuse-store", "public_html", nullptr, "550 Not allowed here."},
        {"normal", "no/such/folder", nullptr, "550 No such file or directory."},
        {"normal", "public_html", "not-it", "530 Authentication failed."},
        // Gone before its reply: nobody knows whether it kept the index, and
        // nobody could take the temporary file away; readers of the index's
        // name meet what was there before: nothing, or the old index.
        {"die-after-store", "public_html", nullptr, "FTP server ended the connection without a reply",
         "FTP_UPLOAD_UNCONFIRMED_NONEBEFORE", "FTP_UPLOAD_LEFTBEHIND\nDemo.xml.upload-"},
        {"die-after-store", "public_html", nullptr, "FTP server ended the connection without a reply",
         "FTP_UPLOAD_UNCONFIRMED_OLDKEPT", "FTP_UPLOAD_LEFTBEHIND\nDemo.xml.upload-", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.folder);
        ResetDocuments();
        app = MakeListedApp("Demo");
        FTPTestServer server(c.mode);
        ASSERT_TRUE(StartServer(server)) << server.Error();
        AddLoopbackHost(server);
        ExpectWaitBox();
        if (c.oldIndex) {
            ASSERT_TRUE(WriteFile(server.Root() + "/public_html/Demo.xml", "old index"));
            hook.Answer("ID_YESNOMESSAGEBOX", wxID_YES); // replace it
            ExpectWaitBox(); // the upload after the answer
        }
        hook.Answer("ID_MESSAGEBOX", wxID_OK);
        const std::string folder = c.folder;
        const std::string password = c.password ? c.password : server.Password();
        EXPECT_EQ(RunDialog([&](TWUploadIndex* d) {
                      Field(d, "ID_FOLDER")->ChangeValue(folder);
                      Field(d, "ID_PASSWORD")->ChangeValue(password);
                      Click(d, "ID_UPLOAD");
                  }),
                  wxID_CANCEL);
        EXPECT_FALSE(app->isUploaded);
        EXPECT_TRUE(hook.Shown().back().HasText(c.key)) << hook.Describe();
        for (const char* other : {"FTP_UPLOAD_UNCONFIRMED_OLDKEPT", "FTP_UPLOAD_UNCONFIRMED_NONEBEFORE",
                                  "FTP_UPLOAD_UNCONFIRMED_UNKNOWN"})
            if (std::string(other) != c.key)
                EXPECT_FALSE(hook.Shown().back().HasText(other)) << hook.Describe();
        EXPECT_TRUE(hook.Shown().back().HasText(c.said)) << hook.Describe();
        EXPECT_EQ(hook.Shown().back().HasText("FTP_UPLOAD_LEFTBEHIND"), c.left != nullptr) << hook.Describe();
        if (c.left)
            EXPECT_TRUE(hook.Shown().back().HasText(c.left)) << hook.Describe();
    }
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

// Where no store keeps passwords, the dialog says under its password field
// that a password typed there lasts until the program ends, and why (as the
// start's box does); where one does, it says nothing.
TEST_F(TWUploadIndexTest, APasswordThatCannotBeSavedIsSaidToLastTheSession)
{
    const std::string idFile =
        (TWConfig::GetDocumentPath() + "/" + CredentialStore::FolderIdFileName()).utf8_string();
    const struct
    {
        const char* what;
        bool noKeyring;
        bool locked;
        bool idFileDamaged;
        const char* told; // the note's key; null: no note
    } rows[] = {
        {"no keyring", true, false, false, "FTP_PASSWORD_THISSESSION"},
        {"a locked keyring", false, true, false, "FTP_PASSWORD_THISSESSION_LOCKED"},
        {"keyring-id a folder", false, false, true, "FTP_PASSWORD_THISSESSION_IDFILE"},
        {"a store that keeps passwords", false, false, false, nullptr},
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
        std::error_code ignored;
        std::filesystem::remove_all(idFile, ignored);
        if (row.idFileDamaged)
            ASSERT_TRUE(std::filesystem::create_directories(idFile));
        wxLogNull quiet; // the fall-back to memory is a warning
        RunDialog([&](TWUploadIndex* d) {
            auto* note = XRCCTRL(*d, "ID_PASSWORDNOTE", wxStaticText);
            ASSERT_TRUE(note);
            EXPECT_EQ(note->IsShownOnScreen(), row.told != nullptr);
            if (!row.told)
                return;
            wxString said = note->GetLabelText();
            said.Replace("\n", " "); // broken to the window's width
            EXPECT_EQ(said, wxGetTranslation(row.told));
            EXPECT_NE(said, row.told) << "the catalog has the text";
            wxString shots; // with TW_SCREENSHOTS=<folder> the screen is saved there
            if (wxGetEnv("TW_SCREENSHOTS", &shots) && !shots.empty()) {
                Spin(500); // drawn, for the picture only
                RunProcess({"import", "-window", "root",
                            (shots + "/UploadIndex-" + row.told + ".png").utf8_string()});
            }
            const wxRect inside(wxPoint(0, 0), d->GetClientSize());
            EXPECT_TRUE(inside.Contains(note->GetRect())) << note->GetRect().width;
            EXPECT_GT(note->GetPosition().y, Field(d, "ID_PASSWORD")->GetPosition().y);
        });
        std::filesystem::remove_all(idFile, ignored);
    }
    CredentialStore::Install(CredentialStore::CreateMemoryStore());
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

TEST_F(TWUploadIndexTest, EmptyFieldsAreRefusedBeforeAnythingIsSent)
{
    FTPTestServer server;
    ASSERT_TRUE(StartServer(server)) << server.Error();
    AddLoopbackHost(server);
    const std::pair<const char*, const char*> cases[] = {
        {"ID_HOSTADDR", "VLD_HostAddressEmpty"},
        {"ID_HTTPADDR", "VLD_HostHttpAddressEmpty"},
        {"ID_USERNAME", "VLD_HostUsernameEmpty"},
    };
    for (const auto& [field, key] : cases) {
        hook.Answer("ID_MESSAGEBOX", wxID_OK);
        const std::string id = field;
        RunDialog([&](TWUploadIndex* d) {
            Field(d, id.c_str())->ChangeValue("");
            Click(d, "ID_UPLOAD");
        });
        EXPECT_TRUE(hook.Shown().back().HasText(key)) << hook.Describe();
    }
    EXPECT_TRUE(server.Commands().empty());
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

// A folder that breaks the host editor's rule and reached the field without
// being typed (a host stored so by an older version): Upload and the folder
// button refuse it in the program's words, with nothing sent.
TEST_F(TWUploadIndexTest, AFolderOutsideTheRuleIsRefusedBeforeAnythingIsSent)
{
    FTPTestServer server;
    ASSERT_TRUE(StartServer(server)) << server.Error();
    AddLoopbackHost(server);
    for (const char* button : {"ID_UPLOAD", "ID_SELECT_FOLDER"}) {
        SCOPED_TRACE(button);
        hook.Answer("ID_MESSAGEBOX", wxID_OK);
        RunDialog([&](TWUploadIndex* d) {
            Field(d, "ID_FOLDER")->ChangeValue(wxString::FromUTF8("Covers/\xc3\x9c" "bersicht"));
            Click(d, button);
        });
        EXPECT_TRUE(hook.Shown().back().HasText("VLD_TextNotAscii")) << hook.Describe();
    }
    EXPECT_FALSE(app->isUploaded);
    EXPECT_TRUE(server.Commands().empty());
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

// The server's address typed with the user and password: Upload and the
// folder button refuse it, saying where they go, before anything is sent;
// closing the dialog keeps it as the remembered host with the user in its
// field and the password in the store, never in config.xml or ftp.cfg.
TEST_F(TWUploadIndexTest, AUserAndPasswordInTheServersAddressAreNeverKeptInIt)
{
    FTPTestServer server;
    ASSERT_TRUE(StartServer(server)) << server.Error();
    for (bool listed : {false, true}) {
        SCOPED_TRACE(listed ? "a listed host" : "an empty list");
        long id = -1;
        if (listed)
            id = AddLoopbackHost(server);
        else
            ASSERT_TRUE(WriteFile(TWConfig::GetFTPHostFile().GetFullPath().utf8_string(),
                                  "\x01" "damaged"));
        const std::string user = server.User();
        RunDialog([&](TWUploadIndex* d) {
            Field(d, "ID_HOSTADDR")->ChangeValue(wxString::FromUTF8(user + ":SECRETPW9@127.0.0.1"));
            Field(d, "ID_HTTPADDR")->ChangeValue("http://127.0.0.1/");
            Field(d, "ID_USERNAME")->ChangeValue(wxString::FromUTF8(user));
            Field(d, "ID_PASSWORD")->ChangeValue("");
            for (const char* button : {"ID_UPLOAD", "ID_SELECT_FOLDER"}) {
                hook.Answer("ID_MESSAGEBOX", wxID_OK);
                Click(d, button);
                EXPECT_TRUE(hook.Shown().back().HasText("VLD_HostAddressHoldsUser"))
                    << button << hook.Describe();
            }
            d->Close();
        });
        EXPECT_TRUE(server.Commands().empty());
        const std::string config = ReadFile(TWConfig::GetConfigFile().GetFullPath().utf8_string());
        EXPECT_EQ(config.find("SECRETPW9"), std::string::npos) << config;
        TWFTP list;
        if (listed) {
            TWFTPHost kept;
            ASSERT_TRUE(list.GetHost(id, kept));
            EXPECT_EQ(kept.address, "127.0.0.1");
            EXPECT_EQ(kept.username, user);
            EXPECT_EQ(kept.password, "SECRETPW9");
        } else {
            const TWFTPHost& remembered = TWConfig::Get()->defaultHost;
            EXPECT_EQ(remembered.address, "127.0.0.1");
            EXPECT_EQ(remembered.username, user);
            EXPECT_EQ(remembered.password, "SECRETPW9");
            EXPECT_NE(config.find("address=\"127.0.0.1\""), std::string::npos) << config;
        }
    }
    EXPECT_EQ(hook.Count("ID_FTPSELECTFOLDER"), 0) << hook.Describe();
    EXPECT_EQ(hook.Count("ID_WAITDIALOG"), 0) << hook.Describe();
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

TEST_F(TWUploadIndexTest, TypedHostOfAnEmptyListIsUsedAndRemembered)
{
    FTPTestServer server;
    ASSERT_TRUE(StartServer(server)) << server.Error();
    // The list is empty only when ftp.cfg cannot be read (an empty list
    // reads back as the built-in host).
    ASSERT_TRUE(WriteFile(TWConfig::GetFTPHostFile().GetFullPath().utf8_string(), "\x01" "damaged"));
    const std::string user = server.User(), password = server.Password();
    ExpectWaitBox();
    hook.Answer("ID_LIBRARYINDEXUPLOADREPORT", wxID_OK);
    wxString url;
    EXPECT_EQ(RunDialog(
                  [&](TWUploadIndex* d) {
                      EXPECT_FALSE(XRCCTRL(*d, "ID_EDIT", wxWindow)->IsThisEnabled() &&
                                   XRCCTRL(*d, "ID_FTPLIST", wxComboBox)->GetCount() > 0);
                      Field(d, "ID_HOSTADDR")->ChangeValue("127.0.0.1");
                      Field(d, "ID_HTTPADDR")->ChangeValue("http://127.0.0.1/");
                      Field(d, "ID_USERNAME")->ChangeValue(user);
                      Field(d, "ID_PASSWORD")->ChangeValue(password);
                      Field(d, "ID_FOLDER")->ChangeValue("/public_html");
                      Click(d, "ID_UPLOAD");
                  },
                  &url, true),
              wxID_OK);
    EXPECT_EQ(url, "http://127.0.0.1/Demo.xml");
    EXPECT_TRUE(FileExists(server.Root() + "/public_html/Demo.xml"));
    const TWFTPHost& remembered = TWConfig::Get()->defaultHost;
    EXPECT_EQ(remembered.id, -1);
    EXPECT_EQ(remembered.address, "127.0.0.1");
    EXPECT_EQ(remembered.folder, "public_html") << "the leading '/' is dropped";
    EXPECT_EQ(TWConfig::Get()->currentFTPHost, -1);
    // The password is in the store, not in config.xml.
    EXPECT_EQ(ReadFile(TWConfig::GetConfigFile().GetFullPath().utf8_string()).find(password),
              std::string::npos);

    RunDialog([&](TWUploadIndex* d) {
        EXPECT_EQ(Field(d, "ID_HOSTADDR")->GetValue(), "127.0.0.1");
        EXPECT_EQ(Field(d, "ID_FOLDER")->GetValue(), "public_html");
    });
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

TEST_F(TWUploadIndexTest, RemovingSelectsTheHostBeforeAndEmptiesTheRemembered)
{
    FTPTestServer server;
    ASSERT_TRUE(StartServer(server)) << server.Error();
    AddLoopbackHost(server, "First");
    AddLoopbackHost(server, "Second"); // selected: position 2
    app->SetUploaded(true);
    RunDialog([](TWUploadIndex* d) {
        auto* list = XRCCTRL(*d, "ID_FTPLIST", wxComboBox);
        ASSERT_EQ(list->GetCount(), 3u);
        EXPECT_EQ(list->GetSelection(), 2);
        Click(d, "ID_REMOVE");
        EXPECT_EQ(list->GetCount(), 2u);
        EXPECT_EQ(list->GetStringSelection(), "First");
        Click(d, "ID_REMOVE");
        Click(d, "ID_REMOVE");
        EXPECT_EQ(list->GetCount(), 0u);
        EXPECT_EQ(Field(d, "ID_HOSTADDR")->GetValue(), "");
    });
    EXPECT_FALSE(app->isUploaded);
    EXPECT_EQ(TWConfig::Get()->defaultHost.address, "");
    TWFTP reloaded;
    ASSERT_EQ(reloaded.hosts.size(), 1u) << "an emptied file reads back as the built-in host";
    EXPECT_EQ(reloaded.hosts[0].label, "For testing");
}

TEST_F(TWUploadIndexTest, ALongHostNameKeepsTheDialogsWidthAndIsShortenedInTheList)
{
    FTPTestServer server;
    ASSERT_TRUE(StartServer(server)) << server.Error();
    // The width with a short name, as it opens on screen.
    const auto measure = [&](const wxString& label, wxString* shown, wxString* tip) {
        ResetDocuments();
        app = MakeListedApp("Demo");
        AddLoopbackHost(server, label.utf8_str());
        int width = 0;
        RunDialog([&](TWUploadIndex* d) {
            EXPECT_TRUE(SpinUntil([&] { return d->IsShownOnScreen(); }));
            Spin(100);
            width = d->GetClientSize().x;
            auto* list = XRCCTRL(*d, "ID_FTPLIST", wxComboBox);
            // With TW_SCREENSHOTS=<folder> the screen is saved there.
            wxString shots;
            if (wxGetEnv("TW_SCREENSHOTS", &shots) && !shots.empty())
                RunProcess({"import", "-window", "root",
                            (shots + "/UploadIndex-" + (label.length() > 20 ? "LongHost" : "Host") + ".png").ToStdString()});
            if (shown)
                *shown = list->GetValue();
            if (tip)
                *tip = list->GetToolTipText();
            // The host is still the one chosen: its fields are shown.
            EXPECT_EQ(Field(d, "ID_USERNAME")->GetValue(), wxString::FromUTF8(server.User()));
            const wxRect screen = wxDisplay(d).GetClientArea();
            EXPECT_TRUE(screen.Contains(d->GetScreenRect()));
            EXPECT_TRUE(d->GetScreenRect().Contains(list->GetScreenRect()));
            // The list has the dialog's width, as the fields under it have.
            EXPECT_GE(list->GetSize().x, Field(d, "ID_HOSTADDR")->GetSize().x);
        });
        return width;
    };
    // A window manager frames the first window of a program a pixel or two
    // differently from the next: the width to keep is the second's.
    measure("Loopback", nullptr, nullptr);
    const int usual = measure("Loopback", nullptr, nullptr);
    ASSERT_GT(usual, 0);
    wxString longName;
    for (int i = 0; longName.length() < 200; ++i)
        longName << "Host " << i << " of the company's long-named web space ";
    longName.Truncate(200);
    wxString shown, tip;
    EXPECT_EQ(measure(longName, &shown, &tip), usual);
    // The toolkit's ellipsis is three dots.
    ASSERT_TRUE(shown.EndsWith("...")) << shown;
    EXPECT_TRUE(longName.StartsWith(shown.Left(shown.length() - 3))) << shown;
    EXPECT_EQ(tip, longName) << "the whole name in the tool tip";
    // A name of a usual length is shown whole, "&" as it is.
    const wxString usualName = "Tom & Jerry && Co";
    EXPECT_EQ(measure(usualName, &shown, nullptr), usual);
    EXPECT_EQ(shown, usualName);

    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

// A name is shortened to the room the list has as it is shown, measured as
// the list shows it ("&" and "<" are plain characters there): once the
// window is wider, the whole name is shown.
TEST_F(TWUploadIndexTest, AHostNameIsShortenedOnlyToTheRoomTheListHas)
{
    FTPTestServer server;
    ASSERT_TRUE(StartServer(server)) << server.Error();
    const wxString label = wxString::FromUTF8("Local Test & <Lab> \"1\"");
    AddLoopbackHost(server, label.utf8_str());
    wxString narrow, wide;
    RunDialog([&](TWUploadIndex* d) {
        ASSERT_TRUE(SpinUntil([&] { return d->IsShownOnScreen(); }));
        auto* list = XRCCTRL(*d, "ID_FTPLIST", wxComboBox);
        narrow = list->GetValue();
        d->SetSize(d->GetSize().x + d->FromDIP(300), -1);
        SpinUntil([&] { return list->GetValue() == label; }, 5);
        wide = list->GetValue();
        EXPECT_EQ(list->GetSelection(), TWConfig::Get()->currentFTPHost) << "the host chosen stays";
        EXPECT_EQ(Field(d, "ID_USERNAME")->GetValue(), wxString::FromUTF8(server.User()));
    });
    EXPECT_TRUE(narrow == label || narrow.EndsWith("...")) << narrow;
    EXPECT_EQ(wide, label);
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

} // namespace
