// tw-test: gui
// The main window and its app tiles: menus and tools, their enable state,
// the stored geometry, tiles that follow the bus, clicks on tiles.
#include <gtest/gtest.h>

#include <cmath>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "DocumentFixture.h"
#include "GuiFixture.h"
#include "ModalHook.h"
#include "TWApp.h"
#include "TWAppController.h"
#include "TWAppManageView.h"
#include "TWAppManager.h"
#include "TWConfig.h"
#include "TWEvent.h"
#include "TWMainFrame.h"
#include "TWMultiLineText.h"
#include "TWWindowGeometry.h"
#include "TestSupport.h"

using namespace tw::test;

namespace {

// The contrast ratio of two colours by their relative luminance (1 to 21).
double Contrast(const wxColour& a, const wxColour& b)
{
    // Relative luminance is a weighted sum of the three linearised channels. The weights add to 1,
    // so white gives 1 and black gives 0.
    auto luminance = [](const wxColour& c) {
        auto channel = [](unsigned char value) {
            const double v = value / 255.0;
            // Converts an 8-bit channel to linear light. Values up to the threshold are scaled
            // linearly and the rest follow the 2.4 power curve, so 0 maps to 0 and 255 maps to 1.
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.Red()) + 0.7152 * channel(c.Green()) + 0.0722 * channel(c.Blue());
    };
    const double la = luminance(a), lb = luminance(b);
    // Taking max over min makes the result independent of argument order. The added 0.05 keeps
    // black finite. White on black gives 1.05 / 0.05 = 21, and two equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Resource names of menu items, turned into ids with XRCID. Each one must resolve to an item with
// a label in the frame's menu bar.
const char* const kMenuIds[] = {
    "ID_APP_NEW",      "ID_EDIT_SELECTALL", "ID_EDIT_UNSELECTALL", "ID_EDIT_PROPERTY",
    "ID_EDIT_DELETE",  "ID_EDIT_PUBLISH",   "ID_HELP_ABOUT",       "ID_HELP",
    "ID_APP_CODESIGNIOS", "ID_EDIT_SETTINGS",
};

// Fixture shared by every test. It loads resources, resets documents, fixes a known window
// geometry in the config singleton and installs a wizard runner that counts its calls. Because the
// controller and config are singletons that outlive each test, both SetUp and TearDown clear the
// selection.
class MainFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An assertion failure here stops the test before any frame is built, since nothing can
        // load without the resources.
        ASSERT_TRUE(LoadProgramResources());
        ResetDocuments();
        TWLinkLayoutClasses();
        TWConfig* config = TWConfig::Get();
        // Off by default so that opening a frame never starts the wizard. Only the first-start
        // test turns it on.
        config->autoCreateFirstApp = false;
        config->mainWindowX = 40;
        config->mainWindowY = 30;
        config->mainWindowWidth = 900;
        config->mainWindowHeight = 640;
        // The runner records each call and returns false, standing in for a wizard the user
        // cancels, so no app is added by it.
        controller()->SetWizardRunner([this](TWApp*) {
            ++wizardRuns;
            return false;
        });
        // The selection lives in the controller singleton and would otherwise carry over from the
        // previous test.
        controller()->UnselectAllApp();
        Spin();
    }

    void TearDown() override
    {
        // Deleting the frame also writes its geometry into the config, as the geometry test shows,
        // so tests that delete it themselves null the pointer first.
        if (frame)
            delete frame;
        frame = nullptr;
        // The runner captured this fixture, so it is replaced with an empty one before the fixture
        // goes away.
        controller()->SetWizardRunner({});
        controller()->UnselectAllApp();
        Spin();
    }

    static TWAppController* controller() { return TWAppController::Get(); }

    // Keeps the frame in the member so TearDown can delete it. It waits until the frame is really
    // on screen, then a little longer so layout and tile creation settle.
    TWMainFrame* OpenFrame()
    {
        frame = new TWMainFrame();
        frame->Show();
        SpinUntil([&] { return frame->IsShownOnScreen(); });
        Spin(100);
        return frame;
    }

