#include "TWMainFrame.h"

#include <wx/display.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/toolbar.h>
#include <wx/xrc/xmlres.h>

#include "TWAbout.h"
#include "TWAppController.h"
#include "TWAppManageView.h"
#include "TWAppPropertyEditor.h"
#include "TWCodesignIPA.h"
#include "TWConfig.h"
#include "TWHelpSite.h"
#include "TWMessageBox.h"
#include "TWMultiLineText.h"
#include "TWUtils.h"
#include "TWWindowGeometry.h"

namespace {

struct ToolRow
{
    int id;
    const char* label;
    const char* bitmap;
    const char* disabledBitmap;
};

const ToolRow kTools[] = {
    {TOOL_NEW, "TB_New", "New32.png", "New32.png"},
    {TOOL_EDIT, "TB_EditApp", "design32.png", "design32_1.png"},
    {TOOL_PUBLISH, "TB_Publish", "start32.png", "start32_1.png"},
    {TOOL_SETTING, "TB_Setting", "setup.png", "setup.png"},
    {TOOL_HELP, "TB_About", "Help32.png", "Help32.png"},
};

} // namespace

wxBEGIN_EVENT_TABLE(TWMainFrame, wxFrame)
    EVT_MENU(wxID_EXIT, TWMainFrame::OnQuit)
    EVT_MENU(XRCID("ID_APP_NEW"), TWMainFrame::OnNewApp)
    EVT_MENU(XRCID("ID_EDIT_SELECTALL"), TWMainFrame::OnCommandEvent)
    EVT_MENU(XRCID("ID_EDIT_UNSELECTALL"), TWMainFrame::OnCommandEvent)
    EVT_MENU(XRCID("ID_EDIT_PROPERTY"), TWMainFrame::OnCommandEvent)
    EVT_MENU(XRCID("ID_EDIT_SETTINGS"), TWMainFrame::OnCommandEvent)
    EVT_MENU(XRCID("ID_EDIT_DELETE"), TWMainFrame::OnCommandEvent)
    EVT_MENU(XRCID("ID_EDIT_PUBLISH"), TWMainFrame::OnCommandEvent)
    EVT_MENU(XRCID("ID_HELP_ABOUT"), TWMainFrame::OnCommandEvent)
    EVT_MENU(XRCID("ID_HELP"), TWMainFrame::OnHelp)
    EVT_MENU(XRCID("ID_APP_CODESIGNIOS"), TWMainFrame::OnCommandEvent)
    EVT_UPDATE_UI(XRCID("ID_EDIT_UNSELECTALL"), TWMainFrame::OnCommandUpdateUIEvent)
    EVT_UPDATE_UI(XRCID("ID_EDIT_DELETE"), TWMainFrame::OnCommandUpdateUIEvent)
    EVT_UPDATE_UI(XRCID("ID_EDIT_PUBLISH"), TWMainFrame::OnCommandUpdateUIEvent)
    EVT_UPDATE_UI(XRCID("ID_EDIT_PROPERTY"), TWMainFrame::OnCommandUpdateUIEvent)
    EVT_UPDATE_UI(XRCID("ID_APP_CODESIGNIOS"), TWMainFrame::OnCommandUpdateUIEvent)
wxEND_EVENT_TABLE()

TWMainFrame::TWMainFrame()
{
    controller = TWAppController::Get();
    TWLinkLayoutClasses();
    wxXmlResource::Get()->LoadFrame(this, nullptr, "ID_MAINFRAME");
    BuildToolBar();

    Bind(wxEVT_MENU, &TWMainFrame::OnNewApp, this, TOOL_NEW);
    Bind(wxEVT_UPDATE_UI, &TWMainFrame::OnCommandUpdateUIEvent, this, TOOL_EDIT);
    Bind(wxEVT_UPDATE_UI, &TWMainFrame::OnCommandUpdateUIEvent, this, TOOL_PUBLISH);
    Bind(wxEVT_MENU, &TWMainFrame::OnCommandEvent, this, TOOL_EDIT);
    Bind(wxEVT_MENU, &TWMainFrame::OnCommandEvent, this, TOOL_PUBLISH);
    Bind(wxEVT_MENU, &TWMainFrame::OnCommandEvent, this, TOOL_HELP);
    Bind(wxEVT_MENU, &TWMainFrame::OnCommandEvent, this, TOOL_SETTING);

    RestoreGeometry();
    // A window the manager maps where it was placed reports no move.
    Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
        event.Skip();
        NoteShownRect();
    });
    Bind(wxEVT_MOVE, [this](wxMoveEvent& event) {
        event.Skip();
        NoteShownRect();
    });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        NoteShownRect();
    });
    SetTitle("Tomewright");
    ReloadAppList();
}

