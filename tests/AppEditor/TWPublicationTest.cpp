// tw-test: gui timeout=300
// The publication page (book ids through add, remove and move, typed
// product ids, its checks), the subscription editor, the date picker, the
// book editor's checks, and the online-book check against a web server of
// the test's own on 127.0.0.1.
#include <gtest/gtest.h>

#include <wx/calctrl.h>
#include <wx/checkbox.h>
#include <wx/filename.h>
#include <wx/generic/calctrlg.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "BookServer.h"
#include "DocumentFixture.h"
#include "GuiFixture.h"
#include "LogCapture.h"
#include "ModalHook.h"
#include "TWApp.h"
#include "TWAppManager.h"
#include "TWAppPage.h"
#include "TWAppPublicationView.h"
#include "TWConfig.h"
#include "TWEvent.h"
#include "TWLog.h"
#include "TWManageIndex.h"
#include "TWMultiLineText.h"
#include "TWPublicationEditor.h"
#include "TWSubscriptEdit.h"
#include "TWURLImage.h"
#include "TestSupport.h"
#include "TreeFixture.h"

using namespace tw::test;

namespace {

class PublicationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadProgramResources());
        TWLinkLayoutClasses();
        ResetDocuments();
        TWSetChooserSeam({});
        books = MakeTempDir("books");
        app = MakeListedApp("Shelf");
    }
    void TearDown() override { TWSetChooserSeam({}); }

    static void SetText(wxWindow* parent, const char* id, const wxString& text)
    {
        auto* field = XRCCTRL(*parent, id, wxTextCtrl);
        ASSERT_NE(field, nullptr) << id;
        field->ChangeValue(text);
    }
    static void Click(wxWindow* window, const char* id)
    {
        wxCommandEvent click(wxEVT_BUTTON, XRCID(id));
        click.SetEventObject(window->FindWindow(XRCID(id)));
        window->GetEventHandler()->ProcessEvent(click);
    }
    static void Radio(wxWindow* window, const char* id)
    {
        auto* radio = XRCCTRL(*window, id, wxRadioButton);
        ASSERT_NE(radio, nullptr) << id;
        radio->SetValue(true);
        wxCommandEvent event(wxEVT_RADIOBUTTON, XRCID(id));
        event.SetEventObject(radio);
        event.SetInt(1);
        window->GetEventHandler()->ProcessEvent(event);
    }
    static bool Enabled(wxWindow* view, const char* id)
    {
        view->UpdateWindowUI(wxUPDATE_UI_RECURSE);
        return view->FindWindow(XRCID(id))->IsEnabled();
    }
    static void Select(wxListCtrl* list, std::vector<long> rows)
    {
        for (long i = 0; i < list->GetItemCount(); ++i)
            list->SetItemState(i, 0, wxLIST_STATE_SELECTED);
        for (long row : rows)
            list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    }
    std::vector<int> Ids() const
    {
        std::vector<int> ids;
        for (const TWBookInfo& book : app->books)
            ids.push_back(book.id);
        return ids;
    }
    void AddFolders(TWAppPublicationView& view, int count)
    {
        for (int i = 0; i < count; ++i) {
            const std::string folder =
                MakeEBookFolder(books, "Title " + std::to_string(i), "b" + std::to_string(i));
            TWSetChooserSeam([folder](const wxString&) { return wxString::FromUTF8(folder); });
            Click(&view, "ID_ADDBOOK");
        }
    }

    std::string books;
    TWApp* app = nullptr;
};

TEST_F(PublicationTest, IdsKeptThroughAddRemoveAndMove)
{
    wxFrame frame(nullptr, wxID_ANY, "host");
    TWAppPublicationView view(&frame, app);
    wxListCtrl* list = view.GetBookList();
    app->nextBookID = 5;
    AddFolders(view, 4);
    EXPECT_EQ(Ids(), (std::vector<int>{5, 6, 7, 8}));
    EXPECT_EQ(list->GetItemText(0, 2), "Title 0");

    // Move buttons: not on the edges, not with two rows.
    Select(list, {0});
    EXPECT_FALSE(Enabled(&view, "ID_MOVEUP"));
    EXPECT_TRUE(Enabled(&view, "ID_MOVEDOWN"));
    Select(list, {3});
    EXPECT_FALSE(Enabled(&view, "ID_MOVEDOWN"));
    Select(list, {1, 2});
    EXPECT_FALSE(Enabled(&view, "ID_MOVEUP"));
    EXPECT_FALSE(Enabled(&view, "ID_MOVEDOWN"));
    EXPECT_TRUE(Enabled(&view, "ID_REMOVEBOOK"));
    // The library-index button opens its dialog.
    EXPECT_TRUE(Enabled(&view, "ID_MANAGEINDEX"));

    Select(list, {2});
    Click(&view, "ID_MOVEUP");
    EXPECT_EQ(Ids(), (std::vector<int>{5, 7, 6, 8}));
    EXPECT_EQ(list->GetSelectedItemCount(), 1);
    EXPECT_EQ(list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED), 1);

    // The first and the third of four: the second and the fourth stay.
    Select(list, {0, 2});
    Click(&view, "ID_REMOVEBOOK");
    EXPECT_EQ(Ids(), (std::vector<int>{7, 8}));
    EXPECT_EQ(list->GetItemCount(), 2);

    // A folder that is no e-book: a message, nothing added.
    ModalHook hook;
    hook.AnswerAlways("ID_MESSAGEBOX", wxID_OK);
    TWSetChooserSeam([](const wxString&) { return wxString("/nonexistent/folder"); });
    Click(&view, "ID_ADDBOOK");
    EXPECT_EQ(hook.Count("ID_MESSAGEBOX"), 1);
    EXPECT_TRUE(hook.Shown()[0].HasText("EBookPathIsInvalid"));
    EXPECT_EQ(Ids(), (std::vector<int>{7, 8}));
    // Cancelled: nothing, no message.
    TWSetChooserSeam([](const wxString&) { return wxString(); });
    Click(&view, "ID_ADDBOOK");
    EXPECT_EQ(hook.Count("ID_MESSAGEBOX"), 1);
}

