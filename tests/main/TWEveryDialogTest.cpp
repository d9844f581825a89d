// tw-test: gui timeout=300
// Every window layout of res.zip, with the program's catalogs: no text on
// screen is still a catalog key, and Escape closes every dialog (or, for
// the boxes that wait for work, leaves it open on purpose).  The layouts
// are enumerated from the archive, so a new one fails here until the test
// knows how to open it.  With TW_SCREENSHOTS=<folder> each dialog is saved
// there as a PNG before Escape is pressed.
#include <gtest/gtest.h>

#include <wx/bookctrl.h>
#include <wx/control.h>
#include <wx/ctrlsub.h>
#include <wx/datetime.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/propdlg.h>
#include <wx/regex.h>
#include <wx/textentry.h>
#include <wx/toolbar.h>
#include <wx/translation.h>
#include <wx/utils.h>
#include <wx/wfstream.h>
#include <wx/wizard.h>
#include <wx/xml/xml.h>
#include <wx/xrc/xmlres.h>
#include <wx/zipstrm.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

#include "CredentialStore.h"
#include "DocumentFixture.h"
#include "FTPServerFixture.h"
#include "GuiFixture.h"
#include "ModalHook.h"
#include "TWAbout.h"
#include "TWApp.h"
#include "TWAppConfig.h"
#include "TWAppPropertyEditor.h"
#include "TWAppPublishReport.h"
#include "TWAppPublishWindow.h"
#include "TWBookInfo.h"
#include "TWCodesignIPA.h"
#include "TWFTP.h"
#include "TWFTPHostEditor.h"
#include "TWFTPSelectFolder.h"
#include "TWFTPWaitBox.h"
#include "TWManageIndex.h"
#include "TWMessageBox.h"
#include "TWMultiLineText.h"
#include "TWNewAppWizard.h"
#include "TWProvisionEditor.h"
#include "TWPublicationEditor.h"
#include "TWStartup.h"
#include "TWSubscriptEdit.h"
#include "TWUploadIndex.h"
#include "TestSupport.h"

using namespace tw::test;

