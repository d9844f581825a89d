// tw-test: gui timeout=240
// The library-index dialog: the address check and its question for a
// published app, saving the index to a file, and, end to end from the
// publication page, uploading it to a loopback FTP server and confirming
// the uploaded address.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/combobox.h>
#include <wx/display.h>
#include <wx/filename.h>
#include <wx/stattext.h>
#include <wx/frame.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include "FTPWindowFixture.h"
#include "ModalHook.h"
#include "TWApp.h"
#include "TWAppManager.h"
#include "TWAppPublicationView.h"
#include "TWConfig.h"
#include "TWFTP.h"
#include "TWManageIndex.h"
#include "TestSupport.h"

using namespace tw::test;

namespace {

class TWManageIndexTest : public FTPWindowTest
{
protected:
    void TearDown() override
    {
        TWManageIndex::SetSaveChooser({});
        FTPWindowTest::TearDown();
    }

    static void Click(wxWindow* window, const char* id)
    {
        wxCommandEvent click(wxEVT_BUTTON, XRCID(id));
        click.SetEventObject(window->FindWindow(XRCID(id)));
        window->GetEventHandler()->ProcessEvent(click);
    }
    static wxTextCtrl* URLField(wxWindow* dialog)
    {
        return XRCCTRL(*dialog, "ID_SERVERURL", wxTextCtrl);
    }
    // The ServerURL attribute of the saved app list.
    static std::string SavedServerURL()
    {
        const std::string list =
            ReadFile(TWAppManager::Get()->GetAppListFile().utf8_string());
        const size_t at = list.find("ServerURL=\"");
        if (at == std::string::npos)
            return "(missing)";
        const size_t begin = at + 11;
        return list.substr(begin, list.find('"', begin) - begin);
    }