    // Sends a menu event straight to the frame's handler without going through the menu bar.
    // Toolbar ids work the same way because wx tool clicks arrive as wxEVT_MENU. The Spin
    // afterwards lets posted follow-up events run.
    void Command(int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame);
        frame->GetEventHandler()->ProcessEvent(event);
        Spin();
    }

    // Collects the text of every static text child, in tile order. A tile with no label adds
    // nothing, so the result has one entry per tile only if each tile has exactly one label.
    // Asking the view for each tile also makes any tile not yet built.
    std::vector<wxString> TileNames() const
    {
        std::vector<wxString> names;
        TWAppManageView* view = frame->GetAppView();
        for (size_t i = 0; i < view->GetTileCount(); ++i) {
            wxPanel* tile = view->GetTile(i);
            for (wxWindow* child : tile->GetChildren())
                if (auto* label = wxDynamicCast(child, wxStaticText))
                    names.push_back(label->GetLabelText());
        }
        return names;
    }

    TWMainFrame* frame = nullptr;
    int wizardRuns = 0;
};

TEST_F(MainFrameTest, EveryMenuCommandAndToolResolvesWithItsLabel)
{
    OpenFrame();
    wxMenuBar* menus = frame->GetMenuBar();
    ASSERT_NE(menus, nullptr);
    for (const char* name : kMenuIds) {
        // FindItem searches every menu of the bar. A null result means the resource name has no
        // item.
        wxMenuItem* item = menus->FindItem(XRCID(name));
        ASSERT_NE(item, nullptr) << name;
        EXPECT_FALSE(item->GetItemLabelText().empty()) << name;
    }
    // Exit uses the stock id rather than a resource name.
    EXPECT_NE(menus->FindItem(wxID_EXIT), nullptr);

    wxToolBar* tools = frame->GetToolBar();
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(tools->GetName(), "toolbar");
    EXPECT_TRUE(tools->HasFlag(wxTB_TEXT));
    // The expected toolbar order. The separator entry carries no id or label worth checking, so
    // only IsSeparator is tested for it.
    const struct
    {
        int id;
        const char* label;
    } expected[] = {{TOOL_NEW, "TB_New"},         {TOOL_EDIT, "TB_EditApp"},
                    {TOOL_PUBLISH, "TB_Publish"}, {TOOL_SETTING, "TB_Setting"},
                    {wxID_SEPARATOR, ""},         {TOOL_HELP, "TB_About"}};
    // An assertion rather than an expectation, so that GetToolByPos below never goes past the last
    // tool.
    ASSERT_EQ(tools->GetToolsCount(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const wxToolBarToolBase* tool = tools->GetToolByPos(static_cast<int>(i));
        if (expected[i].id == wxID_SEPARATOR) {
            EXPECT_TRUE(tool->IsSeparator()) << i;
            continue;
        }
        EXPECT_EQ(tool->GetId(), expected[i].id) << i;
        EXPECT_EQ(tool->GetLabel(), expected[i].label) << i;
        EXPECT_TRUE(tool->GetNormalBitmap().IsOk()) << expected[i].label;
    }
    EXPECT_EQ(frame->GetTitle(), "Tomewright");
}

TEST_F(MainFrameTest, CommandsAreEnabledByTheSelection)
{
    MakeListedApp("First");
    MakeListedApp("Second");
    OpenFrame();
    TWAppManager* list = TWAppManager::Get();

    // Three cases: nothing selected, only the second app, and both apps.
    const std::vector<std::vector<TWApp*>> selections = {
        {}, {list->GetAppAtIndex(1)}, {list->GetAppAtIndex(0), list->GetAppAtIndex(1)}};
    const char* const followSelection[] = {"ID_EDIT_UNSELECTALL", "ID_EDIT_PROPERTY",
                                           "ID_EDIT_PUBLISH", "ID_EDIT_DELETE"};
    const char* const alwaysOn[] = {"ID_APP_CODESIGNIOS", "ID_APP_NEW", "ID_EDIT_SELECTALL",
                                    "ID_HELP_ABOUT", "ID_HELP", "ID_EDIT_SETTINGS"};
    for (const auto& selection : selections) {
        controller()->UnselectAllApp();
        for (TWApp* app : selection)
            controller()->SelectApp(app);
        Spin();
        // Runs the update-UI handlers now, so the enable state reflects the new selection without
        // waiting for idle time.
        frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
        // Any non-empty selection counts. The commands in the first list need at least one
        // selected app, whatever the number.
        const bool any = !selection.empty();
        for (const char* name : followSelection)
            EXPECT_EQ(frame->GetMenuBar()->IsEnabled(XRCID(name)), any)
                << name << " with " << selection.size() << " selected";
        for (const char* name : alwaysOn)
            EXPECT_TRUE(frame->GetMenuBar()->IsEnabled(XRCID(name))) << name;
        wxToolBar* tools = frame->GetToolBar();
        EXPECT_EQ(tools->GetToolEnabled(TOOL_EDIT), any) << selection.size();
        EXPECT_EQ(tools->GetToolEnabled(TOOL_PUBLISH), any) << selection.size();
        for (int id : {TOOL_NEW, TOOL_SETTING, TOOL_HELP})
            EXPECT_TRUE(tools->GetToolEnabled(id)) << id;
    }
}

TEST_F(MainFrameTest, GeometryIsStoredAtCloseAndRestoredAtStart)
{
    TWConfig* config = TWConfig::Get();
    config->mainWindowX = 130;
    config->mainWindowY = 100;
    config->mainWindowWidth = 720;
    config->mainWindowHeight = 520;
    OpenFrame();
    EXPECT_EQ(frame->GetPosition(), wxPoint(130, 100));
    EXPECT_EQ(frame->GetSize(), wxSize(720, 520));

    // The Spin lets the window manager apply the new geometry before the frame is deleted, which
    // is when it gets stored.
    frame->SetSize(150, 120, 800, 560);
    Spin(100);
    delete frame;
    frame = nullptr;
    EXPECT_EQ(config->mainWindowX, 150);
    EXPECT_EQ(config->mainWindowY, 120);
    EXPECT_EQ(config->mainWindowWidth, 800);
    EXPECT_EQ(config->mainWindowHeight, 560);

    // What was written is what the next start reads.
    config->mainWindowX = config->mainWindowY = 0;
    // Values are overwritten before Load, so equal values afterwards can only come from the stored
    // config. That proves the close also wrote them where the next start reads them.
    config->mainWindowWidth = config->mainWindowHeight = 1;
    config->Load();
    EXPECT_EQ(config->mainWindowX, 150);
    EXPECT_EQ(config->mainWindowY, 120);
    EXPECT_EQ(config->mainWindowWidth, 800);
    EXPECT_EQ(config->mainWindowHeight, 560);
}

TEST_F(MainFrameTest, PositionOffEveryDisplayIsMovedOntoOne)
{
    // All cases are built relative to the first display's size.
    const wxRect screen = wxDisplay(0u).GetGeometry();
    const struct
    {
        wxRect saved;
        bool kept;
    } cases[] = {
        {wxRect(100, 80, 700, 500), true},
        {wxRect(screen.width - 200, 80, 700, 500), true}, // partly off the right edge
        {wxRect(screen.width + 500, 80, 700, 500), false}, // a second screen that is gone
        {wxRect(-2000, -1500, 700, 500), false},
        {wxRect(100, screen.height + 10, 700, 500), false},
    };
    for (const auto& c : cases) {
        // Rects that overlap the display are returned as they are. Rects off every display are
        // moved so that a point just inside their top-left corner lies on some display, with the
        // size kept.
        const wxRect placed = TWMainFrame::PlaceOnDisplay(c.saved);
        if (c.kept) {
            EXPECT_EQ(placed, c.saved);
        } else {
            EXPECT_NE(wxDisplay::GetFromPoint(wxPoint(placed.x + 40, placed.y + 10)), wxNOT_FOUND)
                << c.saved.x << "," << c.saved.y;
            EXPECT_EQ(placed.GetSize(), c.saved.GetSize());
        }
    }

    TWConfig* config = TWConfig::Get();
    // This places the frame 900 pixels past the right edge. Opening the frame must apply the same
    // correction, so it ends up on a display at the stored size.
    config->mainWindowX = screen.width + 900;
    config->mainWindowY = 40;
    config->mainWindowWidth = 600;
    config->mainWindowHeight = 400;
    OpenFrame();
    EXPECT_NE(wxDisplay::GetFromWindow(frame), wxNOT_FOUND);
    EXPECT_EQ(frame->GetSize(), wxSize(600, 400));
}

TEST_F(MainFrameTest, UnusableStoredSizesOpenAUsableWindowOnTheDisplay)
{
    const wxRect area = wxDisplay(0u).GetClientArea();
    const struct
    {
        const char* width;
        const char* height;
    } rows[] = {
        {"960", "99999999999"},
        {"99999999999", "99999999999"},
        {"abc", "680"},
        {"960", "abc"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.width) + " x " + row.height);
        // Writes a raw config file whose width or height is too large for an int or not a number
        // at all, then loads it.
        ASSERT_TRUE(WriteFile(TWConfig::GetConfigFile().GetFullPath().utf8_string(),
                              std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                          "<TomewrightConfig mainWindowX=\"10\" mainWindowY=\"10\" "
                                          "mainWindowWidth=\"") +
                                  row.width + "\" mainWindowHeight=\"" + row.height + "\"/>\n"));
        // Whatever Load makes of these values, the opened frame must fit the display's client area
        // and still be at least the minimum window size.
        TWConfig::Get()->Load();
        OpenFrame();
        const wxSize size = frame->GetSize();
        EXPECT_LE(size.x, area.width);
        EXPECT_LE(size.y, area.height);
        EXPECT_GE(size.x, kMinimumWindowWidth);
        EXPECT_GE(size.y, kMinimumWindowHeight);
        // Each row opens a fresh frame. Deleting it writes geometry back, but the next row
        // overwrites the file first.
        delete frame;
        frame = nullptr;
    }
}