namespace {

struct Layout
{
    wxString name;
    wxString className;
};

// The top-level objects of every layout file in res.zip.
std::vector<Layout> ArchiveLayouts()
{
    std::vector<Layout> layouts;
    // The archive is read straight from the resources folder. A missing archive gives an empty
    // list, and the callers' checks for more than 20 layouts then fail.
    wxFFileInputStream file(wxString::FromUTF8(ResourcesDir()) + "/res.zip");
    if (!file.IsOk())
        return layouts;
    wxZipInputStream zip(file, wxConvUTF8);
    for (std::unique_ptr<wxZipEntry> entry(zip.GetNextEntry()); entry;
         entry.reset(zip.GetNextEntry())) {
        // Only .xrc entries are layouts; any other archive member is passed over without being
        // read.
        if (!entry->GetName().EndsWith(".xrc"))
            continue;
        wxXmlDocument xml;
        // Load reads from the zip stream at the current entry. An entry that does not parse is
        // skipped and does not end the enumeration.
        if (!xml.Load(zip))
            continue;
        // Only the root's direct object children count, so objects nested inside a dialog are not
        // listed as layouts. Comments and text nodes fail the type check.
        for (wxXmlNode* node = xml.GetRoot()->GetChildren(); node; node = node->GetNext())
            if (node->GetType() == wxXML_ELEMENT_NODE && node->GetName() == "object")
                layouts.push_back({node->GetAttribute("name"), node->GetAttribute("class")});
    }
    return layouts;
}

// Every key of a compiled catalog with its text.
void ReadCatalog(const std::string& path, std::map<wxString, wxString>& keys)
{
    const std::string mo = ReadFile(path);
    // The whole catalog is held in memory. word reads a 32-bit value in host order at a byte
    // offset, and gives 0 when the four bytes would pass the end, so a short file reads as zeros.
    auto word = [&](size_t at) -> uint32_t {
        uint32_t value = 0;
        if (at + 4 <= mo.size())
            std::memcpy(&value, mo.data() + at, 4);
        return value;
    };
    // An ASSERT in a void helper returns only from ReadCatalog; the caller's check that Size
    // exceeds 100 then catches the catalog that was refused.
    ASSERT_EQ(word(0), 0x950412deu) << path << " is not a catalog of this machine's byte order";
    // The header words at offsets 8, 12 and 16 give the entry count and where the key table and
    // the text table start.
    const uint32_t count = word(8), keysAt = word(12), textsAt = word(16);
    auto string = [&](uint32_t table, uint32_t i) {
        // Each table entry is 8 bytes, a length and then an offset. For example, entry 2 of a key
        // table at 28 has its length read at 44 and its offset at 48.
        const uint32_t length = word(table + 8 * i), at = word(table + 8 * i + 4);
        // A string that would run past the file's end comes back empty.
        return at + length <= mo.size() ? wxString::FromUTF8(mo.data() + at, length) : wxString();
    };
    // Entries with an empty key are left out. A key that appears again overwrites the earlier text
    // in the map.
    for (uint32_t i = 0; i < count; ++i)
        if (!string(keysAt, i).empty())
            keys[string(keysAt, i)] = string(textsAt, i);
}

// Holds every key of the English catalogs with its text. It also indexes each underscored key by
// its form without underscores, so KeyIn can recognise a key that is shown with its underscores
// removed.
class Catalog
{
public:
    Catalog()
    {
        // lang.mo is read before en.mo, so where both hold a key, the text from en.mo is kept.
        for (const char* name : {"lang", "en"})
            ReadCatalog(ResourcesDir() + "/en/" + name + ".mo", keys);
        for (const auto& [key, text] : keys)
            if (key.Contains("_")) {
                // For example, the key TB_Publish is also found as TBPublish.
                wxString squeezed = key;
                squeezed.Replace("_", "");
                withoutUnderscore[squeezed] = key;
            }
    }
    size_t Size() const { return keys.size(); }