// A book is judged whole when it is added (and again when it is copied into
// an app); a refresh of the list reads each book's title only, so a large
// book costs its walk once, not at every refresh.
TEST_F(PublicationTest, ABookIsJudgedWhenAddedAndItsTitleReadAtARefresh)
{
    wxFrame frame(nullptr, wxID_ANY, "host");
    TWAppPublicationView view(&frame, app);
    wxListCtrl* list = view.GetBookList();
    const std::string folder = MakeEBookFolder(books, "Judged", "judged");
    TWSetChooserSeam([folder](const wxString&) { return wxString::FromUTF8(folder); });
    Click(&view, "ID_ADDBOOK");
    ASSERT_EQ(app->books.size(), 1u);

    // A link out of the book, made after it was added: the refresh does not
    // walk the book to find it, a second add does.
    ASSERT_EQ(::symlink(books.c_str(), (folder + "/content/out").c_str()), 0);
    app->books[0].title = "stale";
    view.UpdateData();
    EXPECT_EQ(list->GetItemText(0, 2), "Judged");
    EXPECT_EQ(app->books[0].title, "Judged");
    ModalHook hook;
    hook.AnswerAlways("ID_MESSAGEBOX", wxID_OK);
    Click(&view, "ID_ADDBOOK");
    ASSERT_EQ(hook.Count("ID_MESSAGEBOX"), 1);
    EXPECT_TRUE(hook.Shown()[0].HasWrappedText("holds a link that leads outside its folder: content/out"));
    EXPECT_EQ(app->books.size(), 1u);

    // A book whose folder went away still shows so at a refresh.
    ASSERT_EQ(::rename(folder.c_str(), (folder + "-moved").c_str()), 0);
    view.UpdateData();
    EXPECT_EQ(list->GetItemText(0, 2), wxGetTranslation("EBookLoadError"));
}

// A local book whose links would make the app's Android package hold more
// than twice the book (an Android package holds no links) is told as it is
// added, on the page and in the book editor, in the catalog's words, and
// added all the same: the iOS packages keep links, and Android can be
// switched off.  A book with one linked folder, an app without Android, and
// a book edited without a new folder are told nothing.  Clicks go through
// the display server.
TEST_F(PublicationTest, ABookTheAndroidPackageCouldNotHoldIsToldWhenAdded)
{
    const ProgramCatalogs catalogs;
    ASSERT_TRUE(catalogs.Loaded());
    const std::string graph = MakeEBookFolder(books, "Graph", "graph");
    MakeLinkedLevels(graph + "/levels", 6);
    const std::string linked = MakeEBookFolder(books, "Linked", "linked");
    ASSERT_EQ(::rename((linked + "/content/medium").c_str(), (linked + "/content/large").c_str()), 0);
    ASSERT_EQ(::symlink("large", (linked + "/content/medium").c_str()), 0);
    const wxString told = "The eBook " + wxString::FromUTF8(graph) +
                          " is added, but the Android app cannot be built with it: links in it "
                          "reach its folder levels/6 by 63 paths";

    enum class Way { Page, Editor, EditorKeepsTheFolder };
    const struct
    {
        const char* what;
        Way way;
        std::string book;
        bool android;
        bool toldOf;
    } rows[] = {
        {"the page, links that would multiply the package", Way::Page, graph, true, true},
        {"the page, Android off", Way::Page, graph, false, false},
        {"the page, one linked folder", Way::Page, linked, true, false},
        {"the editor, a folder typed", Way::Editor, graph, true, true},
        {"the editor, Android off", Way::Editor, graph, false, false},
        {"the editor, the book's own folder kept", Way::EditorKeepsTheFolder, graph, true, false},
    };
    const auto clickOn = [](wxWindow* button) {
        wxUIActionSimulator mouse;
        mouse.MouseMove(button->GetScreenRect().GetPosition() + button->GetSize() / 2);
        Spin(100);
        mouse.MouseClick();
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        app->books.clear();
        app->config.enableAndroidExport = row.android;
        if (row.way == Way::EditorKeepsTheFolder) {
            TWBookInfo kept;
            kept.path = wxString::FromUTF8(row.book);
            kept.title = "Graph";
            kept.id = 1;
            app->books.push_back(kept);
        }
        wxFrame frame(nullptr, wxID_ANY, "host", wxDefaultPosition, wxSize(900, 700));
        auto* view = new TWAppPublicationView(&frame, app);
        view->SetSize(frame.GetClientSize());
        frame.Show();
        ModalHook hook;
        hook.AnswerAlways("ID_MESSAGEBOX", wxID_OK);
        if (row.way != Way::Page) {
            hook.Run("ID_PUBLICATIONEDITOR", [&](wxDialog* editor) {
                if (row.way == Way::Editor) {
                    Radio(editor, "ID_TYPE_LOCAL");
                    SetText(editor, "ID_LOCALPATH", wxString::FromUTF8(row.book));
                }
                wxWindow* ok = editor->FindWindow(XRCID("ID_OK"));
                ASSERT_TRUE(SpinUntil([&] { return ok->IsShownOnScreen(); }, 5));
                clickOn(ok);
                if (!SpinUntil([&] { return !editor->IsModal(); }, 10))
                    editor->EndModal(wxID_ABORT);
            });
        }
        TWSetChooserSeam([&](const wxString&) { return wxString::FromUTF8(row.book); });
        if (row.way == Way::EditorKeepsTheFolder)
            Select(view->GetBookList(), {0});
        const char* button = row.way == Way::Page                   ? "ID_ADDBOOK"
                             : row.way == Way::EditorKeepsTheFolder ? "ID_EDITBOOK"
                                                                    : "ID_ADDURLBOOK";
        wxWindow* target = view->FindWindow(XRCID(button));
        ASSERT_TRUE(SpinUntil([&] { return target->IsShownOnScreen(); }, 5));
        view->UpdateWindowUI(wxUPDATE_UI_RECURSE);
        clickOn(target);
        EXPECT_TRUE(SpinUntil([&] { return app->books.size() == 1 && !app->books[0].title.empty() &&
                                           hook.Count("ID_PUBLICATIONEDITOR") ==
                                               (row.way == Way::Page ? 0 : 1); },
                              10))
            << hook.Describe();
        Spin(200);
        ASSERT_EQ(app->books.size(), 1u) << hook.Describe();
        EXPECT_EQ(app->books[0].path, wxString::FromUTF8(row.book));
        EXPECT_EQ(hook.Count("ID_MESSAGEBOX"), row.toldOf ? 1 : 0) << hook.Describe();
        if (row.toldOf && hook.Count("ID_MESSAGEBOX") == 1) {
            const ShownDialog& box = hook.Shown().back();
            EXPECT_TRUE(box.HasWrappedText(told)) << hook.Describe();
            // The six levels' 120 pages by path, and the book's three files.
            EXPECT_TRUE(box.HasWrappedText("that reaches it: 123 files (")) << hook.Describe();
            EXPECT_TRUE(box.HasWrappedText("where the book holds 9 (")) << hook.Describe();
            EXPECT_TRUE(box.HasWrappedText("switch Android off on the app's Android page"))
                << hook.Describe();
        }
        EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
        TWSetChooserSeam({});
    }
}