TEST_F(MainFrameTest, TilesFollowTheAppListThroughTheBus)
{
    OpenFrame();
    EXPECT_EQ(frame->GetAppView()->GetTileCount(), 0u);

    // The ampersand checks that a name comes back from its tile label unchanged.
    for (const char* name : {"Alpha", "Beta & Co", "Gamma"}) {
        TWApp* app = MakeListedApp(name);
        // Tiles are added in answer to EVENT_APP_ADDED on the bus, not when the list changes. The
        // view may do this later, hence the SpinUntil below.
        TWEvent::Get()->ProcessEvent(EVENT_APP_ADDED, app);
    }
    ASSERT_TRUE(SpinUntil([&] { return frame->GetAppView()->GetTileCount() == 3; }));
    EXPECT_EQ(TileNames(), (std::vector<wxString>{"Alpha", "Beta & Co", "Gamma"}));
    for (size_t i = 0; i < 3; ++i) {
        wxPanel* tile = frame->GetAppView()->GetTile(i);
        // Each tile maps back to its app, and tile order matches list order.
        EXPECT_EQ(TWAppManageView::GetTileApp(tile), TWAppManager::Get()->GetAppAtIndex(i));
        auto* icon = wxDynamicCast(tile->FindWindow(TWAppManageView::ICON_ID), wxStaticBitmap);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->GetBitmap().GetSize(), wxSize(128, 128));
    }

    // Delete the middle one through the menu; the question is answered Yes.
    controller()->SelectApp(TWAppManager::Get()->GetAppAtIndex(1));
    // The hook answers dialogs by their resource name and records each one shown.
    ModalHook hook;
    hook.Answer("ID_YESNOMESSAGEBOX", wxID_YES);
    Command(XRCID("ID_EDIT_DELETE"));
    ASSERT_TRUE(SpinUntil([&] { return frame->GetAppView()->GetTileCount() == 2; }))
        << hook.Describe();
    EXPECT_EQ(hook.Count("ID_YESNOMESSAGEBOX"), 1);
    // The first dialog shown must carry the removal question's text key.
    EXPECT_TRUE(hook.Shown()[0].HasText("RemoveAppAsk"));
    EXPECT_EQ(TileNames(), (std::vector<wxString>{"Alpha", "Gamma"}));
    // Removing the selected app also clears the selection.
    EXPECT_EQ(controller()->GetSelectedAppCount(), 0u);

    // Answered No: nothing changes.
    controller()->SelectApp(TWAppManager::Get()->GetAppAtIndex(0));
    // A No answer must leave both the list and the tiles as they were. Unexpected counts dialogs
    // the hook had no answer for.
    hook.Answer("ID_YESNOMESSAGEBOX", wxID_NO);
    Command(XRCID("ID_EDIT_DELETE"));
    Spin(100);
    EXPECT_EQ(TWAppManager::Get()->GetAppCount(), 2);
    EXPECT_EQ(frame->GetAppView()->GetTileCount(), 2u);
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

