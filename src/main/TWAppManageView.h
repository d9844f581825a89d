// The app tiles inside the main window: one tile per app of the app list,
// in list order, wrapped into rows.  The view keeps no app data: it follows
// the app list and the controller's selection through the event bus.
#pragma once

#include <wx/font.h>
#include <wx/scrolwin.h>

#include <vector>

#include "TWEvent.h"

class TWApp;
class TWAppController;
class wxPanel;

class TWAppManageView : public wxScrolled<wxWindow>, public TWEventHandler
{
public:
    // Registers on the bus, binds its commands on the top window, builds the
    // tiles and, when the list is empty at a normal start, creates the first
    // app through the controller.
    TWAppManageView(wxWindow* parent, int id);
    ~TWAppManageView() override;

    void ReloadApp();
    void UpdateAppSelectedState();
    void UpdateAppIcon(TWApp* app);
    void OnTWEvent(int id, void* data) override;

    // The tiles in order, and the app of a tile, for the main window's
    // tests and for keyboard-less inspection.
    // Asking for a tile makes it when it has not come into view yet.
    size_t GetTileCount() const;
    wxPanel* GetTile(size_t index);
    // Makes the tiles that are on screen; the row below them follows at the
    // next idle time.
    void RealizeVisibleTiles();
    // Places the tiles in their cells; the wrap sizer never lays them out.
    bool Layout() override;
    static TWApp* GetTileApp(wxWindow* tile);

    // The view takes the keyboard, as a file manager's icon view does: the
    // arrow keys move the selection, Shift extends it, Return opens the
    // selected app's property sheet.
    bool AcceptsFocus() const override { return true; }
    bool AcceptsFocusFromKeyboard() const override { return true; }
    // The tile the keyboard is on; -1 while there is none.
    long GetCursorIndex() const { return cursor; }

    static const wxColour& SelectionColour();
    static constexpr int ICON_ID = 1;

private:
    // Sizes the scrolled area to the rows the tiles make at the current width.
    void FitTiles();
    // Puts every tile and place into its cell at the current scroll position.
    void PlaceTiles();
    wxSize DoGetBestSize() const override;
    // The cell of a tile, its border included, in window coordinates.
    wxRect CellRect(size_t index) const;
    wxPanel* BuildTile(TWApp* app);
    // The tile's colours for its selection state: background and name.
    static void ShowSelected(wxWindow* tile, bool selected);
    bool RealizeTile(size_t index); // true when it was made now
    void RealizeRows(int firstRow, int endRow); // [firstRow, endRow)
    void OnIdle(wxIdleEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnSelectAll(wxCommandEvent& event);
    void OnDelete(wxCommandEvent& event);
    void OnPublish(wxCommandEvent& event);
    void OnUpdateUI(wxUpdateUIEvent& event);
    void OnViewClick(wxMouseEvent& event);
    void OnAppClick(wxMouseEvent& event);
    void OnAppEdit(wxMouseEvent& event);
    void OnKey(wxKeyEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnFocus(wxFocusEvent& event);
    // Puts the keyboard on the tile at index; with extend, the selection
    // runs from the anchor to it, otherwise it is that tile alone.
    void MoveCursor(long index, bool extend);
    void ScrollToTile(size_t index);
    void EditApp(TWApp* app);
    long IndexOf(const TWApp* app) const;

    TWAppController* controller = nullptr;
    std::vector<TWApp*> tileApps; // the app of each sizer item, in list order
    wxSize tileSize = wxDefaultSize;
    wxFont labelFont; // of the tiles' name labels, once the first is made
    int columns = 0; // 0 until the view has a width
    int cellsWidth = 0;
    int cellHeight = 0;
    wxPoint lastViewStart;
    wxSize lastClientSize;
    int rowBelow = -1; // the row below the visible ones, until made at idle time
    long cursor = -1; // the keyboard's tile
    long anchor = -1; // where a Shift selection starts

    wxDECLARE_EVENT_TABLE();
};