TEST_F(PublicationTest, TypedProductIdsAndSwitchesWaitForTheCheck)
{
    wxFrame frame(nullptr, wxID_ANY, "host");
    TWAppPublicationView view(&frame, app);
    AddFolders(view, 2);
    wxListCtrl* list = view.GetBookList();

    auto endEdit = [&](long row, const wxString& text, bool cancelled) {
        wxListEvent event(wxEVT_LIST_END_LABEL_EDIT, list->GetId());
        event.SetEventObject(list);
        event.m_itemIndex = row;
        event.m_item.SetId(row);
        event.m_item.SetText(text);
        event.SetEditCanceled(cancelled);
        list->SetItem(row, 0, text);
        view.GetEventHandler()->ProcessEvent(event);
    };
    endEdit(0, "com.example.first", false);
    endEdit(1, "typed then escaped", true);
    EXPECT_EQ(list->GetItemText(1, 0), "");
    EXPECT_EQ(app->books[0].iapItem, "");
    XRCCTRL(view, "ID_SUB_YEAR", wxCheckBox)->SetValue(true);
    ASSERT_TRUE(view.Validate());
    EXPECT_EQ(app->books[0].iapItem, "com.example.first");
    EXPECT_EQ(app->books[1].iapItem, "");
    EXPECT_TRUE(app->subscribeYear);

    // A rebuild before the check shows the app's values again.
    endEdit(1, "lost", false);
    XRCCTRL(view, "ID_SUB_HALF", wxCheckBox)->SetValue(true);
    Select(list, {0});
    Click(&view, "ID_MOVEDOWN");
    EXPECT_EQ(list->GetItemText(0, 0), "");
    EXPECT_FALSE(XRCCTRL(view, "ID_SUB_HALF", wxCheckBox)->GetValue());
}

TEST_F(PublicationTest, IndexButtonCommitsTheRowsAndTheBasePageFirst)
{
    wxFrame frame(nullptr, wxID_ANY, "host");
    TWAppPublicationView view(&frame, app);
    AddFolders(view, 1);
    wxListCtrl* list = view.GetBookList();
    wxListEvent edit(wxEVT_LIST_END_LABEL_EDIT, list->GetId());
    edit.SetEventObject(list);
    edit.m_itemIndex = 0;
    edit.m_item.SetText("typed.id");
    view.GetEventHandler()->ProcessEvent(edit);

    struct Listener : TWEventHandler
    {
        int seen = 0;
        void OnTWEvent(int id, void*) override { seen += id == EVENT_PUBLICATION_CHANGED; }
    } listener;
    TWEvent::Get()->AddHandler(&listener);
    wxString idSeen;
    TWAppPublicationView::SetIndexDialogOpener([&](wxWindow*, TWApp* which) {
        Spin(100); // the bus delivers inside the dialog's loop
        idSeen = which->books[0].iapItem;
    });
    EXPECT_TRUE(Enabled(&view, "ID_MANAGEINDEX"));
    Click(&view, "ID_MANAGEINDEX");
    TWAppPublicationView::SetIndexDialogOpener(&TWManageIndex::Open);
    TWEvent::Get()->RemoveHandler(&listener);
    EXPECT_EQ(idSeen, "typed.id");
    EXPECT_EQ(listener.seen, 1);
}