    // Why text on screen is still a key; empty when it reads as text.
    wxString KeyIn(const wxString& text) const
    {
        if (text.empty())
            return {};
        const auto key = keys.find(text);
        // A key whose catalog text is the key itself is not reported, because the screen then
        // shows exactly what the catalog gives.
        if (key != keys.end() && key->second != text)
            return "the untranslated key";
        const auto squeezed = withoutUnderscore.find(text);
        if (squeezed != withoutUnderscore.end())
            return "the key " + squeezed->second + " without its underscore";
        // A key no catalog holds: one word of letters, digits and
        // underscores, with an underscore or a capital inside it.
        static const wxRegEx word("^[A-Za-z0-9_]+$");
        // inner matches an underscore, a lower-case letter followed by a capital, or two capitals
        // followed by a lower-case letter. "FTPHost" matches at "PHo", while "Hello" matches none
        // of these and reads as text.
        static const wxRegEx inner("(_|[a-z][A-Z]|[A-Z]{2}[a-z])");
        // Texts of three characters or fewer are never flagged by shape, so a short word such as
        // "OK" passes.
        if (text.length() > 3 && word.Matches(text) && inner.Matches(text))
            return "shaped like a key";
        return {};
    }

private:
    std::map<wxString, wxString> keys;
    std::map<wxString, wxString> withoutUnderscore; // key without '_' -> key
};

// Holds one text found on screen with where it was found (window name, class and property), for
// use in failure messages.
struct ShownText
{
    wxString where;
    wxString text;
};

// Records the label and the help of each item and recurses into submenus under the same prefix.
// Empty texts are recorded too; they pass because KeyIn returns empty for them.
void MenuTexts(wxMenu* menu, const wxString& where, std::vector<ShownText>& out)
{
    for (wxMenuItem* item : menu->GetMenuItems()) {
        out.push_back({where + " item", item->GetItemLabelText()});
        out.push_back({where + " item help", item->GetHelp()});
        if (item->GetSubMenu())
            MenuTexts(item->GetSubMenu(), where, out);
    }
}

// Every text a window and its children show: titles, labels, tool tips,
// hints, values, list entries, column headings, page names, menus, tools.
void WindowTexts(wxWindow* window, std::vector<ShownText>& out)
{
    // where prefixes each record with the window's name and class name, so a failure points at the
    // widget that shows the text.
    const wxString where = window->GetName() + " (" + window->GetClassInfo()->GetClassName() + ")";
    // A top-level window contributes its title, and any other control contributes its label with
    // mnemonics removed.
    if (auto* top = wxDynamicCast(window, wxTopLevelWindow))
        out.push_back({where + " title", top->GetTitle()});
    else if (auto* control = wxDynamicCast(window, wxControl))
        out.push_back({where + " label", control->GetLabelText()});
    out.push_back({where + " tool tip", window->GetToolTipText()});
    // dynamic_cast is used here because wxTextEntry and wxItemContainerImmutable are mix-in
    // interfaces that wxDynamicCast, which works through class info, cannot reach.
    if (auto* entry = dynamic_cast<wxTextEntry*>(window)) {
        out.push_back({where + " hint", entry->GetHint()});
        out.push_back({where + " value", entry->GetValue()});
    }
    if (auto* items = dynamic_cast<wxItemContainerImmutable*>(window))
        for (unsigned i = 0; i < items->GetCount(); ++i)
            out.push_back({where + " entry", items->GetString(i)});
    // Only report view has columns. For any other view, the loop condition stops it at once.
    if (auto* list = wxDynamicCast(window, wxListCtrl))
        for (int i = 0; list->InReportView() && i < list->GetColumnCount(); ++i) {
            wxListItem column;
            // Only the column's text is asked for.
            column.SetMask(wxLIST_MASK_TEXT);
            list->GetColumn(i, column);
            out.push_back({where + " column", column.GetText()});
        }
    if (auto* book = wxDynamicCast(window, wxBookCtrlBase))
        for (size_t i = 0; i < book->GetPageCount(); ++i)
            out.push_back({where + " page", book->GetPageText(i)});
    if (auto* frame = wxDynamicCast(window, wxFrame))
        if (wxMenuBar* bar = frame->GetMenuBar())
            for (size_t i = 0; i < bar->GetMenuCount(); ++i) {
                out.push_back({where + " menu", bar->GetMenuLabelText(i)});
                MenuTexts(bar->GetMenu(i), where, out);
            }
    if (auto* tools = wxDynamicCast(window, wxToolBar))
        for (size_t i = 0; i < tools->GetToolsCount(); ++i) {
            const wxToolBarToolBase* tool = tools->GetToolByPos(int(i));
            out.push_back({where + " tool", tool->GetLabel()});
            out.push_back({where + " tool help", tool->GetShortHelp()});
        }
    // Children are walked depth first, so each descendant's texts follow its parent's.
    for (wxWindow* child : window->GetChildren())
        WindowTexts(child, out);
}

// A window made from a layout, as the program's classes make theirs: the
// instance first, then the layout loaded into it.
wxWindow* LoadLayout(const Layout& layout, wxWindow* host)
{
    wxXmlResource* resources = wxXmlResource::Get();
    wxWindow* window = nullptr;
    wxWindow* parent = nullptr;
    // Only these five classes can be made. Any other class name gives null, which the test reports
    // as "no way to make".
    if (layout.className == "wxDialog")
        window = new wxDialog;
    else if (layout.className == "wxFrame")
        window = new wxFrame;
    else if (layout.className == "wxWizard")
        window = new wxWizard;
    else if (layout.className == "wxPropertySheetDialog")
        window = new wxPropertySheetDialog;
    else if (layout.className == "wxPanel")
        window = new wxPanel, parent = host;
    if (!window)
        return nullptr;
    // When loading fails, the empty instance is deleted so that it does not linger as an unshown
    // window.
    if (!resources->LoadObject(window, parent, layout.name, layout.className)) {
        delete window;
        return nullptr;
    }
    return window;
}

void SaveScreenshot(wxTopLevelWindow* window, const wxString& name)
{
    wxString folder;
    // When TW_SCREENSHOTS is unset or empty, nothing is captured.
    if (!wxGetEnv("TW_SCREENSHOTS", &folder) || folder.empty())
        return;
    // Raising the window and spinning for 300 lets it come to the front and paint before the
    // capture.
    window->Raise();
    Spin(300);
    const wxRect r = window->GetScreenRect();
    // The root window is captured and cropped with a 4-pixel margin around the dialog. A 400x300
    // dialog at (2,50) gives "408x308+0+46", with the left edge clamped at 0.
    RunProcess({"import", "-window", "root", "-crop",
                wxString::Format("%dx%d+%d+%d", r.width + 8, r.height + 8, std::max(0, r.x - 4),
                                 std::max(0, r.y - 4))
                    .ToStdString(),
                (folder + "/" + name + ".png").ToStdString()},
               nullptr, 30);
}

class EveryDialogTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // What a user reads: the layouts are translated as they are made.
        TWLoadCatalogs(wxString::FromUTF8(ResourcesDir()));
    }
    void SetUp() override
    {
        // Every test starts from the program's own resources, catalogs and layout classes, with
        // credentials held in a fresh memory store.
        ASSERT_TRUE(LoadProgramResources());
        ASSERT_NE(wxGetTranslation("TB_Publish"), "TB_Publish") << "catalogs not found";
        TWLinkLayoutClasses();
        CredentialStore::Install(CredentialStore::CreateMemoryStore());
        ResetDocuments();
        // The dialogs that take an app are opened on this one: a listed app with one e-book folder
        // and a temporary output folder.
        app = MakeListedApp("Escape Shelf", {MakeEBookFolder(MakeTempDir("books"), "A Book")});
        app->config.outputPath = wxString::FromUTF8(MakeTempDir("output"));
    }
    // Puts back port 21 and the value 10, which EscapeClosesEveryDialog replaces with the test
    // server's port and 5.
    void TearDown() override { TWFTP::SetConnectionSettings(21, 10); }

    TWApp* app = nullptr;
};