// The frame's place as the display server has it: the place the toolkit
// reports goes by a frame it guessed and shares between windows of a kind,
// and turns into the inside's place once another window of the kind (a
// dialog as large as the screen) was framed otherwise.  The size is the
// toolkit's, the one it is restored with.  A move the program asks for
// reaches the server later than its event: the last look is taken at the
// end.  Nothing is taken while the manager has not framed the window yet
// (a loaded machine): the frame's place is then the manager's promise,
// made from where the inside was asked to be, and off by the frame.
void TWMainFrame::NoteShownRect()
{
    if (IsShown() && !IsIconized() && !wxAwaitsFrame(this))
        shownRect = wxRect(wxGetFrameRect(this).GetPosition(), GetSize());
}

bool TWMainFrame::Destroy()
{
    NoteShownRect();
    return wxFrame::Destroy();
}

TWMainFrame::~TWMainFrame()
{
    NoteShownRect();
    TWConfig* config = TWConfig::Get();
    // What the user last saw: once the window is hidden, the toolkit reports
    // the inside's origin for its position (below the title bar), and a
    // window kept where it was would move down by a title bar each run.
    const wxRect seen = shownRect.IsEmpty() ? GetRect() : shownRect;
    const int display = wxDisplay::GetFromPoint(seen.GetPosition() + wxPoint(40, 10));
    const wxRect stored = TWStoredGeometry(
        seen, wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea());
    config->mainWindowX = stored.x;
    config->mainWindowY = stored.y;
    config->mainWindowWidth = stored.width;
    config->mainWindowHeight = stored.height;
    config->Save();
}

void TWMainFrame::BuildToolBar()
{
    if (wxToolBar* old = GetToolBar()) {
        SetToolBar(nullptr);
        delete old;
    }
    const wxBitmap sizeModel = wxLoadBitmapFromResource("New32.png", wxBITMAP_TYPE_PNG);
    wxToolBar* toolBar = CreateToolBar(wxTB_DEFAULT_STYLE, wxID_ANY, "toolbar");
    toolBar->SetWindowStyleFlag(toolBar->GetWindowStyleFlag() | wxTB_TEXT);
    if (sizeModel.IsOk())
        toolBar->SetToolBitmapSize(sizeModel.GetSize());
    for (const ToolRow& tool : kTools) {
        if (tool.id == TOOL_HELP)
            toolBar->AddSeparator();
        toolBar->AddTool(tool.id, wxGetTranslation(tool.label),
                         wxLoadBitmapFromResource(tool.bitmap, wxBITMAP_TYPE_PNG),
                         wxLoadBitmapFromResource(tool.disabledBitmap, wxBITMAP_TYPE_PNG),
                         wxITEM_NORMAL, wxEmptyString, wxEmptyString, nullptr);
    }
    toolBar->Realize();
}

wxRect TWMainFrame::PlaceOnDisplay(const wxRect& saved)
{
    // Points along the title bar: the user can grab the window when one of
    // them lies on a display.
    const int probeY = saved.y + 10;
    const int probes[] = {saved.x + 40, saved.x + saved.width / 2,
                          saved.x + saved.width - 40};
    for (int probeX : probes)
        if (wxDisplay::GetFromPoint(wxPoint(probeX, probeY)) != wxNOT_FOUND)
            return saved;

    const wxRect area = wxDisplay(0u).GetClientArea();
    wxRect placed = saved;
    placed.width = std::min(saved.width, area.width);
    placed.height = saved.height > 0 ? std::min(saved.height, area.height) : saved.height;
    placed.x = area.x + (area.width - placed.width) / 2;
    placed.y = area.y + (placed.height > 0 ? (area.height - placed.height) / 2 : 0);
    return placed;
}