TEST_F(PublicationTest, PageChecks)
{
    struct Row
    {
        const char* name;
        bool wizard;
        bool onlineBook;
        bool localBook;
        const char* serverURL;
        const char* message;
    };
    const Row rows[] = {
        {"nothing", false, false, false, "", "VLD_AppBookOrLibraryIndexRequired"},
        {"index only", false, false, false, "http://127.0.0.1/index.xml", nullptr},
        {"online book, wizard, no index", true, true, false, "", "VLD_ServerURLNeed"},
        {"online book, sheet, no index", false, true, false, "", nullptr},
        {"online book, wizard, index", true, true, false, "http://127.0.0.1/i.xml", nullptr},
        {"local book, wizard", true, false, true, "", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        app->books.clear();
        app->serverURL = row.serverURL;
        if (row.onlineBook) {
            TWBookInfo book;
            book.isURL = true;
            book.url = "http://127.0.0.1/b1/";
            book.title = "Online";
            book.id = 40;
            app->AddBook(&book);
        }
        if (row.localBook)
            ASSERT_TRUE(app->AddBook(wxString::FromUTF8(MakeEBookFolder(books, "L", "local")).wc_str()));
        wxFrame frame(nullptr, wxID_ANY, "host");
        TWAppPublicationView view(&frame, app);
        view.wizardMode = row.wizard;
        ModalHook hook;
        hook.AnswerAlways("ID_MESSAGEBOX", wxID_OK);
        EXPECT_EQ(view.Validate(), row.message == nullptr);
        if (row.message) {
            ASSERT_EQ(hook.Count("ID_MESSAGEBOX"), 1);
            EXPECT_TRUE(hook.Shown()[0].HasText(row.message));
        }
        EXPECT_EQ(app->books.size(), (size_t)(row.onlineBook + row.localBook));
    }
}

TEST_F(PublicationTest, SubscriptionEditor)
{
    ModalHook hook;
    hook.AnswerAlways("ID_MESSAGEBOX", wxID_OK);
    {
        TWSubscriptEdit editor(nullptr, app);
        EXPECT_EQ(XRCCTRL(editor, "ID_YEAR", wxTextCtrl)->GetValue(), "subscribe_year");
        EXPECT_EQ(XRCCTRL(editor, "ID_HALFYEARLY", wxTextCtrl)->GetValue(), "subscribe_halfyearly");
        EXPECT_EQ(XRCCTRL(editor, "ID_QUARTER", wxTextCtrl)->GetValue(), "subscribe_quarter");
        SetText(&editor, "ID_YEAR", "");
        SetText(&editor, "ID_HALFYEARLY", "");
        Click(&editor, "ID_OK");
        ASSERT_EQ(hook.Count("ID_MESSAGEBOX"), 1);
        EXPECT_TRUE(hook.Shown()[0].HasText("VLD_IAPYearEmpty"));
        SetText(&editor, "ID_YEAR", "y");
        Click(&editor, "ID_OK");
        EXPECT_TRUE(hook.Shown()[1].HasText("VLD_IAPHalfYearlyEmpty"));
        EXPECT_EQ(app->subscribeIAPYear, "subscribe_year");
        SetText(&editor, "ID_HALFYEARLY", "h");
        Click(&editor, "ID_OK");
        EXPECT_EQ(hook.Count("ID_MESSAGEBOX"), 2);
    }
    EXPECT_EQ(app->subscribeIAPYear, "y");
    EXPECT_EQ(app->subscribeIAPHalfYearly, "h");
    TWAppManager::Reset();
    EXPECT_EQ(TWAppManager::Get()->GetAppAtIndex(0)->subscribeIAPYear, "y");
}

TEST_F(PublicationTest, SubscriptionEditorKeys)
{
    const struct
    {
        int key;
        bool saved;
    } rows[] = {
        {WXK_ESCAPE, false}, // as Cancel
        {WXK_RETURN, true},  // as OK, from a text field
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        app->subscribeIAPYear = "subscribe_year";
        TWSubscriptEdit editor(nullptr, app);
        ModalHook hook;
        bool closed = false;
        hook.Run("ID_SUBSCRIPTEDIT", [&](wxDialog* dialog) {
            auto* year = XRCCTRL(*dialog, "ID_YEAR", wxTextCtrl);
            year->SetValue("com.example.year");
            year->SetFocus();
            closed = PressKeyToClose(dialog, row.key);
        });
        EXPECT_EQ(editor.ShowModal(), wxID_CANCEL);
        EXPECT_TRUE(closed);
        EXPECT_EQ(app->subscribeIAPYear, row.saved ? "com.example.year" : "subscribe_year");
        EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
    }
}

TEST_F(PublicationTest, BookEditorChecks)
{
    struct Row
    {
        bool online;
        const char* address; // URL or folder
        const char* date;
        bool paid;
        const char* iap;
        const char* message;
    };
    const std::string folder = MakeEBookFolder(books, "Local", "local");
    const Row rows[] = {
        {true, "", "", false, "", "VLD_PublicationURLIsBad"},
        {false, "", "", false, "", "VLD_PublicationPathIsBad"},
        {true, "ftp://server/b1", "", false, "", "VLD_PublicationURLFormatBad"},
        {true, "mirror of http://server/b1", "", false, "", "VLD_PublicationURLFormatBad"},
        // A password typed unencoded: the fetch would read another host, or
        // none; the box says what to percent-encode.
        {true, "http://bob:ab@TOPSECRETX#q@127.0.0.1:9/b/", "", false, "",
         "VLD_PublicationURLUserInfo"},
        {true, "http://bob:p/w@server/b1", "", false, "", "VLD_PublicationURLUserInfo"},
        {true, "http://bob:p?w@server/b1", "", false, "", "VLD_PublicationURLUserInfo"},
        {true, "http://bob:p@w@server/b1", "", false, "", "VLD_PublicationURLUserInfo"},
        {true, "http://bob:my pw@server/b1", "", false, "", "VLD_PublicationURLUserInfo"},
        {true, "http://bob:p%40w%20x@server/b1", "12-31-2013", false, "", nullptr},
        // What libcurl would not send, as it decodes each part once.
        {true, "http://bob:ZZ%00SEC@127.0.0.1/b1/", "", false, "", "VLD_PublicationURLZeroByte"},
        {true, "http://b%00b@127.0.0.1/b1/", "", false, "", "VLD_PublicationURLZeroByte"},
        {true, "http://bob:ZZ%2500SEC@127.0.0.1/b1/", "12-31-2013", false, "", nullptr},
        {true, "http://server/b 1", "", false, "", "VLD_PublicationURLUnreadable"},
        {true, "http://server:port/b1", "", false, "", "VLD_PublicationURLUnreadable"},
        {true, "http://server/b1", "2013-12-31", false, "", "VLD_PublicationDateFormatBad"},
        {true, "http://server/b1", "no date", false, "", "VLD_PublicationDateFormatBad"},
        {false, folder.c_str(), "no date", false, "", "VLD_PublicationDateParseError"},
        {false, folder.c_str(), "2013-12-31", false, "", nullptr},
        {true, "http://server/b1", "12-31-2013", false, "", nullptr},
        {false, folder.c_str(), "", true, "", "VLD_PublicationIAPError"},
        {false, folder.c_str(), "", true, "com.example.book", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.address) + " " + row.date);
        TWBookInfo book;
        book.publishDate = "01-02-2003";
        TWPublicationEditor editor(nullptr, &book);
        Radio(&editor, row.online ? "ID_TYPE_URL" : "ID_TYPE_LOCAL");
        SetText(&editor, row.online ? "ID_URL" : "ID_LOCALPATH", row.address);
        SetText(&editor, "ID_PUBLISHDATE", row.date);
        if (row.paid) {
            Radio(&editor, "ID_PRICE_PAY");
            SetText(&editor, "ID_IAP", row.iap);
        }
        ModalHook hook;
        hook.AnswerAlways("ID_MESSAGEBOX", wxID_OK);
        EXPECT_EQ(editor.Validate(), row.message == nullptr) << hook.Describe();
        if (row.message) {
            ASSERT_EQ(hook.Count("ID_MESSAGEBOX"), 1);
            EXPECT_TRUE(hook.Shown()[0].HasText(row.message)) << hook.Describe();
        } else {
            EXPECT_EQ(editor.GetBook()->publishDate, *row.date ? row.date : "01-02-2003");
        }
        // Nothing reaches the edited record before OK.
        EXPECT_EQ(book.publishDate, "01-02-2003");
    }
}