TEST_F(EveryDialogTest, NoTextIsACatalogKey)
{
    const Catalog catalog;
    // The minimum counts keep the check from passing over an empty catalog or archive.
    ASSERT_GT(catalog.Size(), 100u);
    const std::vector<Layout> layouts = ArchiveLayouts();
    ASSERT_GT(layouts.size(), 20u);
    // Panels are loaded into this frame, which lives until the loop has ended.
    wxFrame host(nullptr, wxID_ANY, "host");
    for (const Layout& layout : layouts) {
        SCOPED_TRACE((layout.name + " " + layout.className).ToStdString());
        wxWindow* window = LoadLayout(layout, &host);
        // The ASSERT stops the test at the first layout class that LoadLayout cannot make.
        ASSERT_NE(window, nullptr) << "no way to make a " << layout.className;
        std::vector<ShownText> texts;
        WindowTexts(window, texts);
        for (const ShownText& shown : texts) {
            const wxString why = catalog.KeyIn(shown.text);
            EXPECT_TRUE(why.empty()) << shown.where << " shows \"" << shown.text << "\": " << why;
        }
        // For top-level windows, Destroy defers deletion to idle time. The Spin after the loop
        // lets those deletions run before host goes out of scope.
        window->Destroy();
    }
    Spin();
}

// What Escape ends a dialog with; kStaysOpen for the boxes that only the
// end of their work may close.
constexpr int kStaysOpen = wxID_NONE;

