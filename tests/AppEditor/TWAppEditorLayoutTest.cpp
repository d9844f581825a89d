// tw-test: gui serial screen=1024x768
// Every page of the property sheets and of the new-app wizard, and the book
// and subscription editors, at their default sizes on a small laptop's
// screen (1024x768): no control leaves its parent's area, no two controls
// overlap, no label is cut.  With
// TW_SCREENSHOTS=<folder> each page is also saved there as a PNG.
#include <gtest/gtest.h>

#include <wx/anybutton.h>
#include <wx/bookctrl.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/display.h>
#include <wx/filefn.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/translation.h>
#include <wx/utils.h>
#include <wx/wizard.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <functional>
#include <map>

#include "Certificate.h"
#include "DocumentFixture.h"
#include "GuiFixture.h"
#include "IOSTools.h"
#include "ModalHook.h"
#include "SigningFixture.h"
#include "TWApp.h"
#include "TWAppConfig.h"
#include "TWAppPropertyEditor.h"
#include "TWMultiLineText.h"
#include "TWNewAppWizard.h"
#include "TWPublicationEditor.h"
#include "TWStartup.h"
#include "TWSubscriptEdit.h"
#include "TWUtils.h"
#include "TestSupport.h"

using namespace tw::test;

namespace {

// Only these kinds of controls are measured. Any other window, such as a panel, a list or a book
// control, is walked into by Leaves, and its own children are checked in its place. Buttons of
// every kind are matched through the C++ cast to wxAnyButton rather than through the toolkit's
// class check.
bool IsLeaf(wxWindow* window)
{
    return wxDynamicCast(window, wxStaticText) || dynamic_cast<wxAnyButton*>(window) ||
           wxDynamicCast(window, wxChoice) || wxDynamicCast(window, wxTextCtrl) ||
           wxDynamicCast(window, wxCheckBox) || wxDynamicCast(window, wxRadioButton);
}

// Collects the shown leaf controls under window, depth first and in child order. A hidden child is
// skipped together with everything below it, so only the page on display is measured. A top-level
// child is a window of its own, placed apart from the page, and is skipped as well.
void Leaves(wxWindow* window, std::vector<wxWindow*>& out)
{
    for (wxWindow* child : window->GetChildren()) {
        if (!child->IsShown() || child->IsTopLevel())
            continue;
        if (IsLeaf(child))
            out.push_back(child);
        else
            Leaves(child, out);
    }
}

// Gives the text used in failure messages: the window's name, its label in quotes, then its screen
// position and size. For example, a button named "OK" with the label "Save", at 10,20 and 80 wide
// by 30 high, reads: OK "Save" at 10,20 80x30.
wxString Describe(wxWindow* w)
{
    const wxRect r = w->GetScreenRect();
    return w->GetName() + " \"" + w->GetLabel() + "\"" +
           wxString::Format(" at %d,%d %dx%d", r.x, r.y, r.width, r.height);
}

// Applies the layout rules to every leaf under area. Each leaf must lie inside its parent and
// inside the window top. A label must be at least as wide as its text needs, unless it is
// ellipsized in the middle. Two controls with the same parent must not overlap. When
// TW_SCREENSHOTS names a folder, the screen is also saved there under name.
void Check(wxWindow* area, wxTopLevelWindow* top, const wxString& name)
{
    // Every failure reported below carries the page's name.
    SCOPED_TRACE(name.ToStdString());
    // Rectangles are read only after this pause, so that a layout still pending from selecting or
    // showing the page is not measured half done.
    Spin(300);
    std::vector<wxWindow*> leaves;
    Leaves(area, leaves);
    // With no leaf found, every check below would pass on nothing. An empty list most likely means
    // the page was hidden when it was walked.
    ASSERT_FALSE(leaves.empty());
    // This is the whole top-level window's rectangle on the screen. A leaf outside it is drawn off
    // the window, even when it lies inside its own parent.
    const wxRect client = top->GetScreenRect();
    for (size_t i = 0; i < leaves.size(); ++i) {
        wxWindow* leaf = leaves[i];
        const wxRect own = leaf->GetScreenRect();
        // A control that its sizer left with no area is not drawn, so it can neither overflow nor
        // overlap.
        if (own.width <= 0 || own.height <= 0)
            continue;
        EXPECT_TRUE(leaf->GetParent()->GetScreenRect().Contains(own)) << Describe(leaf);
        EXPECT_TRUE(client.Contains(own)) << Describe(leaf) << " leaves the window";
        // The best size is the width the whole label needs. A narrower label shows only part of
        // its text. The choice check that follows allows one pixel of slack. It is skipped when
        // the tool tip repeats the selection, because the tool tip then shows the text whole.
        if (auto* label = wxDynamicCast(leaf, wxStaticText))
            if (!label->GetLabel().empty() && !(label->GetWindowStyle() & wxST_ELLIPSIZE_MIDDLE))
                EXPECT_GE(own.width, label->GetBestSize().x) << Describe(leaf) << " is cut";
        // A choice shows its entries whole, or its tool tip does.
        if (auto* choice = wxDynamicCast(leaf, wxChoice))
            if (choice->GetSelection() != wxNOT_FOUND &&
                choice->GetToolTipText() != choice->GetStringSelection())
                EXPECT_GE(own.width + 1, choice->GetBestSize().x)
                    << Describe(leaf) << " cuts \"" << choice->GetStringSelection() << "\"";
        // Starting j after i compares each pair of leaves once.
        for (size_t j = i + 1; j < leaves.size(); ++j) {
            const wxRect other = leaves[j]->GetScreenRect();
            // Only siblings are compared. Controls with different parents are laid out by
            // different sizers, and in screen coordinates they may nest, as a control inside a box
            // does.
            if (other.width > 0 && other.height > 0 && leaves[j]->GetParent() == leaf->GetParent())
                EXPECT_FALSE(own.Intersects(other)) << Describe(leaf) << " overlaps " << Describe(leaves[j]);
        }
    }
    // The screenshot is optional and is taken only after the checks, so it never changes what was
    // measured.
    wxString folder;
    if (wxGetEnv("TW_SCREENSHOTS", &folder) && !folder.empty()) {
        // The capture grabs the whole screen, so the window is raised first and given time to
        // repaint on top of the others.
        top->Raise();
        Spin(300);
        RunProcess({"import", "-window", "root", (folder + "/" + name + ".png").ToStdString()}, nullptr, 30);
    }
}

// The widths of a list's columns, summed.
int ColumnsWidth(wxListCtrl* list)
{
    // A list with no columns gives 0. That never equals a real client width, so the test then
    // fails rather than passing on nothing.
    int width = 0;
    for (int c = 0; c < list->GetColumnCount(); ++c)
        width += list->GetColumnWidth(c);
    return width;
}

// Each test gets a freshly reset document home and one listed app that holds a single book. The
// sheets are built for that app, or for no app at all, which gives the settings sheet.
class AppEditorLayoutTest : public ::testing::Test
{
protected:
    // Loaded once for the whole suite. The tests measure the translated texts, since untranslated
    // keys would have other lengths.
    static void SetUpTestSuite()
    {
        // The texts a user reads, not the keys: their lengths decide the layout.
        TWLoadCatalogs(wxString::FromUTF8(ResourcesDir()));
    }
    void SetUp() override
    {
        ASSERT_TRUE(LoadProgramResources());
        // Fails early when the catalogs are missing. wxGetTranslation then returns the key itself,
        // whose first three characters are "App", not "No ".
        ASSERT_EQ(wxGetTranslation("AppIOSInfo_NoIdentity").substr(0, 3), "No ") << "catalogs not found";
        TWLinkLayoutClasses();
        ResetDocuments();
        // The app has one book, so a page that lists books has a row to lay out.
        app = MakeListedApp("Layout Shelf", {MakeEBookFolder(MakeTempDir("b"), "A Book")});
    }
    TWApp* app = nullptr;
};

TEST_F(AppEditorLayoutTest, SheetPages)
{
    // The first pass builds the app's property sheet. The null app builds the settings sheet,
    // which has its own set of pages.
    for (TWApp* which : {app, static_cast<TWApp*>(nullptr)}) {
        TWAppPropertyEditor sheet(which);
        EXPECT_EQ(sheet.GetTitle(), which ? "Properties" : "Settings");
        sheet.Show();
        // Measuring waits until the sheet is actually on the screen. Before that, screen
        // rectangles are not final.
        SpinUntil([&] { return sheet.IsShownOnScreen(); });
        wxBookCtrlBase* book = sheet.GetBookCtrl();
        // Each page is selected before it is checked. An unselected page in the book is hidden,
        // Leaves would skip it, and Check's non-empty assertion would fail.
        for (size_t i = 0; i < book->GetPageCount(); ++i) {
            book->SetSelection(i);
            Check(book->GetPage(i), &sheet,
                  wxString(which ? "Sheet-" : "Settings-") + book->GetPage(i)->GetName());
        }
        // The book list's columns share its width, at its first size and
        // when the sheet is made wider: no blank beside a cut title.
        if (auto* list = wxDynamicCast(sheet.FindWindow(XRCID("ID_BOOKLIST")), wxListCtrl)) {
            // The first pass keeps the sheet's own size. The second pass adds 300 pixels to the
            // width.
            for (int wider : {0, 300}) {
                SCOPED_TRACE(wider);
                // The size is read back each time, so the width grows cumulatively, first by 0 and
                // then by 300.
                sheet.SetSize(sheet.GetSize() + wxSize(wider, 0));
                Spin(200);
                // The columns must fill the client width exactly, with nothing left blank beside
                // them and nothing cut off.
                EXPECT_EQ(ColumnsWidth(list), list->GetClientSize().x);
            }
        }
        // Hidden before the sheet leaves scope, so the next pass does not measure two sheets on
        // the screen.
        sheet.Hide();
    }
}

// The wizard's side image control: a direct child of the wizard.
wxStaticBitmap* SideImage(wxWizard* wizard)
{
    // Only the wizard's direct children are searched, so a bitmap inside a page is never taken for
    // the side image. Returns null when there is none.
    for (wxWindow* child : wizard->GetChildren())
        if (auto* image = wxDynamicCast(child, wxStaticBitmap))
            return image;
    return nullptr;
}

// A file that fails to load from the resources folder counts as a mismatch, so a missing image
// fails the check rather than passing it.
bool SameImage(const wxBitmap& shown, const wxString& file)
{
    wxImage expected;
    if (!expected.LoadFile(wxString::FromUTF8(ResourcesDir()) + "/" + file, wxBITMAP_TYPE_PNG))
        return false;
    return wxImageCompare(shown.ConvertToImage(), expected);
}

// Walks every page of the new-app wizard while it is modal. Each page is checked for its layout,
// its side image, and the room given to its book list's columns.
TEST_F(AppEditorLayoutTest, WizardPages)
{
    // The image each page shows; the publication page keeps the one before.
    const std::map<wxString, wxString> images = {
        {"ID_BASEINFOPAGE", "wizzard1.png"},
        {"ID_PUBLICATION", "wizzard1.png"},
        {"ID_IOSINFOPAGE", "wizzard2.png"},
        {"ID_ANDROIDINFOPAGE", "wizzard3.png"},
    };
    // The app is owned here and outlives the wizard. The wizard is created with new and ended with
    // Destroy, as toolkit top-level windows are.
    auto fresh = std::make_unique<TWApp>();
    auto* wizard = new TWNewAppWizard(fresh.get());
    // The checks run inside the hook's callback, while the wizard is modal and on the screen.
    ModalHook hook;
    int pages = 0;
    hook.Run("ID_NEWAPPWIZARD", [&](wxDialog* dialog) {
        auto* w = static_cast<wxWizard*>(dialog);
        // The client area excludes panels and docks, and it is what the wizard's minimum size is
        // worked out from.
        const wxSize display = wxDisplay(0u).GetClientArea().GetSize();
        const wxSize minimum = TWNewAppWizard::MinimumSize(display);
        // The minimum is 1200x800, capped by the screen. For example, a client area of 1024x740
        // gives 1024x740, and a 1920x1080 one gives 1200x800.
        EXPECT_EQ(minimum, wxSize(std::min(1200, display.x), std::min(800, display.y)));
        // As it opens, after the toolkit's own start-up layout.
        EXPECT_GE(w->GetSize().x, minimum.x);
        EXPECT_GE(w->GetSize().y, minimum.y);
        // Pages are reached through GetNext, in the order the wizard itself uses.
        for (wxWizardPage* page = wizard->GetFirstPage(); page; page = page->GetNext()) {
            // The first page is already current when the hook runs, so it is not shown a second
            // time.
            if (page != w->GetCurrentPage())
                w->ShowPage(page, true);
            // Counting pages guards against a chain that ends early, which would silently check
            // fewer pages.
            ++pages;
            Spin(100);
            wxStaticBitmap* image = SideImage(w);
            ASSERT_NE(image, nullptr) << "the wizard has no image control";
            EXPECT_TRUE(image->IsShownOnScreen());
            // images.at throws for a page name that is missing from the map, so a new page needs
            // its own entry.
            EXPECT_TRUE(SameImage(image->GetBitmap(), images.at(page->GetName())))
                << page->GetName() << " should show " << images.at(page->GetName());
            const wxRect imageRect = image->GetScreenRect();
            // The side image keeps a fixed size whatever the size of the wizard.
            EXPECT_EQ(imageRect.GetSize(), wxSize(164, 312));
            EXPECT_TRUE(w->GetScreenRect().Contains(imageRect));
            // The image sits beside the page, never under it.
            EXPECT_FALSE(imageRect.Intersects(page->GetScreenRect())) << page->GetName();
            Check(page, w, "Wizard-" + page->GetName());
            // Only the page that holds a book list is checked for the width of its columns.
            if (auto* list = wxDynamicCast(page->FindWindow(XRCID("ID_BOOKLIST")), wxListCtrl))
                EXPECT_EQ(ColumnsWidth(list), list->GetClientSize().x) << "a blank beside the columns";
        }
        // Ending with Cancel makes RunModel return once the checks are done.
        dialog->EndModal(wxID_CANCEL);
    });
    wizard->RunModel();
    // Four pages must have been seen. The callback's checks count for nothing if it never ran.
    EXPECT_EQ(pages, 4);
    // Destroy defers the deletion to idle time. The pause lets it happen while the app the wizard
    // points to still exists.
    wizard->Destroy();
    Spin(100);
}

// The iOS page of an app's sheet, its layout checked.
void CheckIOSPage(TWApp* app, const wxString& name, const std::function<void(wxWindow*)>& inspect)
{
    // The sheet is built for app, so its iOS page shows that app's identities and keychain hint.
    TWAppPropertyEditor sheet(app);
    sheet.Show();
    SpinUntil([&] { return sheet.IsShownOnScreen(); });
    wxBookCtrlBase* book = sheet.GetBookCtrl();
    // The page is found by name. If none has that name, nothing is checked or inspected, and no
    // error is raised.
    for (size_t i = 0; i < book->GetPageCount(); ++i)
        if (book->GetPage(i)->GetName() == "ID_IOSINFOPAGE") {
            book->SetSelection(i);
            Check(book->GetPage(i), &sheet, name);
            inspect(book->GetPage(i));
        }
    sheet.Hide();
}

TEST_F(AppEditorLayoutTest, IOSPageWithAndWithoutIdentities)
{
    // The identity list is read once per program: read again for each case.
    *Certificate::Get() = Certificate();
    // The identity list is read again, with no keychain set up yet, so the page shows its
    // no-identity hint.
    ASSERT_EQ(Certificate::Get()->GetCount(), 0);
    // Stored from the first case and compared in the second: a long keychain path must wrap rather
    // than widen the page.
    int pageWidth = 0; // with a short keychain folder
    CheckIOSPage(app, "Sheet-IOS-NoIdentity", [&](wxWindow* page) {
        pageWidth = page->GetSize().x;
        // The hint is the label that stands in for the identity choices when there are none.
        auto* hint = XRCCTRL(*page, "ID_NOIDENTITY", wxStaticText);
        ASSERT_NE(hint, nullptr);
        EXPECT_TRUE(hint->IsShownOnScreen());
        // The folder whole, though a long one is broken over lines.
        EXPECT_TRUE(ContainsWrapped(hint->GetLabelText(), IOS_KeychainFolder())) << hint->GetLabelText();
        // Where identities go, and when they are read.
        EXPECT_TRUE(hint->GetLabelText().Contains("README")) << hint->GetLabelText();
        EXPECT_TRUE(hint->GetLabelText().Contains("start")) << hint->GetLabelText();
        // With no identities, the test identity choice is empty.
        EXPECT_EQ(XRCCTRL(*page, "ID_TEST_CA", wxChoice)->GetCount(), 0u);
    });

    // A keychain folder far wider than the page (a path has no blanks): the
    // hint breaks inside it and stays within the page, every character
    // shown, and the page keeps its width.
    {
        // Each added component is 44 characters long, so the four together add 176 characters to
        // the temporary folder's path. There are no blanks at which the text could wrap. None of
        // the folders needs to exist.
        std::string folder = MakeTempDir("keychain");
        for (int i = 0; i < 4; ++i)
            folder += "/a-keychain-folder-with-a-rather-long-name-" + std::to_string(i);
        // The keychain folder variable points the identity list at the long path. It is then read
        // again so the page sees it.
        setenv("TOMEWRIGHT_KEYCHAIN", folder.c_str(), 1);
        *Certificate::Get() = Certificate();
        ASSERT_EQ(Certificate::Get()->GetCount(), 0);
        CheckIOSPage(app, "Sheet-IOS-NoIdentity-LongKeychain", [&](wxWindow* page) {
            auto* hint = XRCCTRL(*page, "ID_NOIDENTITY", wxStaticText);
            ASSERT_TRUE(hint && hint->IsShownOnScreen());
            wxString shown = hint->GetLabelText();
            // A line break in the label shows that the text was wrapped inside the path.
            EXPECT_TRUE(shown.Contains("\n")) << shown;
            EXPECT_TRUE(ContainsWrapped(shown, wxString::FromUTF8(folder))) << hint->GetLabelText();
            EXPECT_TRUE(page->GetScreenRect().Contains(hint->GetScreenRect()))
                << Describe(hint) << " leaves the page";
            EXPECT_GE(hint->GetSize().x, hint->GetBestSize().x) << Describe(hint) << " is cut";
            // The page keeps its width, so the long path was wrapped rather than allowed to widen
            // the sheet.
            EXPECT_EQ(page->GetSize().x, pageWidth);
            EXPECT_TRUE(wxDisplay(0u).GetClientArea().Contains(page->GetScreenRect()))
                << "the page leaves the screen";
        });
        // Cleared, so the cases below and later tests use the default keychain again.
        unsetenv("TOMEWRIGHT_KEYCHAIN");
    }

    {
        // Activating the signing fixture puts real identities where the list is read from. The
        // reset that follows reads them.
        SigningFixture signing;
        signing.Activate();
        *Certificate::Get() = Certificate();
        ASSERT_GE(Certificate::Get()->GetCount(), 1);
        CheckIOSPage(app, "Sheet-IOS-Identities", [](wxWindow* page) {
            // With identities present, the no-identity hint is hidden.
            EXPECT_FALSE(XRCCTRL(*page, "ID_NOIDENTITY", wxStaticText)->IsShown());
            for (const char* id : {"ID_TEST_CA", "ID_RELEASE_CA"}) {
                auto* choice = XRCCTRL(*page, id, wxChoice);
                ASSERT_GE(choice->GetCount(), 1u) << id;
                CertificateItem item;
                // The label shown must be the one the certificate list gives for the selected
                // index, and it must fit the choice whole.
                Certificate::Get()->GetItem(choice->GetSelection(), item);
                EXPECT_EQ(choice->GetStringSelection(), item.label);
                EXPECT_NE(item.label, item.name) << "the label carries no expiry date";
                // The whole label, expiry date included, in sight.
                EXPECT_GE(choice->GetSize().x + 1, choice->GetBestSize().x) << id;
            }
        });
    }
    *Certificate::Get() = Certificate();
}

// Creating a key replaces the "no key" text with a fingerprint. The page was sized for both from
// the start, so nothing moves.
TEST_F(AppEditorLayoutTest, AndroidPageAfterCreateKey)
{
    // The sheet is fitted to the page while it says there is no key; the
    // fingerprint that replaces that text is wider.
    for (TWApp* which : {app, static_cast<TWApp*>(nullptr)}) {
        // Removing the keystore makes the page open in its "no key" state, which is narrower than
        // a fingerprint.
        wxRemoveFile(TWAppConfig::GetDefaultKeystoreFile());
        TWAppPropertyEditor sheet(which);
        sheet.Show();
        SpinUntil([&] { return sheet.IsShownOnScreen(); });
        wxBookCtrlBase* book = sheet.GetBookCtrl();
        // FindPage gives wxNOT_FOUND when the page is not in this book.
        const int index = book->FindPage(book->FindWindow("ID_ANDROIDINFOPAGE"));
        ASSERT_NE(index, wxNOT_FOUND);
        book->SetSelection(index);
        wxWindow* page = book->GetPage(index);
        Spin(100);
        wxWindow* packageName = page->FindWindow(XRCID("ID_BUNDLEID"));
        ASSERT_NE(packageName, nullptr);
        // The package name field's position is taken before the key is created. A change would
        // mean the layout moved.
        const wxRect before = packageName->GetScreenRect();
        ModalHook hook;
        // Confirms the success message that creating a key shows.
        hook.AnswerAlways("ID_MESSAGEBOX", wxID_OK);
        wxWindow* create = page->FindWindow(XRCID("ID_CREATE_CA"));
        ASSERT_NE(create, nullptr);
        // The click is sent to the button's own handler, just as a real click is, with the event's
        // object set to the button.
        wxCommandEvent click(wxEVT_BUTTON, create->GetId());
        click.SetEventObject(create);
        create->GetEventHandler()->ProcessEvent(click);
        ASSERT_EQ(hook.Count("ID_MESSAGEBOX"), 1) << hook.Describe();
        auto* fingerprint = XRCCTRL(*page, "ID_CAINFO", wxStaticText);
        // The label must have the full length of a fingerprint. A shorter label would still be the
        // "no key" text, or an error.
        ASSERT_EQ(fingerprint->GetLabel().length(), 59u) << fingerprint->GetLabel();
        Check(page, &sheet, wxString(which ? "Sheet" : "Settings") + "-Android-AfterCreateKey");
        // The layout stays put: the fingerprint had its room from the start.
        EXPECT_EQ(packageName->GetScreenRect(), before) << Describe(packageName);
        // Hidden before the next pass opens another sheet.
        sheet.Hide();
    }
}

// The wizard fills a small screen. After a key is created, the wider fingerprint must not push the
// wizard or its Cancel button past the screen's edge.
TEST_F(AppEditorLayoutTest, CreateKeyKeepsTheWizardOnTheScreen)
{
    // The wizard fills a small screen; the fingerprint is wider than the
    // text it replaces, and the wizard must not grow past the screen's edge
    // with it (its Cancel button and its title bar's close button there).
    wxRemoveFile(TWAppConfig::GetDefaultKeystoreFile());
    auto fresh = std::make_unique<TWApp>();
    auto* wizard = new TWNewAppWizard(fresh.get());
    ModalHook hook;
    bool checked = false;
    hook.Run("ID_NEWAPPWIZARD", [&](wxDialog* dialog) {
        auto* w = static_cast<wxWizard*>(dialog);
        // The Android page is found by its name. If it were missing, the assertion would stop the
        // callback.
        wxWizardPage* android = nullptr;
        for (wxWizardPage* page = wizard->GetFirstPage(); page; page = page->GetNext())
            if (page->GetName() == "ID_ANDROIDINFOPAGE")
                android = page;
        ASSERT_NE(android, nullptr);
        // The page is shown directly, without pressing Next. Next would check the earlier pages
        // first.
        w->ShowPage(android, true);
        Spin(100);
        // Set inside the callback, so the hook answers only message boxes raised after the wizard
        // is open.
        hook.AnswerAlways("ID_MESSAGEBOX", wxID_OK);
        wxWindow* create = android->FindWindow(XRCID("ID_CREATE_CA"));
        ASSERT_NE(create, nullptr);
        wxCommandEvent click(wxEVT_BUTTON, create->GetId());
        click.SetEventObject(create);
        create->GetEventHandler()->ProcessEvent(click);
        ASSERT_EQ(hook.Count("ID_MESSAGEBOX"), 1) << hook.Describe();
        ASSERT_EQ(XRCCTRL(*android, "ID_CAINFO", wxStaticText)->GetLabel().length(), 59u);
        // The wizard may resize itself after the label changes, so it is measured only after this
        // pause.
        Spin(300);
        // This is the client area of the display the wizard is on, not necessarily display 0.
        const wxRect screen = wxDisplay(w).GetClientArea();
        EXPECT_TRUE(screen.Contains(w->GetScreenRect())) << Describe(w) << " leaves the screen";
        // The Cancel button is found by its stock identifier among the wizard's own children.
        wxWindow* cancel = w->FindWindow(wxID_CANCEL);
        ASSERT_NE(cancel, nullptr);
        EXPECT_TRUE(screen.Contains(cancel->GetScreenRect())) << Describe(cancel) << " leaves the screen";
        Check(android, w, "Wizard-Android-AfterCreateKey");
        // Set only when every check above has run. If an assertion leaves the callback early, the
        // flag stays false and the test fails.
        checked = true;
        dialog->EndModal(wxID_CANCEL);
    });
    wizard->RunModel();
    EXPECT_TRUE(checked);
    wizard->Destroy();
    Spin(100);
}

// Each editor lives in its own block, so it is destroyed before the next one is shown.
TEST_F(AppEditorLayoutTest, Editors)
{
    {
        TWBookInfo book;
        // A book with an in-app purchase item opens the editor in its paid form, with the fields
        // that form adds.
        book.iapItem = "com.example.paid";
        TWPublicationEditor editor(nullptr, &book);
        editor.Show();
        SpinUntil([&] { return editor.IsShownOnScreen(); });
        Check(&editor, &editor, "BookEditor-Paid");
    }
    {
        // Opened with no book, the editor shows the form for a new book.
        TWPublicationEditor editor(nullptr, nullptr);
        editor.Show();
        SpinUntil([&] { return editor.IsShownOnScreen(); });
        Check(&editor, &editor, "BookEditor-New");
    }
    {
        TWSubscriptEdit editor(nullptr, app);
        editor.Show();
        SpinUntil([&] { return editor.IsShownOnScreen(); });
        Check(&editor, &editor, "SubscriptionEditor");
    }
    {
        // A fixed date keeps the calendar's content, and so its layout, the same on every run.
        DatePickDialog picker(nullptr, wxDateTime(5, wxDateTime::Mar, 2013));
        picker.Show();
        SpinUntil([&] { return picker.IsShownOnScreen(); });
        Check(&picker, &picker, "DatePicker");
    }
}

} // namespace