TEST_F(PublicationTest, FreeAndPaidResizeTheEditor)
{
    TWPublicationEditor editor(nullptr, nullptr);
    const int free = editor.GetSize().y;
    Radio(&editor, "ID_PRICE_PAY");
    EXPECT_TRUE(editor.FindWindow(XRCID("ID_IAP"))->IsShown());
    EXPECT_GT(editor.GetSize().y, free);
    SetText(&editor, "ID_IAP", "some.id");
    Radio(&editor, "ID_PRICE_FREE");
    EXPECT_FALSE(editor.FindWindow(XRCID("ID_IAP"))->IsShown());
    EXPECT_EQ(XRCCTRL(editor, "ID_IAP", wxTextCtrl)->GetValue(), "");
    EXPECT_EQ(editor.GetSize().y, free);
}

TEST_F(PublicationTest, DatePicker)
{
    TWPublicationEditor editor(nullptr, nullptr);
    ModalHook hook;
    wxDateTime shown;
    // 02-30-2013 is no date: the picker opens on today.
    SetText(&editor, "ID_PUBLISHDATE", "02-30-2013");
    hook.Answer("ID_DATEPICK", wxID_CANCEL, [&](wxDialog* d) {
        shown = static_cast<DatePickDialog*>(d)->GetDate();
    });
    Click(&editor, "ID_DATE_SELECT");
    EXPECT_EQ(shown.GetDateOnly(), wxDateTime::Today());
    EXPECT_EQ(XRCCTRL(editor, "ID_PUBLISHDATE", wxTextCtrl)->GetValue(), "02-30-2013");

    SetText(&editor, "ID_PUBLISHDATE", "12-31-2013");
    hook.Answer("ID_DATEPICK", wxID_OK, [&](wxDialog* d) {
        auto* picker = static_cast<DatePickDialog*>(d);
        shown = picker->GetDate();
        auto* calendar = wxDynamicCast(d->FindWindow("CalendarCtrl"), wxGenericCalendarCtrl);
        ASSERT_NE(calendar, nullptr);
        calendar->SetDate(wxDateTime(5, wxDateTime::Mar, 2013));
    });
    Click(&editor, "ID_DATE_SELECT");
    EXPECT_EQ(shown.GetDateOnly(), wxDateTime(31, wxDateTime::Dec, 2013));
    EXPECT_EQ(XRCCTRL(editor, "ID_PUBLISHDATE", wxTextCtrl)->GetValue(), "03-05-2013");
}

// --- The online check --------------------------------------------------

class OnlineCheckTest : public PublicationTest
{
protected:
    void SetUp() override
    {
        PublicationTest::SetUp();
        unsetenv("http_proxy");
        unsetenv("HTTP_PROXY");
        root = MakeTempDir("site");
        ASSERT_TRUE(wxFileName::Mkdir(root + "/shelf", 0777, wxPATH_MKDIR_FULL));
        MakeEBookFolder(root + "/shelf", "Served Book", "b1");
        TWPublicationEditor::SetFetchDeadline(5);
    }
    void TearDown() override
    {
        TWPublicationEditor::SetFetchDeadline(30);
        PublicationTest::TearDown();
    }

    // Runs the check on url; the wait box is shown and ended by the result.
    bool Check(TWPublicationEditor& editor, const std::string& url, ModalHook& hook,
               double* seconds = nullptr, bool addWaitRule = true, bool valid = true)
    {
        Radio(&editor, "ID_TYPE_URL");
        SetText(&editor, "ID_URL", wxString::FromUTF8(url));
        EXPECT_EQ(editor.Validate(), valid);
        if (addWaitRule)
            hook.Run("ID_CHECKURLWAIT", [](wxDialog*) {});
        const auto start = std::chrono::steady_clock::now();
        const bool ok = editor.CheckURL();
        if (seconds)
            *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return ok;
    }
    std::string CachedImage(const std::string& url)
    {
        return ReadFile(TWURLImage::GetInstance()->GetImagePath(wxString::FromUTF8(url)).GetFullPath().ToStdString());
    }