TEST_F(MainFrameTest, SelectAllAndNoneColourEveryTile)
{
    MakeListedApp("One");
    MakeListedApp("Two");
    OpenFrame();
    TWAppManageView* view = frame->GetAppView();
    ASSERT_EQ(view->GetTileCount(), 2u);

    // The name stays readable on the tile's colour: a contrast of 4.5:1 at
    // least, as for any body text.
    auto readable = [&](size_t i) {
        wxWindow* tile = view->GetTile(i);
        for (wxWindow* child : tile->GetChildren())
            if (wxDynamicCast(child, wxStaticText))
                return Contrast(child->GetForegroundColour(), tile->GetBackgroundColour()) >= 4.5;
        return false;
    };
    Command(XRCID("ID_EDIT_SELECTALL"));
    EXPECT_EQ(controller()->GetSelectedAppCount(), 2u);
    EXPECT_EQ(controller()->GetSelectedAppAtIndex(0), TWAppManager::Get()->GetAppAtIndex(0));
    for (size_t i = 0; i < 2; ++i) {
        // Selected tiles are painted with the view's selection colour, which is why the label
        // contrast is checked against it.
        EXPECT_EQ(view->GetTile(i)->GetBackgroundColour(), TWAppManageView::SelectionColour());
        EXPECT_TRUE(readable(i)) << i;
    }

    Command(XRCID("ID_EDIT_UNSELECTALL"));
    EXPECT_EQ(controller()->GetSelectedAppCount(), 0u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_NE(view->GetTile(i)->GetBackgroundColour(), TWAppManageView::SelectionColour());
        EXPECT_TRUE(readable(i)) << i;
    }

    // A tile made while its app is selected starts readable too.
    MakeListedApp("Three");
    // The app is selected before its add event arrives, so its tile is built while already
    // selected.
    controller()->SelectApp(TWAppManager::Get()->GetAppAtIndex(2));
    TWEvent::Get()->ProcessEvent(EVENT_APP_ADDED, TWAppManager::Get()->GetAppAtIndex(2));
    ASSERT_TRUE(SpinUntil([&] { return view->GetTileCount() == 3; }));
    EXPECT_EQ(view->GetTile(2)->GetBackgroundColour(), TWAppManageView::SelectionColour());
    EXPECT_TRUE(readable(2));
}