    ModalHook hook;
};

TEST_F(TWManageIndexTest, AddressCheckAndTheQuestionForAPublishedApp)
{
    struct Case
    {
        const char* url;
        const char* message; // nullptr: accepted
    };
    const Case cases[] = {
        {"https://server/a.xml", "VLD_GenerateServerURL_RequestServerURL"},
        {" http://server/a.xml", "VLD_GenerateServerURL_RequestServerURL"},
        {"http://server/abcd", "VLD_GenerateServerURL_ServerURLIsBad"},
        {"http://server/a.xml.xml", "VLD_GenerateServerURL_ServerURLIsBad"},
        {"http://server/a.xml/", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        TWManageIndex dialog(nullptr, app);
        URLField(&dialog)->ChangeValue(c.url);
        if (c.message)
            hook.Answer("ID_MESSAGEBOX", wxID_OK);
        EXPECT_EQ(dialog.Validate(), c.message == nullptr);
        if (c.message)
            EXPECT_TRUE(hook.Shown().back().HasText(c.message)) << hook.Describe();
        else
            EXPECT_EQ(app->serverURL, c.url) << "never published: stored without a question";
    }

    // A published app asks before its address changes; No keeps it.
    app->serverURL = "http://server/old.xml";
    app->isPublished = true;
    {
        TWManageIndex dialog(nullptr, app);
        EXPECT_TRUE(dialog.Validate()) << "the unchanged address asks nothing";
        URLField(&dialog)->ChangeValue("");
        hook.Answer("ID_YESNOMESSAGEBOX", wxID_NO);
        EXPECT_FALSE(dialog.Validate());
        EXPECT_EQ(app->serverURL, "http://server/old.xml");
        hook.Answer("ID_YESNOMESSAGEBOX", wxID_YES);
        hook.Run("ID_MANAGEINDEX", [](wxDialog* d) { Click(d, "ID_OK"); });
        EXPECT_EQ(dialog.ShowModal(), wxID_OK);
        EXPECT_EQ(app->serverURL, "");
        EXPECT_EQ(SavedServerURL(), "") << "OK saves the app list";
    }
    EXPECT_EQ(hook.Count("ID_YESNOMESSAGEBOX"), 2);

    // The question says what the installed apps read: the earlier address,
    // or none (read as the user reads it).
    const ProgramCatalogs catalogs;
    ASSERT_TRUE(catalogs.Loaded());
    struct Change
    {
        const char* published;
        const char* typed;
        const char* says;
        const char* saysNot;
    };
    const Change changes[] = {
        {"", "http://server/new.xml", "without an index address", "another"},
        {"http://server/old.xml", "http://server/new.xml", "http://server/old.xml", "without"},
        {"http://server/old.xml", "", "http://server/old.xml", "without"},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.published);
        app->serverURL = change.published;
        TWManageIndex dialog(nullptr, app);
        URLField(&dialog)->ChangeValue(change.typed);
        hook.Answer("ID_YESNOMESSAGEBOX", wxID_NO);
        EXPECT_FALSE(dialog.Validate());
        ASSERT_EQ(hook.Shown().back().name, "ID_YESNOMESSAGEBOX");
        wxString shown;
        for (const wxString& text : hook.Shown().back().texts)
            shown << text << "\n";
        EXPECT_TRUE(ContainsWrapped(shown, change.says)) << shown;
        EXPECT_FALSE(shown.Contains(change.saysNot)) << shown;
        EXPECT_FALSE(shown.Contains("VLD_")) << shown;
    }
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

TEST_F(TWManageIndexTest, SavingTheIndexToAFile)
{
    // A folder far wider than the report: its path is shown whole, broken
    // over lines, within the screen.
    std::string dir = MakeTempDir("index");
    for (int i = 0; i < 4; ++i)
        dir += "/a-folder-of-library-indexes-with-a-long-name-" + std::to_string(i);
    ASSERT_TRUE(wxFileName::Mkdir(wxString::FromUTF8(dir), 0700, wxPATH_MKDIR_FULL));
    const wxString saved = wxString::FromUTF8(dir + "/library.xml");
    wxString proposed = "(none)";
    TWManageIndex::SetSaveChooser([&](const wxString& name) {
        proposed = name;
        return saved;
    });
    TWManageIndex dialog(nullptr, app);
    URLField(&dialog)->ChangeValue("http://server/books/lib.xml");
    wxString shown;
    hook.Run("ID_SERVERLISTGENERATEREPORT", [&](wxDialog* report) {
        SpinUntil([&] { return report->IsShownOnScreen(); });
        Spin(100);
        auto* info = XRCCTRL(*report, "ID_INFO", wxStaticText);
        ASSERT_NE(info, nullptr);
        shown = info->GetLabelText();
        EXPECT_GE(info->GetSize().x, info->GetBestSize().x) << shown;
        EXPECT_GE(info->GetSize().y, info->GetBestSize().y) << shown;
        EXPECT_TRUE(report->GetClientRect().Contains(info->GetRect())) << shown;
        EXPECT_TRUE(wxDisplay(report).GetClientArea().Contains(report->GetScreenRect()));
        report->EndModal(wxID_OK);
    });
    Click(&dialog, "ID_GENERATE");
    EXPECT_EQ(proposed, "lib.xml");
    const std::string index = ReadFile(dir + "/library.xml");
    EXPECT_NE(index.find("http://server/books/lib.xml"), std::string::npos) << index;
    EXPECT_TRUE(shown.Contains("\n")) << shown;
    EXPECT_TRUE(ContainsWrapped(shown, saved)) << shown;

    // An empty address proposes the last accepted file name.
    URLField(&dialog)->ChangeValue("");
    TWManageIndex::SetSaveChooser([&](const wxString& name) {
        proposed = name;
        return wxString(); // cancelled
    });
    Click(&dialog, "ID_GENERATE");
    EXPECT_EQ(proposed, "lib.xml");
    EXPECT_EQ(hook.Count("ID_SERVERLISTGENERATEREPORT"), 1);

    // A file that cannot be written is reported.
    TWManageIndex::SetSaveChooser(
        [&](const wxString&) { return wxString::FromUTF8(dir + "/no/such/folder/x.xml"); });
    hook.Answer("ID_MESSAGEBOX", wxID_OK);
    Click(&dialog, "ID_GENERATE");
    EXPECT_TRUE(hook.Shown().back().HasText("VLD_GenerateServerURL_Failed")) << hook.Describe();
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

// From the publication page: the index dialog, the upload dialog, the
// loopback server, and back to the confirmed address.
TEST_F(TWManageIndexTest, UploadFromThePublicationPageEndToEnd)
{
    FTPTestServer server;
    ASSERT_TRUE(StartServer(server)) << server.Error();
    const std::string remote = server.Root() + "/public_html/Demo.xml";
    ASSERT_TRUE(WriteFile(remote, "someone else's index"));
    {
        TWFTP list;
        TWFTPHost host;
        host.label = "Loopback";
        host.address = "127.0.0.1";
        host.httpAddress = "http://127.0.0.1/~demo";
        host.username = server.User();
        host.password = server.Password();
        host.folder = "public_html";
        TWConfig::Get()->currentFTPHost = int(list.GetHostOrder(list.Add(host)));
    }
    const wxString expected = "http://127.0.0.1/~demo/Demo.xml";

    wxFrame frame(nullptr, wxID_ANY, "host");
    TWAppPublicationView view(&frame, app);
    const auto upload = [](wxDialog* d) { Click(d, "ID_UPLOAD"); };
    const auto wait = [](wxDialog*) {};

    // 1. First upload of an existing name asks; No leaves the remote file.
    hook.Run("ID_MANAGEINDEX", [&](wxDialog* index) {
        hook.Run("ID_UPLOADINDEX", [&](wxDialog* d) {
            hook.Run("ID_WAITDIALOG", wait);
            hook.Answer("ID_YESNOMESSAGEBOX", wxID_NO);
            upload(d);
            d->EndModal(wxID_CANCEL);
        });
        Click(index, "ID_UPLOAD");
        EXPECT_EQ(URLField(index)->GetValue(), "") << "no upload, no address";
        index->EndModal(wxID_CANCEL);
    });
    Click(&view, "ID_MANAGEINDEX");
    EXPECT_EQ(ReadFile(remote), "someone else's index");
    EXPECT_FALSE(app->isUploaded);

    // 2. Yes replaces it; the address comes back to the index dialog, and
    // OK makes it the app's.
    hook.Run("ID_MANAGEINDEX", [&](wxDialog* index) {
        hook.Run("ID_UPLOADINDEX", [&](wxDialog* d) {
            hook.Run("ID_WAITDIALOG", wait);
            hook.Answer("ID_YESNOMESSAGEBOX", wxID_YES);
            hook.Run("ID_WAITDIALOG", wait); // the upload after the answer
            hook.Answer("ID_LIBRARYINDEXUPLOADREPORT", wxID_OK);
            upload(d); // the dialog ends itself 300 ms after the report
        });
        Click(index, "ID_UPLOAD");
        EXPECT_EQ(URLField(index)->GetValue(), expected);
        EXPECT_EQ(app->serverURL, "") << "only OK stores the address";
        Click(index, "ID_OK");
    });
    Click(&view, "ID_MANAGEINDEX");
    EXPECT_TRUE(app->isUploaded);
    EXPECT_EQ(app->serverURL, expected);
    EXPECT_EQ(SavedServerURL(), expected.utf8_string());
    EXPECT_NE(ReadFile(remote).find(expected.utf8_string()), std::string::npos);

    // 3. A second upload replaces the file without asking.
    ASSERT_TRUE(WriteFile(remote, "changed on the server"));
    const int questions = hook.Count("ID_YESNOMESSAGEBOX");
    TWAppPublicationView again(&frame, app);
    hook.Run("ID_MANAGEINDEX", [&](wxDialog* index) {
        hook.Run("ID_UPLOADINDEX", [&](wxDialog* d) {
            hook.Run("ID_WAITDIALOG", wait);
            hook.Answer("ID_LIBRARYINDEXUPLOADREPORT", wxID_OK);
            upload(d);
        });
        Click(index, "ID_UPLOAD");
        index->EndModal(wxID_CANCEL);
    });
    Click(&again, "ID_MANAGEINDEX");
    EXPECT_EQ(hook.Count("ID_YESNOMESSAGEBOX"), questions);
    EXPECT_NE(ReadFile(remote).find(expected.utf8_string()), std::string::npos);

    // 4. A change of host clears the uploaded flag.
    hook.Run("ID_MANAGEINDEX", [&](wxDialog* index) {
        hook.Run("ID_UPLOADINDEX", [&](wxDialog* d) {
            auto* list = XRCCTRL(*d, "ID_FTPLIST", wxComboBox);
            list->SetSelection(0);
            wxCommandEvent select(wxEVT_COMBOBOX, XRCID("ID_FTPLIST"));
            d->GetEventHandler()->ProcessEvent(select);
            d->EndModal(wxID_CANCEL);
        });
        Click(index, "ID_UPLOAD");
        index->EndModal(wxID_CANCEL);
    });
    Click(&again, "ID_MANAGEINDEX");
    EXPECT_FALSE(app->isUploaded);
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

} // namespace