struct Opener
{
    // The return code Escape must leave, or kStaysOpen when Escape must not end the dialog.
    int escape;
    // Opens the dialog modally, as the program does; hook may get rules for
    // the dialogs on the way to it.
    std::function<void(ModalHook& hook)> open;
};

TEST_F(EveryDialogTest, EscapeClosesEveryDialog)
{
    // A local FTP server gives the FTP dialogs a host that answers. The connection settings
    // changed here are restored in TearDown.
    FTPTestServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    TWFTP::SetConnectionSettings(server.Port(), 5);
    // The folder picker and the host editor both work on this host, which logs in with the
    // server's own user.
    TWFTPHost host;
    host.address = "127.0.0.1";
    host.username = server.User();
    host.password = server.Password();
    TWBookInfo book;

    // Keyed by layout name. Each opener returns only once its dialog has ended, because ShowModal,
    // the wizard's run and the message boxes block until then.
    const std::map<wxString, Opener> openers = {
        {"ID_ABOUT", {wxID_OK, [](ModalHook&) { TWAbout(nullptr).ShowModal(); }}},
        {"ID_APPPROPERTY", {wxID_CANCEL, [&](ModalHook&) { TWAppPropertyEditor(app).ShowModal(); }}},
        {"ID_CODESIGNIPA", {wxID_CANCEL, [](ModalHook&) { TWCodesignIPA(nullptr).ShowModal(); }}},
        {"ID_CODESIGNIPAPROGRESS",
         {kStaysOpen, [](ModalHook&) { TWCodesignIPAProgress(nullptr).ShowModal(); }}},
        {"ID_DATEPICK",
         {wxID_CANCEL, [](ModalHook&) { DatePickDialog(nullptr, wxDateTime::Now()).ShowModal(); }}},
        {"ID_FTPSELECTFOLDER",
         {wxID_CANCEL,
          [&](ModalHook& hook) {
              // The wait box shown during the first listing gets a rule that does nothing to it,
              // so that it is expected rather than counted among the hook's unexpected dialogs.
              hook.Run("ID_WAITDIALOG", [](wxDialog*) {}); // the first listing
              TWFTPSelectFolder(nullptr, host, "").ShowModal();
          }}},
        {"ID_HOSTEDITOR",
         {wxID_CANCEL, [&](ModalHook&) { TWFTPHostEditor(nullptr, &host).ShowModal(); }}},
        {"ID_LIBRARYINDEXUPLOADREPORT",
         {wxID_OK,
          [](ModalHook&) {
              TWUploadLibraryIndexReport(nullptr, "http://www.example.com/books/Shelf.xml").ShowModal();
          }}},
        {"ID_MANAGEINDEX", {wxID_CANCEL, [&](ModalHook&) { TWManageIndex(nullptr, app).ShowModal(); }}},
        {"ID_MESSAGEBOX", {wxID_OK, [](ModalHook&) { wxShowUserMsgBox(nullptr, "A message."); }}},
        {"ID_NEWAPPWIZARD",
         {wxID_CANCEL,
          [](ModalHook&) {
              // The wizard works on an app of its own, so cancelling it leaves the fixture's app
              // untouched. It is made with new and ended with Destroy.
              TWApp fresh;
              auto* wizard = new TWNewAppWizard(&fresh);
              wizard->RunModel();
              wizard->Destroy();
          }}},
        {"ID_PROVISIONEDITOR",
         {wxID_CANCEL, [](ModalHook&) { TWProvisionEditor(nullptr, PROVISION_ADHOC).ShowModal(); }}},
        {"ID_PUBLICATIONEDITOR",
         {wxID_CANCEL, [&](ModalHook&) { TWPublicationEditor(nullptr, &book).ShowModal(); }}},
        {"ID_PUBLISHFAILED", {wxID_CANCEL, [&](ModalHook&) { TWAppPublishFailed(nullptr, app).ShowModal(); }}},
        {"ID_PUBLISHREPORT", {wxID_CANCEL, [&](ModalHook&) { TWAppPublishReport(nullptr, app).ShowModal(); }}},
        {"ID_PUBLISHWINDOW", {wxID_CANCEL, [&](ModalHook&) { TWAppPublishWindow(app, nullptr).ShowModal(); }}},
        {"ID_SERVERLISTGENERATEREPORT",
         {wxID_OK, [](ModalHook&) { ServerListGenerateReport(nullptr, "/tmp/Shelf.xml").ShowModal(); }}},
        {"ID_SUBSCRIPTEDIT", {wxID_CANCEL, [&](ModalHook&) { TWSubscriptEdit(nullptr, app).ShowModal(); }}},
        {"ID_UPLOADINDEX", {wxID_CANCEL, [&](ModalHook&) { TWUploadIndex(nullptr, app).ShowModal(); }}},
        {"ID_WAITDIALOG",
         {kStaysOpen,
          [](ModalHook&) {
              // The wait box is loaded and shown through the program's own functions and is
              // destroyed here once TWShowFTPWaitBox returns.
              wxDialog* box = TWLoadFTPWaitBox(nullptr);
              TWShowFTPWaitBox(box);
              box->Destroy();
          }}},
        {"ID_YESNOMESSAGEBOX", {wxID_NO, [](ModalHook&) { wxYesNoMsgBox(nullptr, "A question?"); }}},
        // Made in code, not from a layout: the licence viewer.
        {"dialog", {wxID_CLOSE, [](ModalHook&) { TWAbout(nullptr).ShowLicense(); }}},
    };

    int dialogs = 0;
    // This first pass requires an opener for every dialog-kind layout in the archive. Frames and
    // panels are not opened by this test.
    for (const Layout& layout : ArchiveLayouts()) {
        if (layout.className != "wxDialog" && layout.className != "wxWizard" &&
            layout.className != "wxPropertySheetDialog")
            continue;
        ++dialogs;
        EXPECT_EQ(openers.count(layout.name), 1u)
            << "the dialog " << layout.name << " is new: tell this test how to open it";
    }
    EXPECT_GT(dialogs, 20);

    // The map runs in name order, so "dialog" comes after every ID_ name, because lower-case
    // letters sort after capitals.
    for (const auto& [name, opener] : openers) {
        SCOPED_TRACE(name.ToStdString());
        // Each dialog gets a fresh hook, so the counts and unexpected dialogs of one do not carry
        // over to the next.
        ModalHook hook;
        bool closed = false;
        int result = wxID_NONE;
        // The action is registered for the dialog named name, and the hook is passed on to open. A
        // structured binding cannot be captured before C++20, so name is copied in an init
        // capture.
        opener.open(hook.Run(name, [&, name = name](wxDialog* dialog) {
            // The test waits until the dialog is on screen, so that the screenshot and the key
            // press reach a visible window.
            SpinUntil([&] { return dialog->IsShownOnScreen(); });
            SaveScreenshot(dialog, "Escape-" + name);
            // The return code is read inside the action, while the dialog still exists; once open
            // returns, its stack dialog is gone.
            closed = PressKeyToClose(dialog, WXK_ESCAPE);
            result = dialog->GetReturnCode();
        }));
        // The dialog must appear exactly once. A count of zero means open never reached it, and
        // the ASSERT stops the test there.
        ASSERT_EQ(hook.Count(name), 1) << hook.Describe();
        if (opener.escape == kStaysOpen) {
            EXPECT_FALSE(closed) << "Escape ended a box that waits for its work";
        } else {
            EXPECT_TRUE(closed) << "Escape left it open";
            // The return code is compared only when Escape actually ended the dialog.
            if (closed)
                EXPECT_EQ(result, opener.escape);
        }
        EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
        // Spinning between dialogs lets the deferred deletions and pending events of one dialog
        // finish before the next opens.
        Spin();
    }
}

} // namespace