TEST_F(MainFrameTest, ClicksOnIconLabelAndBackground)
{
    MakeListedApp("Left");
    MakeListedApp("Right");
    OpenFrame();
    TWAppManageView* view = frame->GetAppView();
    ASSERT_EQ(view->GetTileCount(), 2u);
    TWApp* right = TWAppManager::Get()->GetAppAtIndex(1);

    wxUIActionSimulator mouse;
    // Points are in the window's client coordinates. The pauses let the pointer move and the click
    // be handled before the checks run.
    auto clickAt = [&](wxWindow* window, wxPoint point) {
        mouse.MouseMove(window->ClientToScreen(point));
        Spin(60);
        mouse.MouseClick();
        Spin(150);
    };

    wxWindow* rightIcon = view->GetTile(1)->FindWindow(TWAppManageView::ICON_ID);
    // Near the centre of the 128 by 128 icon.
    clickAt(rightIcon, wxPoint(64, 64));
    ASSERT_EQ(controller()->GetSelectedAppCount(), 1u);
    EXPECT_EQ(controller()->GetSelectedAppAtIndex(0), right);
    EXPECT_EQ(view->GetTile(1)->GetBackgroundColour(), TWAppManageView::SelectionColour());
    EXPECT_NE(view->GetTile(0)->GetBackgroundColour(), TWAppManageView::SelectionColour());

    // The name label is not a place to select.
    wxStaticText* leftLabel = nullptr;
    for (wxWindow* child : view->GetTile(0)->GetChildren())
        if (auto* label = wxDynamicCast(child, wxStaticText))
            leftLabel = label;
    ASSERT_NE(leftLabel, nullptr);
    // Clicks the middle of the label's top edge. The selection from the icon click must stay as it
    // was.
    clickAt(leftLabel, wxPoint(leftLabel->GetSize().x / 2, 5));
    ASSERT_EQ(controller()->GetSelectedAppCount(), 1u);
    EXPECT_EQ(controller()->GetSelectedAppAtIndex(0), right);

    // The background between and beside the tiles clears the selection.
    clickAt(view, wxPoint(view->GetClientSize().x - 10, view->GetClientSize().y - 10));
    EXPECT_EQ(controller()->GetSelectedAppCount(), 0u);
    EXPECT_NE(view->GetTile(1)->GetBackgroundColour(), TWAppManageView::SelectionColour());
}