    std::string root;
};

TEST_F(OnlineCheckTest, SuccessFetchesTheTwoPathsAndCachesTheImage)
{
    BookServer server(root, "ok");
    ASSERT_GT(server.port, 0);
    TWBookInfo book;
    TWPublicationEditor editor(nullptr, &book);
    ModalHook hook;
    hook.AnswerAlways("ID_MESSAGEBOX", wxID_OK);
    double seconds = 0;
    // The wait box refuses to close while the check runs.
    bool closed = true, stillUp = false;
    hook.Run("ID_CHECKURLWAIT", [&](wxDialog* wait) {
        closed = wait->Close();
        wxKeyEvent escape(wxEVT_CHAR_HOOK);
        escape.m_keyCode = WXK_ESCAPE;
        wait->GetEventHandler()->ProcessEvent(escape);
        stillUp = wait->IsModal();
    });
    ASSERT_TRUE(Check(editor, server.Base() + "/shelf/b1/index.html", hook, &seconds, false))
        << hook.Describe();
    EXPECT_FALSE(closed);
    EXPECT_TRUE(stillUp);
    EXPECT_GE(seconds, 0.5);
    const std::string url = server.Base() + "/shelf/b1/";
    EXPECT_EQ(editor.GetBook()->url, url);
    EXPECT_EQ(editor.GetBook()->title, "Served Book");
    EXPECT_EQ(server.Requests(), (std::vector<std::string>{"/shelf/b1/data/bookinfo.xml",
                                                           "/shelf/b1/content/medium/page1.jpg"}));
    EXPECT_EQ(CachedImage(url), ReadFile(root + "/shelf/b1/content/medium/page1.jpg"));
    EXPECT_NE(ReadFile(TWURLImage::PathForIndex().GetFullPath().ToStdString()).find(url), std::string::npos);
    EXPECT_EQ(hook.Count("ID_MESSAGEBOX"), 0) << hook.Describe();
}

// However the book's address ends, its paths are joined to it with one
// slash: a strict server need not take an empty path segment.
TEST_F(OnlineCheckTest, TheBooksPathsAreJoinedToItsAddressWithOneSlash)
{
    BookServer server(root, "ok");
    ASSERT_GT(server.port, 0);
    for (const char* typed : {"/shelf/b1", "/shelf/b1/", "/shelf/b1//", "/shelf/b1/index.html"}) {
        SCOPED_TRACE(typed);
        const size_t before = server.Requests().size();
        TWBookInfo book;
        TWPublicationEditor editor(nullptr, &book);
        ModalHook hook;
        hook.AnswerAlways("ID_MESSAGEBOX", wxID_OK);
        ASSERT_TRUE(Check(editor, server.Base() + typed, hook)) << hook.Describe();
        const std::vector<std::string> requests = server.Requests();
        EXPECT_EQ(std::vector<std::string>(requests.begin() + before, requests.end()),
                  (std::vector<std::string>{"/shelf/b1/data/bookinfo.xml", "/shelf/b1/content/medium/page1.jpg"}));
    }
}

// A box over the wait box when the check ends: its result waits until the
// box has closed, then ends the wait box (after the failure's message).
TEST_F(OnlineCheckTest, AResultThatArrivesUnderABoxWaitsForIt)
{
    for (const char* mode : {"ok", "notjpeg"}) {
        SCOPED_TRACE(mode);
        const bool passes = std::string(mode) == "ok";
        BookServer server(root, mode);
        ASSERT_GT(server.port, 0);
        TWBookInfo book;
        TWPublicationEditor editor(nullptr, &book);
        LogCapture log;
        LoopGuard guard;
        ModalHook hook;
        hook.AnswerAlways("ID_MESSAGEBOX", wxID_OK);
        hook.Cover("ID_CHECKURLWAIT", [&] { return log.Contains("A worker's end waits"); });
        EXPECT_EQ(Check(editor, server.Base() + "/shelf/b1", hook, nullptr, false), passes)
            << hook.Describe();
        EXPECT_FALSE(guard.Fired()) << "the wait box's loop did not end";
        EXPECT_TRUE(log.Contains("A worker's end waits until the box over ID_CHECKURLWAIT"))
            << log.All();
        EXPECT_EQ(hook.Count("ID_MESSAGEBOX"), passes ? 0 : 1) << hook.Describe();
    }
}

TEST_F(OnlineCheckTest, RetriesThatThenPass)
{
    BookServer server(root, "busy:3");
    TWPublicationEditor editor(nullptr, nullptr);
    ModalHook hook;
    hook.AnswerAlways("ID_MESSAGEBOX", wxID_OK);
    EXPECT_TRUE(Check(editor, server.Base() + "/shelf/b1", hook)) << hook.Describe();
    EXPECT_EQ(server.Requests().size(), 5u);
}

