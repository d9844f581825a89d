// tw-test: gui
// Every window of the publishing road at its default size: no control is
// cut by its parent, no two controls overlap, no label is clipped.  With
// TW_SCREENSHOTS=<folder> each window is also saved there as a PNG (for a
// person to look at).
#include <gtest/gtest.h>

#include <wx/anybutton.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/stattext.h>
#include <wx/translation.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <functional>
#include <memory>

#include "DocumentFixture.h"
#include "GuiFixture.h"
#include "TWAbout.h"
#include "TWApp.h"
#include "TWAppController.h"
#include "TWAppManageView.h"
#include "TWAppPublishReport.h"
#include "TWAppPublishWindow.h"
#include "TWCodesignIPA.h"
#include "TWConfig.h"
#include "TWMainFrame.h"
#include "TWMessageBox.h"
#include "TWMultiLineText.h"
#include "TWProvisionEditor.h"
#include "TWStartup.h"
#include "TestSupport.h"
#include "ModalHook.h"

using namespace tw::test;

namespace {

// A leaf is a control whose own rectangle is checked: static texts, any class derived from
// wxAnyButton, choices, list boxes and gauges. Every other child is treated as a container and
// searched through instead.
bool IsLeafControl(wxWindow* window)
{
    return wxDynamicCast(window, wxStaticText) || dynamic_cast<wxAnyButton*>(window) ||
           wxDynamicCast(window, wxChoice) || wxDynamicCast(window, wxListBox) ||
           wxDynamicCast(window, wxGauge);
}

// Walks the children depth first and appends leaves in child order. Containers are never added
// themselves, so a panel and the button inside it are never reported as overlapping.
void CollectLeaves(wxWindow* window, std::vector<wxWindow*>& leaves)
{
    for (wxWindow* child : window->GetChildren()) {
        // A hidden child is skipped together with its whole subtree. A top-level child such as an
        // owned dialog is left for its own check, because its rectangle need not lie inside this
        // window.
        if (!child->IsShown() || child->IsTopLevel())
            continue;
        if (IsLeafControl(child))
            leaves.push_back(child);
        else
            CollectLeaves(child, leaves);
    }
}

// Builds the text used in failure messages. For example, a window named button, labelled OK, at
// 10,20 with size 80x30 reads: button "OK" at 10,20 80x30.
wxString Describe(wxWindow* window)
{
    wxString text = window->GetName() + " \"" + window->GetLabel() + "\"";
    const wxRect r = window->GetScreenRect();
    return text + wxString::Format(" at %d,%d %dx%d", r.x, r.y, r.width, r.height);
}

// The whole screen goes into the screenshot when cropped is false.
void CheckLayout(wxTopLevelWindow* window, const wxString& name, bool cropped = true)
{
    // Every failure below carries the window's name, so a test that checks many windows shows
    // which one broke.
    SCOPED_TRACE(name.ToStdString());
    window->Show();
    // Geometry read before the window is on screen can be stale. It waits until the window is
    // shown, then spins further so pending layout runs before any rectangle is read.
    SpinUntil([&] { return window->IsShownOnScreen(); });
    Spin(200);

    std::vector<wxWindow*> leaves;
    CollectLeaves(window, leaves);
    // With no leaves, every check below would pass without testing anything.
    ASSERT_FALSE(leaves.empty());
    for (wxWindow* leaf : leaves) {
        // Inside its parent's visible area.
        const wxRect parent = leaf->GetParent()->GetScreenRect();
        const wxRect own = leaf->GetScreenRect();
        // A leaf with zero width or height is skipped, because containment means nothing for an
        // empty rectangle.
        if (own.width > 0 && own.height > 0) {
            EXPECT_TRUE(parent.Contains(own)) << Describe(leaf) << " leaves " << Describe(leaf->GetParent());
        }
        // A label shows its whole text unless it is meant to cut it.
        if (auto* label = wxDynamicCast(leaf, wxStaticText)) {
            // Labels with any ellipsize style are meant to cut their text, so only the other
            // labels are held to their best size.
            const bool cuts = label->HasFlag(wxST_ELLIPSIZE_END) || label->HasFlag(wxST_ELLIPSIZE_MIDDLE) ||
                              label->HasFlag(wxST_ELLIPSIZE_START);
            if (!cuts && !label->GetLabel().empty() && own.width > 0) {
                const wxSize best = label->GetBestSize();
                // One pixel of slack absorbs rounding. With a best width of 100, an actual width
                // of 99 passes (99+1 ≥ 100) but 98 fails.
                EXPECT_GE(own.width + 1, best.x) << "clipped: " << Describe(label);
                EXPECT_GE(own.height + 1, best.y) << "clipped: " << Describe(label);
            }
        }
        if (auto* button = dynamic_cast<wxAnyButton*>(leaf)) {
            // Buttons are checked for width only; their height is not compared.
            EXPECT_GE(own.width + 1, button->GetBestSize().x) << "clipped: " << Describe(button);
        }
    }
    // Each unordered pair is compared once, so n leaves give n(n-1)/2 checks; for example, 10
    // leaves give 45.
    for (size_t i = 0; i < leaves.size(); ++i)
        for (size_t j = i + 1; j < leaves.size(); ++j) {
            const wxRect a = leaves[i]->GetScreenRect();
            const wxRect b = leaves[j]->GetScreenRect();
            // Empty rectangles are skipped here as well, by the same rule as the containment
            // check.
            if (a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0) {
                EXPECT_FALSE(a.Intersects(b)) << Describe(leaves[i]) << " overlaps " << Describe(leaves[j]);
            }
        }

    wxString folder;
    // Screenshots are taken only when the variable names a non-empty folder; otherwise only the
    // layout checks run.
    if (wxGetEnv("TW_SCREENSHOTS", &folder) && !folder.empty()) {
        // Raises the window first so nothing covers it when the whole root window is captured.
        window->Raise();
        Spin(300);
        const wxRect r = window->GetScreenRect();
        // The name is used directly as the file name, so two calls with the same name overwrite
        // one image.
        const std::string png = (folder + "/" + name + ".png").ToStdString();
        // The crop keeps a 4-pixel margin and is clamped at the screen's top-left corner. A window
        // at 2,50 of size 300x200 gives 308x208+0+46.
        if (cropped)
            RunProcess({"import", "-window", "root", "-crop",
                        wxString::Format("%dx%d+%d+%d", r.width + 8, r.height + 8,
                                         std::max(0, r.x - 4), std::max(0, r.y - 4)).ToStdString(),
                        png});
        else
            RunProcess({"import", "-window", "root", png});
    }
    // Hiding the window afterwards keeps it from covering the next window that is checked or
    // captured.
    window->Hide();
}

class WindowLayoutTest : public ::testing::Test
{
protected:
    // Catalogues are loaded once for the whole suite, before any SetUp runs.
    static void SetUpTestSuite()
    {
        // The texts a user reads, not the keys: their lengths decide the layout.
        TWLoadCatalogs(wxString::FromUTF8(ResourcesDir()));
    }
    void SetUp() override
    {
        ASSERT_TRUE(LoadProgramResources());
        // If the key came back untranslated, every label would be measured on its key, and the
        // layout checks would test the wrong widths.
        ASSERT_EQ(wxGetTranslation("TB_Publish"), "Publish") << "catalogs not found";
        TWLinkLayoutClasses();
        ResetDocuments();
        TWConfig::Get()->autoCreateFirstApp = false;
        // The long app name, error and reason give the labels text near the widest they meet in
        // use.
        app = MakeListedApp("A Longer App Name For The Layout",
                            {MakeEBookFolder(MakeTempDir("books"), "Book")});
        // These options are turned on so the windows built from this app are checked with iOS and
        // Android export in effect.
        app->config.enableIOSExport = true;
        app->config.iosInfo.enableTestOutput = true;
        app->config.iosInfo.enableAppStoreOutput = true;
        app->config.enableAndroidExport = true;
        app->config.outputPath = wxString::FromUTF8(MakeTempDir("output"));
        app->SetExportError("Fail to build the Android package from the template: apktool "
                            "ended with status 1. Error Code: 2031");
        app->SetExportReason("can't open file '/media/usb/Books/A Longer App Name For The Layout/"
                             "Android/A Longer App Name For The Layout.apk.part' (error 1: "
                             "Operation not permitted)");
    }
    // Set in SetUp and used by both tests; most windows below take their texts and settings from
    // it.
    TWApp* app = nullptr;
};

TEST_F(WindowLayoutTest, EveryWindowAtItsDefaultSize)
{
    {
        // The frame's position and size are set in the config before the frame is built, so the
        // MainFrame check runs at a fixed 960x680.
        TWConfig::Get()->mainWindowX = 20;
        TWConfig::Get()->mainWindowY = 20;
        TWConfig::Get()->mainWindowWidth = 960;
        TWConfig::Get()->mainWindowHeight = 680;
        std::unique_ptr<TWMainFrame> frame(new TWMainFrame());
        CheckLayout(frame.get(), "MainFrame");

        // The report over the main window (its parent) leaves the app's
        // tile in sight.
        TWConfig::Get()->mainWindowX = 0;
        TWConfig::Get()->mainWindowY = 0;
        frame.reset(new TWMainFrame());
        // The app is selected before the check, so the MainFrameSelectedTile check runs with the
        // app selected.
        TWAppController::Get()->SelectApp(app);
        CheckLayout(frame.get(), "MainFrameSelectedTile");
        // CheckLayout hid the frame, so it is shown again to give the tile and icon screen
        // positions for the overlap test below.
        frame->Show();
        // Waits until the view has exactly the one tile, since index 0 is read next.
        ASSERT_TRUE(SpinUntil([&] { return frame->GetAppView()->GetTileCount() == 1; }));
        wxWindow* icon = frame->GetAppView()->GetTile(0)->FindWindow(TWAppManageView::ICON_ID);
        ASSERT_NE(icon, nullptr);
        TWAppPublishReport report(frame.get(), app);
        report.Show();
        SpinUntil([&] { return report.IsShownOnScreen(); });
        // The report is parented to the frame and must leave the app's icon uncovered.
        EXPECT_FALSE(report.GetScreenRect().Intersects(icon->GetScreenRect()))
            << Describe(&report) << " covers " << Describe(icon);
        // false captures the whole screen, so the image shows both the frame and the report.
        CheckLayout(&report, "PublishReportOverMainFrame", false);
    }
    {
        TWAbout about(nullptr);
        CheckLayout(&about, "About");
        // The licence viewer, with its Close button.
        ModalHook hook;
        // The licence viewer runs modally, so the hook checks it from inside its loop. It then
        // ends that loop so ProcessEvent can return.
        hook.Run("wxDialog", [&](wxDialog* viewer) {
            EXPECT_NE(viewer->FindWindow(wxID_CLOSE), nullptr);
            CheckLayout(viewer, "AboutLicence");
            if (viewer->IsModal())
                viewer->EndModal(wxID_CLOSE);
        });
        // A synthetic click on ID_LICENSE, processed synchronously through the dialog's handler.
        wxCommandEvent click(wxEVT_BUTTON, XRCID("ID_LICENSE"));
        about.GetEventHandler()->ProcessEvent(click);
        // Exactly one dialog must have opened; zero would mean the callback's checks never ran.
        EXPECT_EQ(hook.Count("wxDialog"), 1);
    }
    {
        TWAppPublishWindow window(app, nullptr);
        CheckLayout(&window, "PublishWindow");
        // The same window is checked again after ShowProgress(true).
        window.ShowProgress(true);
        CheckLayout(&window, "PublishWindowProgress");
    }
    {
        // Both codesign flags false, then both true below, give the two report variants.
        app->testCodesignPassed = false;
        app->appStoreCodesignPassed = false;
        TWAppPublishReport report(nullptr, app);
        CheckLayout(&report, "PublishReportUnsigned");
    }
    {
        app->testCodesignPassed = true;
        app->appStoreCodesignPassed = true;
        TWAppPublishReport report(nullptr, app);
        CheckLayout(&report, "PublishReport");
    }
    {
        // The two IPA reports differ only in their last argument.
        TWAppPublishReport report(nullptr, wxFileName("/tmp/tw-layout/Resigned.ipa"), true);
        CheckLayout(&report, "PublishReportIPA");
    }
    {
        TWAppPublishReport report(nullptr, wxFileName("/tmp/tw-layout/Resigned.ipa"), false);
        CheckLayout(&report, "PublishReportIPAAdHoc");
    }
    {
        // A long unbroken path inside the detail text tests wrapping, with the third text left
        // empty.
        TWAppPublishFailed failed(
            nullptr, wxGetTranslation("AppPublishFailed_ResignTitle"),
            wxGetTranslation("AppPublishFailed_ResignHeadline"), wxString(),
            "Zip entry '../../Payload/PageDeck.app/a/rather/long/name/of/a/file/Info.plist' names "
            "a parent folder ('..') outside the target folder, not extracted");
        CheckLayout(&failed, "PublishFailedResign");
    }
    {
        TWAppPublishFailed failed(nullptr, app);
        CheckLayout(&failed, "PublishFailed");
    }
    {
        TWProvisionEditor editor(nullptr, PROVISION_ALL);
        CheckLayout(&editor, "ProvisionEditor");
    }
    {
        TWCodesignIPA tool(nullptr);
        tool.SetSourceFile("/tmp/tw-layout/a/rather/long/folder/name/for/the/package/PageDeck.ipa");
        CheckLayout(&tool, "CodesignIPA");
        // A path far wider than its place is shortened in the middle, as
        // the publishing window shortens its folder: the window keeps its
        // width and the path stays clear of the Choose... button.
        const int width = tool.GetSize().x;
        wxString path = "/home/someone/Documents/Publishing";
        while (path.length() < 130)
            path += "/Books of the spring catalogue";
        // The loop leaves at least 130 characters. The cut to 129 plus the 18-character file name
        // gives exactly 147.
        path = path.Left(129) + "/PageDeck-Test.ipa";
        ASSERT_EQ(path.length(), 147u);
        tool.SetSourceFile(path);
        // The getter returns the full path, not the shortened text on screen.
        EXPECT_EQ(tool.GetSourceFile(), path);
        CheckLayout(&tool, "CodesignIPA-LongPath");
        EXPECT_EQ(tool.GetSize().x, width);
        auto* shown = XRCCTRL(tool, "ID_SOURCEFILE", wxStaticText);
        ASSERT_NE(shown, nullptr);
        // The tooltip carries the full path that the label no longer shows.
        EXPECT_EQ(shown->GetToolTipText(), path);
        TWCodesignIPAProgress progress(&tool);
        CheckLayout(&progress, "CodesignIPAProgress");
    }
}

TEST_F(WindowLayoutTest, TheStartUpBoxWrapsALongResourcesPath)
{
    // What the start-up says when its resources are missing, for a folder
    // of 178 characters: the box keeps to its width and shows it all.
    wxString folder = wxString::FromUTF8(MakeTempDir("resources"));
    // Truncate can end inside a name; only the exact length of 178 matters here.
    while (folder.length() < 178)
        folder += "/a-rather-long-folder-name";
    folder.Truncate(178);
    // The folder is created so TWCheckResources inspects a real folder.
    ASSERT_TRUE(wxFileName::Mkdir(folder, 0700, wxPATH_MKDIR_FULL));
    const wxString problem = TWCheckResources(folder);
    // The message must report what the folder lacks, otherwise the box below would show a
    // different text.
    ASSERT_NE(problem.Find("lacks"), wxNOT_FOUND) << problem;
    ModalHook hook;
    wxString shown;
    hook.Run("wxDialog", [&](wxDialog* box) {
        // The box must fit in the client area of the display it appears on.
        const wxRect screen = wxDisplay(box).GetClientArea();
        EXPECT_LE(box->GetSize().x, box->FromDIP(600)) << Describe(box);
        EXPECT_TRUE(screen.Contains(box->GetScreenRect())) << Describe(box);
        // The texts are collected before CheckLayout hides the box.
        for (const wxString& text : ModalHook::CollectTexts(box))
            shown += text;
        CheckLayout(box, "StartUpBox");
        if (box->IsModal())
            box->EndModal(wxID_OK);
    });
    // Opens the box modally; the hook's callback runs inside and closes it.
    TWShowPlainMsgBox(nullptr, problem);
    ASSERT_EQ(hook.Count("wxDialog"), 1);
    // Line breaks come at blanks or inside the path.
    EXPECT_TRUE(ContainsWrapped(shown, folder)) << shown;
    // The variable name must also appear whole, even when the text is wrapped.
    EXPECT_TRUE(ContainsWrapped(shown, "TOMEWRIGHT_RESOURCES")) << shown;
}

} // namespace