TEST_F(MainFrameTest, ManyAppsWrapScrollAndAreMadeWhenSeen)
{
    // The %02d format gives names "App 00" to "App 39", so they sort and compare predictably.
    for (int i = 0; i < 40; ++i)
        MakeListedApp(wxString::Format("App %02d", i));
    TWConfig* config = TWConfig::Get();
    config->mainWindowWidth = 640;
    config->mainWindowHeight = 520;
    OpenFrame();
    TWAppManageView* view = frame->GetAppView();
    ASSERT_EQ(view->GetTileCount(), 40u);
    wxSizer* tiles = view->GetSizer();
    // Several rows, more than fit: the view scrolls.
    EXPECT_GT(view->GetVirtualSize().y, view->GetClientSize().y);
    // The one-pixel allowance tolerates rounding. Tiles wrap into rows instead of scrolling
    // sideways.
    EXPECT_LE(view->GetVirtualSize().x, view->GetClientSize().x + 1);
    EXPECT_TRUE(tiles->GetItem(size_t(0))->IsWindow());
    // Sizer items stand in for tiles until they come into view. A far item holds a placeholder,
    // not a window.
    EXPECT_FALSE(tiles->GetItem(39)->IsWindow()); // far out of sight: not made yet

    // Narrower: more rows.
    const int rowsBefore = view->GetVirtualSize().y;
    frame->SetSize(480, 520);
    Spin(200);
    EXPECT_GT(view->GetVirtualSize().y, rowsBefore);

    // Scrolled to the end, the last tiles are made where their places were.
    view->Scroll(0, view->GetVirtualSize().y);
    ASSERT_TRUE(SpinUntil([&] { return tiles->GetItem(39)->IsWindow(); }))
        << view->GetViewStart().y << " " << tiles->GetItem(39)->GetRect().y << " "
        << view->GetClientSize().y << " " << view->GetVirtualSize().y;
    const wxRect place = tiles->GetItem(39)->GetRect();
    // A late tile takes exactly the rect its placeholder held.
    EXPECT_EQ(tiles->GetItem(39)->GetWindow()->GetRect(), place);
    // TileNames asks for every tile, which builds all remaining ones.
    EXPECT_EQ(TileNames().size(), 40u); // asking for every tile makes them all
    EXPECT_EQ(TileNames()[39], "App 39");
    // A tile made late shows the selection at once.
    controller()->SelectAllApp();
    Spin();
    for (size_t i = 0; i < 40; ++i)
        EXPECT_EQ(view->GetTile(i)->GetBackgroundColour(), TWAppManageView::SelectionColour()) << i;
}

TEST_F(MainFrameTest, TileNamesFitTwoLinesOfTheLabel)
{
    const wxString longName = "A Very Long Collection Of Stories From Many Places And Many Times";
    MakeListedApp("Short");
    MakeListedApp(longName);
    OpenFrame();
    const std::vector<wxString> names = TileNames();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "Short"); // fits: one line, as it stands
    // The escape character 0 means nothing is escaped, so every newline splits.
    const wxArrayString lines = wxSplit(names[1], '\n', 0);
    ASSERT_EQ(lines.size(), 2u) << names[1];
    EXPECT_TRUE(longName.StartsWith(lines[0])) << lines[0];
    // The second line must end in either of the two ellipsis forms.
    EXPECT_TRUE(lines[1].EndsWith("...") || lines[1].EndsWith(wxString::FromUTF8("\xe2\x80\xa6")))
        << lines[1];
    wxPanel* tile = frame->GetAppView()->GetTile(1);
    for (wxWindow* child : tile->GetChildren())
        if (auto* label = wxDynamicCast(child, wxStaticText)) {
            for (const wxString& line : lines)
                EXPECT_LE(label->GetTextExtent(line).x, 120) << line;
            // The tooltip keeps the full name that the label had to cut.
            EXPECT_EQ(label->GetToolTipText(), longName);
        }
}

TEST_F(MainFrameTest, DoubleClickEditsTheAppAndRebuildsItsTile)
{
    MakeListedApp("Before");
    OpenFrame();
    TWAppManageView* view = frame->GetAppView();
    TWApp* app = TWAppManager::Get()->GetAppAtIndex(0);

    ModalHook hook;
    // The callback renames the app while the property dialog is open, and OK then commits it.
    hook.Answer("ID_APPPROPERTY", wxID_OK, [app](wxDialog*) { app->name = "After"; });
    wxWindow* icon = view->GetTile(0)->FindWindow(TWAppManageView::ICON_ID);
    wxUIActionSimulator mouse;
    // A point inside the icon. A double click there opens the app's property dialog.
    mouse.MouseMove(icon->ClientToScreen(wxPoint(60, 60)));
    Spin(60);
    mouse.MouseDblClick();
    // The tile must be rebuilt with the new name. The hook's record is printed if it never
    // appears.
    ASSERT_TRUE(SpinUntil([&] { return TileNames() == std::vector<wxString>{"After"}; }))
        << hook.Describe();
    EXPECT_EQ(hook.Count("ID_APPPROPERTY"), 1);
    // The app stays selected after the edit, and the list file is saved.
    EXPECT_TRUE(controller()->IsAppSelected(app));
    // The edited list was saved.
    EXPECT_NE(ReadFile(TWAppManager::Get()->GetAppListFile().ToStdString()).find("After"),
              std::string::npos);
}