void TWMainFrame::RestoreGeometry()
{
    const TWConfig* config = TWConfig::Get();
    // The display the stored title bar lies on, else the primary one.
    const int display = wxDisplay::GetFromPoint(
        wxPoint(config->mainWindowX + 40, config->mainWindowY + 10));
    const TWWindowGeometry restored = TWRestoredGeometry(
        config->mainWindowX, config->mainWindowY, config->mainWindowWidth, config->mainWindowHeight,
        wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea());
    if (restored.maximised) {
        Maximize();
        return;
    }
    wxRect wanted = restored.rect;
    if (wanted.x == -1 || wanted.y == -1) {
        // A coordinate of -1 is left as it is.
        const wxPoint now = GetPosition();
        wanted.x = wanted.x == -1 ? now.x : wanted.x;
        wanted.y = wanted.y == -1 ? now.y : wanted.y;
    } else {
        wanted = PlaceOnDisplay(wanted);
    }
    // Set before the window is first shown, and kept once the manager has
    // framed it: left to itself, the manager opens the window in a corner.
    TWPlaceForFirstShow(this, wanted);
}

void TWMainFrame::ReloadAppList()
{
    wxWindow* panel = FindWindow("ID_PANEL");
    wxASSERT_MSG(panel, "the main window's layout has no ID_PANEL");
    if (!panel)
        return;
    appView = new TWAppManageView(panel, wxID_ANY);
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(appView, 1, wxEXPAND | wxALL, 0);
    panel->SetSizer(sizer);
    // Sizes known now let the view make the tiles in sight before the
    // window is shown.
    Layout();
    panel->Layout();
    appView->RealizeVisibleTiles();
}

void TWMainFrame::OnQuit(wxCommandEvent&)
{
    TWBeginClosing();
    Close(true);
}

void TWMainFrame::OnNewApp(wxCommandEvent&)
{
    controller->CreateNewApp();
}

void TWMainFrame::OnCommandEvent(wxCommandEvent& event)
{
    const int id = event.GetId();
    if (id == XRCID("ID_EDIT_SELECTALL")) {
        controller->SelectAllApp();
    } else if (id == XRCID("ID_EDIT_UNSELECTALL")) {
        controller->UnselectAllApp();
    } else if (id == XRCID("ID_EDIT_PROPERTY") || id == TOOL_EDIT) {
        if (TWApp* app = controller->GetSelectedAppAtIndex(0))
            controller->EditAppProperty(app);
    } else if (id == XRCID("ID_EDIT_PUBLISH") || id == TOOL_PUBLISH) {
        controller->PublishSelectedApp();
    } else if (id == XRCID("ID_EDIT_DELETE")) {
        controller->RemoveSelectedApp();
    } else if (id == XRCID("ID_HELP_ABOUT")) {
        OnAbout(event);
    } else if (id == TOOL_SETTING || id == XRCID("ID_EDIT_SETTINGS")) {
        // The menu's item is the keyboard's way to the settings: no key
        // reaches the toolbar.
        auto* settings = new TWAppPropertyEditor(nullptr);
        settings->ShowModal();
        settings->Destroy();
    } else if (id == TOOL_HELP) {
        OnHelp(event);
    } else if (id == XRCID("ID_APP_CODESIGNIOS")) {
        auto* tool = new TWCodesignIPA(this);
        tool->ShowModal();
        tool->Destroy();
    }
}

void TWMainFrame::OnHelp(wxCommandEvent&)
{
    TWOpenHelpPage("tomewright/help.html");
}

void TWMainFrame::OnAbout(wxCommandEvent&)
{
    auto* about = new TWAbout(this);
    about->ShowModal();
    about->Destroy();
}

void TWMainFrame::OnCommandUpdateUIEvent(wxUpdateUIEvent& event)
{
    const int id = event.GetId();
    if (id == XRCID("ID_APP_CODESIGNIOS"))
        event.Enable(true);
    else
        event.Enable(controller->GetSelectedAppCount() > 0);
}
