// The program's only frame: menu bar and panel from the layout resource
// "ID_MAINFRAME", a toolbar built in code, and the app tile view.  Every app
// action goes to the app controller.
#pragma once

#include <wx/frame.h>

class TWAppController;
class TWAppManageView;

// Toolbar tool ids.  Fixed numbers: the menu and update-UI bindings of the
// window and of the tile view refer to them.
enum
{
    TOOL_HELP = 1000,
    TOOL_NEW = 1001,
    TOOL_PUBLISH = 1002,
    TOOL_EDIT = 1003,
    TOOL_SETTING = 1004,
};

class TWMainFrame : public wxFrame
{
public:
    // Takes the app controller (and with it the app list), loads the frame
    // from "ID_MAINFRAME", builds the toolbar, restores the geometry stored
    // in the configuration and creates the tile view, which may run the
    // first-start wizard.  The caller shows the window.
    TWMainFrame();
    // Stores the window's position and size, as they were last seen on
    // screen and inside the display's usable area, in the configuration and
    // saves it.
    ~TWMainFrame() override;
    // Notes where the window was seen before it is hidden for good.
    bool Destroy() override;

    // Puts the app tile view into the panel "ID_PANEL".  Called once.
    void ReloadAppList();

    TWAppManageView* GetAppView() const { return appView; }

    // Where a window of the given rectangle may be restored: the rectangle
    // itself when at least part of its title bar lies on a connected
    // display, else the same size moved onto the primary display (a window
    // saved on a screen that is gone would open out of reach).
    static wxRect PlaceOnDisplay(const wxRect& saved);

private:
    void BuildToolBar();
    void RestoreGeometry();

    void OnQuit(wxCommandEvent& event);
    void OnNewApp(wxCommandEvent& event);
    void OnCommandEvent(wxCommandEvent& event);
    void OnHelp(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnCommandUpdateUIEvent(wxUpdateUIEvent& event);

    TWAppController* controller = nullptr;
    TWAppManageView* appView = nullptr;
    void NoteShownRect();
    wxRect shownRect; // the frame's place and size while it was last on screen

    wxDECLARE_EVENT_TABLE();
};