TEST_F(MainFrameTest, WindowsOpenedFromMenuAndTools)
{
    OpenFrame();
    ModalHook hook;
    wxString version;
    // Reads the version label from the About dialog while it is open.
    hook.Answer("ID_ABOUT", wxID_OK, [&](wxDialog* about) {
        if (auto* label = XRCCTRL(*about, "ID_VERSION", wxStaticText))
            version = label->GetLabel();
    });
    Command(XRCID("ID_HELP_ABOUT"));
    EXPECT_EQ(hook.Count("ID_ABOUT"), 1);
    EXPECT_EQ(version, TWConfig::GetFullVersionDescribe());

    hook.Answer("ID_APPPROPERTY", wxID_CANCEL);
    // The settings tool opens a dialog with the same resource name as the app property dialog.
    Command(TOOL_SETTING);
    EXPECT_EQ(hook.Count("ID_APPPROPERTY"), 1);

    hook.Answer("ID_CODESIGNIPA", wxID_CANCEL);
    Command(XRCID("ID_APP_CODESIGNIOS"));
    EXPECT_EQ(hook.Count("ID_CODESIGNIPA"), 1);
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();

    // The New tool goes through the fixture's wizard runner, which counts one run.
    Command(TOOL_NEW);
    EXPECT_EQ(wizardRuns, 1);
}

