// tw-test: gui wm screen=1024x768 timeout=300
// Every text field with a character rule, typed into with real keys
// through the X server over a selection, as after a failed check: a key the
// rule refuses changes neither the text nor its selection, and a key it
// admits replaces the selection as in any field.
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "DocumentFixture.h"
#include "GuiFixture.h"
#include "ModalHook.h"
#include "TWApp.h"
#include "TWAppAndroidInfoView.h"
#include "TWAppBaseInfoView.h"
#include "TWAppIOSInfoView.h"
#include "TWBookInfo.h"
#include "TWFTPHostEditor.h"
#include "TWMultiLineText.h"
#include "TWPublicationEditor.h"
#include "TWSubscriptEdit.h"
#include "TWUploadIndex.h"
#include "TestSupport.h"

using namespace tw::test;

namespace {

// The window that holds the field: a page in a frame of its own, or a
// dialog shown without a modal loop.
using Opener = std::function<wxTopLevelWindow*(TWApp* app)>;

wxTopLevelWindow* InFrame(const std::function<wxWindow*(wxWindow*)>& page)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "host", wxDefaultPosition, wxSize(900, 700));
    page(frame)->SetSize(frame->GetClientSize());
    return frame;
}

const Opener kBasePage = [](TWApp* app) {
    return InFrame([app](wxWindow* frame) { return new TWAppBaseInfoView(frame, app); });
};
const Opener kAndroidPage = [](TWApp* app) {
    return InFrame([app](wxWindow* frame) { return new TWAppAndroidInfoView(frame, app); });
};
const Opener kIOSPage = [](TWApp* app) {
    app->config.enableIOSExport = true;
    return InFrame([app](wxWindow* frame) { return new TWAppIOSInfoView(frame, app); });
};
const Opener kHostEditor = [](TWApp*) -> wxTopLevelWindow* {
    return new TWFTPHostEditor(nullptr, nullptr);
};
const Opener kUploadDialog = [](TWApp* app) -> wxTopLevelWindow* {
    return new TWUploadIndex(nullptr, app);
};
const Opener kSubscriptions = [](TWApp* app) -> wxTopLevelWindow* {
    return new TWSubscriptEdit(nullptr, app);
};
wxTopLevelWindow* OpenBookEditor(bool online)
{
    TWBookInfo book;
    book.isURL = online;
    book.iapItem = "book_one"; // sold in the app: the product field is open
    return new TWPublicationEditor(nullptr, &book);
}
const Opener kOnlineBook = [](TWApp*) { return OpenBookEditor(true); };
const Opener kLocalBook = [](TWApp*) { return OpenBookEditor(false); };

class TextFilterKeysTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(LoadProgramResources());
        TWLinkLayoutClasses();
        ASSERT_TRUE(UseKeyboardWithAccents());
    }
    void SetUp() override { ResetDocuments(); }
    void TearDown() override { ResetDocuments(); }
};

bool IsModifier(const wxKeyEvent& event)
{
    switch (event.GetKeyCode()) {
    case 0: // AltGr
    case WXK_SHIFT:
    case WXK_CONTROL:
    case WXK_ALT:
        return true;
    default:
        return false;
    }
}