TEST_F(OnlineCheckTest, RefusedPortFailsAfterTheRetries)
{
    int sock = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(sock, (sockaddr*)&address, sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(sock, (sockaddr*)&address, &length);
    const int port = ntohs(address.sin_port);
    close(sock); // nobody listens there now

    TWPublicationEditor editor(nullptr, nullptr);
    ModalHook hook;
    hook.AnswerAlways("ID_MESSAGEBOX", wxID_OK);
    double seconds = 0;
    EXPECT_FALSE(Check(editor, "http://127.0.0.1:" + std::to_string(port) + "/b1", hook, &seconds));
    EXPECT_GE(seconds, 1.8);
    ASSERT_EQ(hook.Count("ID_MESSAGEBOX"), 1) << hook.Describe();
    EXPECT_TRUE(std::any_of(hook.Shown().begin(), hook.Shown().end(),
                            [](const ShownDialog& d) { return d.HasText("CheckURLFailed"); }));
}

TEST_F(OnlineCheckTest, RedirectTruncatedAndNonJpegFailKeepingTheOldImage)
{
    const struct {
        const char* mode;
        const char* logged; // the step that failed says so
    } rows[] = {
        {"redirect", "Get bookinfo url error"},
        {"truncated", "Get preview image url error"},
        {"notjpeg", "is no JPEG image"},
        // Refused for what its header declares, never decoded.
        {"hugejpeg", "declares 60000 x 60000 pixels"},
        {"talljpeg", "declares 100 x 60000 pixels"},
        {"entities", "Parse bookinfo url bad"},
    };
    for (const auto& [mode, logged] : rows) {
        SCOPED_TRACE(mode);
        LogCapture log;
        BookServer server(root, mode);
        const std::string url = server.Base() + "/shelf/b1";
        // An image cached before for that address.
        const wxString cached = TWURLImage::GetInstance()->GetImagePath(wxString::FromUTF8(url)).GetFullPath();
        wxFileName::Mkdir(wxFileName(cached).GetPath(), 0777, wxPATH_MKDIR_FULL);
        ASSERT_TRUE(WriteFile(cached.ToStdString(), "the old image"));
        TWPublicationEditor editor(nullptr, nullptr);
        ModalHook hook;
        hook.AnswerAlways("ID_MESSAGEBOX", wxID_OK);
        EXPECT_FALSE(Check(editor, url, hook));
        EXPECT_TRUE(std::any_of(hook.Shown().begin(), hook.Shown().end(),
                                [](const ShownDialog& d) { return d.HasText("CheckURLFailed"); }))
            << hook.Describe();
        EXPECT_EQ(ReadFile(cached.ToStdString()), "the old image");
        // The editor still shows what the user typed.
        EXPECT_EQ(XRCCTRL(editor, "ID_URL", wxTextCtrl)->GetValue(), wxString::FromUTF8(url));
        EXPECT_TRUE(log.Contains(logged)) << log.All();
    }
}

// Standard error goes to a file while the object lives.
class StandardErrorToFile
{
public:
    explicit StandardErrorToFile(const std::string& path)
    {
        std::fflush(stderr);
        saved = ::dup(2);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StandardErrorToFile()
    {
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
    }

private:
    int saved = -1;
};

// The address of an online book may carry a user's password: the check,
// passing or failing at any step, writes it neither into the log file nor
// to standard error, which the program's log target both writes.
TEST_F(OnlineCheckTest, NoPasswordOfTheAddressReachesTheLogFileOrStandardError)
{
    const std::string folder = MakeTempDir("log");
    const struct
    {
        const char* mode;
        const char* user;
        const char* password;
        int passes; // 1 the check passes, 0 it fails
        bool valid = true;
    } cases[] = {
        {"ok", "bob", "s3cretPW", 1},
        {"busy:1", "bob", "s3cretPW", 1},
        {"notjpeg", "bob", "s3cretPW", 0},
        // Typed unencoded, as users do: refused by the editor, and by the
        // fetch itself before anything is sent (the resolver would be
        // asked for TOPSECRETX); masked all the same.
        {"ok", "alice", "Se/cret9#x", 0, false},
        {"ok", "bob", "ab@TOPSECRETX#q", 0, false},
    };
    for (const auto& c : cases) {
        const std::string mode = c.mode;
        SCOPED_TRACE(mode + " " + c.password);
        BookServer server(root, mode);
        const std::string url = "http://" + std::string(c.user) + ":" + c.password + "@127.0.0.1:" +
                                std::to_string(server.port) + "/shelf/b1/index.html";
        const std::string logPath = folder + "/Tomewright-" + mode + "-" + c.user + ".log";
        const std::string errorPath = folder + "/stderr-" + mode + "-" + c.user + ".txt";
        {
            StandardErrorToFile toFile(errorPath);
            auto* log = new TWLog(wxString::FromUTF8(logPath), [] { return wxDateTime::Now(); });
            wxLog* previous = wxLog::SetActiveTarget(log);
            TWPublicationEditor editor(nullptr, nullptr);
            ModalHook hook;
            hook.AnswerAlways("ID_MESSAGEBOX", wxID_OK);
            const bool passed = Check(editor, url, hook, nullptr, true, c.valid);
            EXPECT_EQ(passed, c.passes == 1) << hook.Describe();
            if (!c.valid)
                EXPECT_TRUE(server.Requests().empty());
            wxLog::FlushActive();
            wxLog::SetActiveTarget(previous);
            delete log; // writes the file
        }
        const std::string logged = ReadFile(logPath);
        const std::string printed = ReadFile(errorPath);
        const std::string shown = std::string(c.user) + ":****@127.0.0.1:";
        EXPECT_NE(logged.find("bookinfo url: http://" + shown), std::string::npos) << logged;
        EXPECT_EQ(logged.find(c.password), std::string::npos) << logged;
        EXPECT_EQ(logged.find("cret9"), std::string::npos) << logged;
        EXPECT_EQ(logged.find("SECRETX"), std::string::npos) << logged;
        EXPECT_EQ(logged.find("resolve"), std::string::npos) << logged;
        EXPECT_NE(printed.find(shown), std::string::npos) << printed;
        EXPECT_EQ(printed.find(c.password), std::string::npos) << printed;
        EXPECT_EQ(printed.find("cret9"), std::string::npos) << printed;
    }
}

TEST_F(OnlineCheckTest, OneDeadlineHoldsForAnAddressAndAllItsRetries)
{
    const struct
    {
        const char* mode;
        size_t mostRequests;
        const char* logged;
    } rows[] = {
        // A byte a second: each read is quick, the request never ends.
        {"trickle", 1, "no whole reply within"},
        // Each answer fails two seconds late: a second request gets what is
        // left of the three seconds, and there is no third.
        {"late503", 2, "answered 503"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        BookServer server(root, row.mode);
        TWPublicationEditor::SetFetchDeadline(3);
        TWPublicationEditor editor(nullptr, nullptr);
        ModalHook hook;
        hook.AnswerAlways("ID_MESSAGEBOX", wxID_OK);
        LogCapture log;
        double seconds = 0;
        EXPECT_FALSE(Check(editor, server.Base() + "/shelf/b1", hook, &seconds)) << hook.Describe();
        // The deadline, the wait before the result and room for a loaded
        // machine: without the deadline the trickle never ends.
        EXPECT_LT(seconds, 3 + 0.5 + 15);
        EXPECT_TRUE(log.Contains(row.logged)) << log.All();
        EXPECT_GE(server.Requests().size(), 1u);
        EXPECT_LE(server.Requests().size(), row.mostRequests);
        EXPECT_TRUE(std::any_of(hook.Shown().begin(), hook.Shown().end(),
                                [](const ShownDialog& d) { return d.HasText("CheckURLFailed"); }));
    }
}

TEST_F(OnlineCheckTest, TheWaitBoxEndedOtherwiseStopsTheCheckAtOnce)
{
    // As the program's closing ends every modal loop: the check's worker
    // stops, though the server would hold it for two minutes.
    BookServer server(root, "trickle");
    TWPublicationEditor::SetFetchDeadline(60);
    TWPublicationEditor editor(nullptr, nullptr);
    ModalHook hook;
    hook.AnswerAlways("ID_MESSAGEBOX", wxID_OK);
    hook.Run("ID_CHECKURLWAIT", [&server](wxDialog* wait) {
        for (int i = 0; i < 100 && server.Requests().empty(); ++i)
            wxMilliSleep(50);
        wait->EndModal(wxID_CANCEL);
    });
    double seconds = 0;
    EXPECT_FALSE(Check(editor, server.Base() + "/shelf/b1", hook, &seconds, false));
    EXPECT_LT(seconds, 10);
    EXPECT_EQ(server.Requests().size(), 1u);
    // Nobody waits for a result: none is shown.
    EXPECT_EQ(hook.Count("ID_MESSAGEBOX"), 0) << hook.Describe();
}

TEST_F(OnlineCheckTest, ADamagedImageIndexNeverGivesTheNewBookAnotherBooksImage)
{
    // Two books' images are in the cache, under the next numbers the
    // counter would hand out; then the index is damaged, as a crash or a
    // full disk leaves it, and read again as at the next start.
    TWURLImage* cache = TWURLImage::GetInstance();
    const wxFileName probe = cache->GetImagePath("http://127.0.0.1/probe/");
    const long next = std::atol(probe.GetName().utf8_str()) + 1;
    const std::string folder = TWURLImage::PathForImage().GetPath().utf8_string();
    std::vector<std::string> others;
    for (long n = next; n < next + 2; ++n) {
        others.push_back(folder + "/" + std::to_string(n) + ".jpg");
        ASSERT_TRUE(WriteFile(others.back(), "another book's picture " + std::to_string(n)));
    }
    const std::string index = TWURLImage::PathForIndex().GetFullPath().utf8_string();
    ASSERT_TRUE(WriteFile(index, ReadFile(index).substr(0, 40)));
    cache->Load();

    BookServer server(root, "ok");
    TWBookInfo book;
    TWPublicationEditor editor(nullptr, &book);
    ModalHook hook;
    hook.AnswerAlways("ID_MESSAGEBOX", wxID_OK);
    ASSERT_TRUE(Check(editor, server.Base() + "/shelf/b1/", hook)) << hook.Describe();
    const std::string url = server.Base() + "/shelf/b1/";
    EXPECT_EQ(CachedImage(url), ReadFile(root + "/shelf/b1/content/medium/page1.jpg"));
    for (long n = next; n < next + 2; ++n)
        EXPECT_EQ(ReadFile(others[n - next]), "another book's picture " + std::to_string(n));
    for (const std::string& other : others)
        std::remove(other.c_str());
}

TEST_F(OnlineCheckTest, AcceptedOnlineBookIsAddedThroughThePage)
{
    BookServer server(root, "ok");
    wxFrame frame(nullptr, wxID_ANY, "host");
    TWAppPublicationView view(&frame, app);
    app->nextBookID = 3;
    ModalHook hook;
    hook.AnswerAlways("ID_MESSAGEBOX", wxID_OK);
    hook.Run("ID_PUBLICATIONEDITOR", [&](wxDialog* dialog) {
        Radio(dialog, "ID_TYPE_URL");
        SetText(dialog, "ID_URL", wxString::FromUTF8(server.Base() + "/shelf/b1/"));
        hook.Run("ID_CHECKURLWAIT", [](wxDialog*) {});
        Click(dialog, "ID_OK");
        if (dialog->IsModal())
            dialog->EndModal(wxID_CANCEL);
    });
    Click(&view, "ID_ADDURLBOOK");
    ASSERT_EQ(app->books.size(), 1u) << hook.Describe();
    EXPECT_TRUE(app->books[0].isURL);
    EXPECT_EQ(app->books[0].title, "Served Book");
    EXPECT_EQ(app->books[0].id, 3);
    EXPECT_EQ(view.GetBookList()->GetItemText(0, 2), "Served Book");
    // The next new book is proposed online.
    EXPECT_FALSE(TWConfig::Get()->publicationLocal);
}

} // namespace