// One app without a mouse, as in a file manager's icon view: the tile view
// has the keyboard, the arrow keys move the selection, Shift extends it
// from where it started, Return opens the selected app's sheet.  Keys go
// through the display server.
TEST_F(MainFrameTest, TheKeysSelectTilesAndReturnOpensTheSelectedApp)
{
    // Nine tiles, so the keys have a second row to move into.
    const size_t count = 9;
    for (size_t i = 0; i < count; ++i)
        MakeListedApp(wxString::Format("App %zu", i));
    OpenFrame();
    TWAppManageView* view = frame->GetAppView();
    frame->Raise();
    // The frame must be active for keys from the display server to reach it.
    SpinUntil([&] { return frame->IsActive(); }, 2);
    // The window's keyboard starts on the view, or Tab brings it there.
    for (int i = 0; i < 5 && wxWindow::FindFocus() != view; ++i) {
        ASSERT_TRUE(PressKeys({"Tab"}));
        SpinUntil([&] { return wxWindow::FindFocus() == view; }, 1);
    }
    ASSERT_EQ(wxWindow::FindFocus(), view) << "the tile view does not take the keyboard";
    size_t perRow = 0;
    // Counts the tiles sharing tile 0's y position, which is the number per row. The assertions
    // need at least two per row and a second row.
    while (perRow < count && view->GetTile(perRow)->GetPosition().y == view->GetTile(0)->GetPosition().y)
        ++perRow;
    ASSERT_GT(perRow, 1u);
    ASSERT_LT(perRow, count) << "the row needs a second line of tiles";

    TWAppManager* list = TWAppManager::Get();
    // Indices of selected apps, in list order.
    auto selected = [&] {
        std::vector<size_t> at;
        for (size_t i = 0; i < count; ++i)
            if (controller()->IsAppSelected(list->GetAppAtIndex(long(i))))
                at.push_back(i);
        return at;
    };
    // All indices from 0 to last inclusive; for example, firstTo(3) gives {0, 1, 2, 3}.
    auto firstTo = [](size_t last) {
        std::vector<size_t> range;
        for (size_t i = 0; i <= last; ++i)
            range.push_back(i);
        return range;
    };
    // Each row starts from Home with only tile 0 selected. For "Shift back over the start", two
    // Rights move to 2, then two Shift+Lefts extend back from 2 to {0, 1, 2}. A plain arrow after
    // Shift selects the single tile next to where the keys are.
    const struct
    {
        const char* what;
        std::vector<std::string> keys; // after Home, which selects the first tile alone
        std::vector<size_t> selected;
    } rows[] = {
        {"Home", {}, {0}},
        {"right", {"Right"}, {1}},
        {"right, then left twice stops at the first", {"Right", "Left", "Left"}, {0}},
        {"Shift extends", {"Right", "shift+Right", "shift+Right"}, {1, 2, 3}},
        {"Shift back over the start", {"Right", "Right", "shift+Left", "shift+Left"}, {0, 1, 2}},
        {"a plain arrow after Shift selects one", {"shift+Right", "shift+Right", "Right"}, {3}},
        {"End, then Shift left", {"End", "shift+Left"}, {count - 2, count - 1}},
        {"right at the end stays", {"End", "Right"}, {count - 1}},
        {"down a row", {"Down"}, {perRow}},
        {"down and up", {"Down", "Up"}, {0}},
        {"Shift down takes the row between", {"shift+Down"}, firstTo(perRow)},
        {"Shift End takes all", {"shift+End"}, firstTo(count - 1)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::vector<size_t>& expected = row.selected;
        ASSERT_TRUE(PressKeys({"Home"}));
        ASSERT_TRUE(SpinUntil([&] { return selected() == std::vector<size_t>{0}; }, 3));
        for (const std::string& key : row.keys) {
            // The wait after each key is not asserted, because some keys change nothing, such as
            // Left at the first tile.
            const std::vector<size_t> before = selected();
            ASSERT_TRUE(PressKeys({key}));
            SpinUntil([&] { return selected() != before; }, 1);
        }
        EXPECT_TRUE(SpinUntil([&] { return selected() == expected; }, 3)) << selected().size();
        // The colours follow the keys as they follow clicks.
        for (size_t i = 0; i < count; ++i) {
            const bool on = std::find(expected.begin(), expected.end(), i) != expected.end();
            // A tile has the selection colour exactly when its index is expected.
            EXPECT_EQ(view->GetTile(i)->GetBackgroundColour() == TWAppManageView::SelectionColour(), on) << i;
        }
        // The keys must not move focus off the view.
        EXPECT_EQ(wxWindow::FindFocus(), view);
    }

    // Return opens the sheet of the tile the keys are on.
    ModalHook hook;
    wxString opened;
    // Reads the name field to learn which app's sheet opened.
    hook.Answer("ID_APPPROPERTY", wxID_CANCEL, [&](wxDialog* sheet) {
        if (auto* name = XRCCTRL(*sheet, "ID_APPNAME", wxTextCtrl))
            opened = name->GetValue();
    });
    // Home then two Rights put the keys on tile 2, which holds "App 2".
    ASSERT_TRUE(PressKeys({"Home", "Right", "Right"}));
    ASSERT_TRUE(SpinUntil([&] { return selected() == std::vector<size_t>{2}; }, 3));
    ASSERT_TRUE(PressKeys({"Return"}));
    EXPECT_TRUE(SpinUntil([&] { return hook.Count("ID_APPPROPERTY") == 1; }, 5)) << hook.Describe();
    EXPECT_EQ(opened, "App 2");
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

// The settings sheet opens from the keyboard: its menu item beside
// Properties, by its shortcut and by the menu's letters.
TEST_F(MainFrameTest, TheSettingsOpenFromTheKeyboard)
{
    OpenFrame();
    // Two routes to the settings: the shortcut, and Alt+E to open the menu followed by the item's
    // letter.
    const struct
    {
        const char* what;
        std::vector<std::string> keys;
    } rows[] = {
        {"shortcut", {"ctrl+comma"}},
        {"menu letters", {"alt+e", "s"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh hook per row, so its count starts at zero for each route.
        ModalHook hook;
        bool settings = false;
        // The settings sheet is told apart from an app's sheet by having the general page and no
        // name field.
        hook.Answer("ID_APPPROPERTY", wxID_CANCEL, [&](wxDialog* sheet) {
            // The settings sheet, not an app's: it has the general page.
            settings = sheet->FindWindow(XRCID("ID_APPGENERALSETTINGS")) != nullptr &&
                       sheet->FindWindow(XRCID("ID_APPNAME")) == nullptr;
        });
        // Raised again before each row so that the keys reach the frame.
        frame->Raise();
        SpinUntil([&] { return frame->IsActive(); }, 2);
        ASSERT_TRUE(PressKeys(row.keys));
        EXPECT_TRUE(SpinUntil([&] { return hook.Count("ID_APPPROPERTY") == 1; }, 5)) << hook.Describe();
        EXPECT_TRUE(settings);
        EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
    }
}

TEST_F(MainFrameTest, FirstStartRunsTheWizardUnlessCommandLine)
{
    // With this on, opening the frame runs the wizard once. The runner returns false, so no tile
    // appears.
    TWConfig::Get()->autoCreateFirstApp = true;
    OpenFrame();
    EXPECT_EQ(wizardRuns, 1); // cancelled: the list stays empty
    EXPECT_EQ(frame->GetAppView()->GetTileCount(), 0u);
    delete frame;
    frame = nullptr;

    // With it off, a new frame does not run the wizard, and the count stays at one.
    TWConfig::Get()->autoCreateFirstApp = false;
    OpenFrame();
    EXPECT_EQ(wizardRuns, 1);
}

} // namespace