// The keys land in field, then a last key that no field acts on (the
// right Control) is let go: once that release has reached the field,
// every earlier key has done what it does.  A key is xdotool's name of it,
// pressed and let go; "down K" and "up K" press or let go K alone, so that
// keys overlap, and "sleep S" waits S seconds between two.  The count of
// keys that went down in field, without the modifiers a chord brings.
int PressAndWait(wxTextCtrl* field, const std::vector<std::string>& keys)
{
    int arrived = 0;
    bool done = false;
    auto down = [&](wxKeyEvent& event) {
        event.Skip();
        if (!IsModifier(event))
            ++arrived;
    };
    auto up = [&](wxKeyEvent& event) {
        event.Skip();
        if (event.GetKeyCode() == WXK_CONTROL)
            done = true;
    };
    field->Bind(wxEVT_KEY_DOWN, down);
    field->Bind(wxEVT_KEY_UP, up);
    std::vector<std::string> argv = {"xdotool"};
    for (const std::string& key : keys) {
        const size_t blank = key.find(' ');
        const std::string word = key.substr(0, blank);
        if (blank != std::string::npos && (word == "down" || word == "up" || word == "sleep"))
            argv.insert(argv.end(), {word == "sleep" ? word : "key" + word, key.substr(blank + 1)});
        else
            argv.insert(argv.end(), {"key", "--clearmodifiers", key});
    }
    argv.insert(argv.end(), {"key", "--clearmodifiers", "Control_R"});
    EXPECT_EQ(RunProcess(argv, nullptr, 30), 0);
    EXPECT_TRUE(SpinUntil([&] { return done; }, 20)) << "the last key never came";
    field->Unbind(wxEVT_KEY_DOWN, down);
    field->Unbind(wxEVT_KEY_UP, up);
    return arrived;
}

TEST_F(TextFilterKeysTest, ARefusedKeyOverASelectionChangesNothing)
{
    const struct
    {
        const char* what;
        const Opener& open;
        const char* field;
        wxString text;
        long from, to; // the selection before the keys
        std::vector<std::string> keys;
        wxString after = wxString();            // empty: the text before
        long afterFrom = -1, afterTo = -1;      // -1: the selection before
        // Run as the first key other than a modifier goes down, after the
        // field's rule has seen it: what else happens to the text meanwhile.
        std::function<void(wxTextCtrl*)> atFirstKey = {};
    } rows[] = {
        {"Android package, a capital and a digit", kAndroidPage, "ID_BUNDLEID", "com", 0, 3, {"A", "1"}},
        {"Android package, a capital over a part", kAndroidPage, "ID_BUNDLEID", "com.example", 0, 7, {"Q"}},
        {"Android package, an underscore", kAndroidPage, "ID_BUNDLEID", "com.example", 4, 11, {"underscore"}},
        {"Android package, an accented letter", kAndroidPage, "ID_BUNDLEID", "com", 0, 3, {"eacute"}},
        {"Android package, overwrite mode, no selection", kAndroidPage, "ID_BUNDLEID", "com", 1, 1,
         {"Insert", "A"}},
        {"Android package, a letter the rule admits", kAndroidPage, "ID_BUNDLEID", "com", 0, 3, {"x", "y"},
         "xy", 2, 2},
        {"Android package, overwrite mode, an accented letter", kAndroidPage, "ID_BUNDLEID", "com", 1, 1,
         {"Insert", "eacute"}},
        // The second key goes down before the first comes up, while the
        // program is busy with the first: both reach the field before it
        // runs anything else.
        {"Android package, two refused keys overlapping", kAndroidPage, "ID_BUNDLEID", "com.example", 0, 3,
         {"down eacute", "down udiaeresis", "up eacute", "up udiaeresis"}, "", -1, -1,
         [](wxTextCtrl*) { wxMilliSleep(300); }},
        {"Android package, a refused key overlapping one the rule admits", kAndroidPage, "ID_BUNDLEID",
         "com.example", 0, 3, {"down x", "down eacute", "up x", "up eacute"}, "x.example", 1, 1,
         [](wxTextCtrl*) { wxMilliSleep(300); }},
        // What the program puts in as a refused key goes down stays: the
        // text made shorter (as a removal would, but not of the selection).
        {"Android package, text cut by the program as a refused key goes down", kAndroidPage, "ID_BUNDLEID",
         "com.example", 0, 3, {"eacute"}, "com.exam", 0, 0,
         [](wxTextCtrl* field) { field->ChangeValue("com.exam"); }},
        {"app name", kBasePage, "ID_APPNAME", "Shelf", 0, 5, {"eacute"}},
        {"app version", kBasePage, "ID_APPVERSION", "1.0", 0, 3, {"udiaeresis"}},
        {"copyright", kBasePage, "ID_APPCOPYRIGHT", "Me", 0, 2, {"ntilde"}},
        {"iOS bundle id", kIOSPage, "ID_BUNDLEID", "com.ex", 0, 6, {"eacute"}},
        {"host name", kHostEditor, "ID_LABEL", "H1", 0, 2, {"eacute"}},
        {"host name, a letter the rule admits", kHostEditor, "ID_LABEL", "H1", 0, 2, {"A"}, "A", 1, 1},
        {"host address", kHostEditor, "ID_HOSTADDR", "127.0.0.1", 4, 9, {"udiaeresis"}},
        {"host web address", kHostEditor, "ID_HTTPADDR", "http://h/", 0, 9, {"eacute"}},
        {"host user", kHostEditor, "ID_USERNAME", "anna", 0, 4, {"ntilde"}},
        {"host password", kHostEditor, "ID_PASSWORD", "secret", 0, 6, {"eacute"}},
        {"host folder", kHostEditor, "ID_FOLDER", "pub/books", 4, 9, {"udiaeresis"}},
        {"upload folder", kUploadDialog, "ID_FOLDER", "pub/books", 4, 9, {"udiaeresis"}},
        {"yearly subscription", kSubscriptions, "ID_YEAR", "year_1", 0, 6, {"eacute"}},
        {"half-yearly subscription", kSubscriptions, "ID_HALFYEARLY", "half_1", 0, 6, {"eacute"}},
        {"quarterly subscription", kSubscriptions, "ID_QUARTER", "quarter_1", 0, 9, {"eacute"}},
        {"online book address", kOnlineBook, "ID_URL", "http://127.0.0.1/b/", 0, 19, {"eacute"}},
        {"book folder", kLocalBook, "ID_LOCALPATH", "/home/books", 0, 11, {"udiaeresis"}},
        {"product id", kOnlineBook, "ID_IAP", "book_one", 0, 8, {"ntilde"}},
        {"publish date", kOnlineBook, "ID_PUBLISHDATE", "01-02-2025", 0, 10, {"eacute"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TWApp* app = MakeListedApp("Keys Shelf");
        std::unique_ptr<wxTopLevelWindow> window(row.open(app));
        window->Show();
        window->Raise();
        ASSERT_TRUE(SpinUntil([&] { return window->IsActive(); }, 10));
        auto* field = XRCCTRL(*window, row.field, wxTextCtrl);
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(field->IsShownOnScreen() && field->IsEnabled());
        field->SetFocus();
        ASSERT_TRUE(SpinUntil([&] { return wxWindow::FindFocus() == field; }, 10));
        field->ChangeValue(row.text);
        field->SetSelection(row.from, row.to);
        bool first = true;
        auto atFirstKey = [&](wxKeyEvent& event) {
            event.Skip();
            if (IsModifier(event) || !first)
                return;
            first = false;
            if (row.atFirstKey)
                row.atFirstKey(field);
        };
        field->Bind(wxEVT_KEY_DOWN, atFirstKey);

        const auto pressed = std::count_if(row.keys.begin(), row.keys.end(), [](const std::string& key) {
            return key.rfind("up ", 0) != 0 && key.rfind("sleep ", 0) != 0;
        });
        EXPECT_EQ(PressAndWait(field, row.keys), static_cast<int>(pressed)) << "a key did not reach the field";
        field->Unbind(wxEVT_KEY_DOWN, atFirstKey);
        const wxString after = row.after.empty() ? row.text : row.after;
        EXPECT_EQ(field->GetValue().utf8_string(), after.utf8_string());
        long from = -1, to = -1;
        field->GetSelection(&from, &to);
        EXPECT_EQ(from, row.afterFrom == -1 ? row.from : row.afterFrom);
        EXPECT_EQ(to, row.afterTo == -1 ? row.to : row.afterTo);
        EXPECT_EQ(wxWindow::FindFocus(), field);
        window.reset();
        ResetDocuments();
    }
}

} // namespace
