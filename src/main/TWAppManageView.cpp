#include "TWAppManageView.h"

#include <wx/app.h>
#include <wx/arrstr.h>
#include <wx/dcclient.h>
#include <wx/renderer.h>
#include <wx/textwrapper.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/wrapsizer.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>

#include "TWApp.h"
#include "TWAppController.h"
#include "TWAppManager.h"
#include "TWConfig.h"

wxBEGIN_EVENT_TABLE(TWAppManageView, wxScrolled<wxWindow>)
    EVT_SIZE(TWAppManageView::OnSize)
    EVT_MENU(XRCID("ID_EDIT_SELECTALL"), TWAppManageView::OnSelectAll)
wxEND_EVENT_TABLE()

namespace {
constexpr int kNameWidth = 120;
constexpr int kNameHeight = 40;
constexpr int kTileBorder = 25;

// A tile is picked with the mouse or by the view's keys: the keyboard stays
// on the view, and Tab passes the tiles by.
class Tile : public wxPanel
{
public:
    explicit Tile(wxWindow* parent) : wxPanel(parent, wxID_ANY) {}
    bool AcceptsFocus() const override { return false; }
    bool AcceptsFocusFromKeyboard() const override { return false; }
};

// The name as the 120 x 40 label shows it: wrapped at word boundaries onto
// at most two lines, the second cut with an ellipsis when more would follow.
// font is the label's own, asked of the first label only: a label without
// a font of its own looks its default up in the theme on every measure.
wxString TileLabel(wxWindow* label, const wxFont& font, const wxString& name)
{
    class Lines : public wxTextWrapper
    {
    public:
        std::vector<wxString> lines;
        wxString current;

    protected:
        void OnOutputLine(const wxString& line) override { current += line; }
        void OnNewLine() override
        {
            lines.push_back(current);
            current.clear();
        }
    } wrapper;
    const int width = kNameWidth - 4;
    // Most names fit on one line: one measure instead of the wrapper's
    // measure per word, which was most of the cost of making a tile.
    int nameWidth = 0;
    label->GetTextExtent(name, &nameWidth, nullptr, nullptr, nullptr, &font);
    if (!name.Contains('\n') && nameWidth <= width)
        return name;
    wrapper.Wrap(label, name, width);
    wrapper.lines.push_back(wrapper.current);
    if (wrapper.lines.size() <= 2)
        return wxJoin(wxArrayString(wrapper.lines.size(), wrapper.lines.data()), '\n', 0);

    wxString rest;
    for (size_t i = 1; i < wrapper.lines.size(); ++i)
        rest += (i > 1 ? " " : "") + wrapper.lines[i];
    wxClientDC dc(label);
    dc.SetFont(font);
    return wrapper.lines[0] + "\n" + wxControl::Ellipsize(rest, dc, wxELLIPSIZE_END, width);
}
} // namespace

const wxColour& TWAppManageView::SelectionColour()
{
    static const wxColour colour(0, 64, 128, wxALPHA_OPAQUE);
    return colour;
}

TWAppManageView::TWAppManageView(wxWindow* parent, int id)
{
    Create(parent, id, wxDefaultPosition, wxDefaultSize, wxVSCROLL, "panel");
    controller = TWAppController::Get();
    SetScrollRate(5, 5);
    EnableScrolling(true, true);
    TWEvent::Get()->AddHandler(this);
    // The places of tiles not made yet are spacers, which the default
    // flags would drop at the start of a line; tiles themselves are windows,
    // which that flag never touches.
    SetSizer(new wxWrapSizer(wxHORIZONTAL, wxEXTEND_LAST_ON_EACH_LINE));
    // The sizer holds the tiles and their places in order, but the view
    // places them itself (see PlaceTiles): with a thousand tiles the wrap
    // sizer's own layout, run on every size event, was most of start-up.
    SetAutoLayout(false);

    Bind(wxEVT_LEFT_DOWN, &TWAppManageView::OnViewClick, this);
    Bind(wxEVT_KEY_DOWN, &TWAppManageView::OnKey, this);
    Bind(wxEVT_PAINT, &TWAppManageView::OnPaint, this);
    Bind(wxEVT_SET_FOCUS, &TWAppManageView::OnFocus, this);
    Bind(wxEVT_KILL_FOCUS, &TWAppManageView::OnFocus, this);
    Bind(wxEVT_IDLE, &TWAppManageView::OnIdle, this);
    if (wxWindow* top = wxTheApp->GetTopWindow()) {
        top->Bind(wxEVT_MENU, &TWAppManageView::OnSelectAll, this, XRCID("ID_EDIT_SELECTALL"));
        top->Bind(wxEVT_MENU, &TWAppManageView::OnDelete, this, XRCID("ID_EDIT_DELETE"));
        top->Bind(wxEVT_MENU, &TWAppManageView::OnPublish, this, XRCID("ID_EDIT_PUBLISH"));
        top->Bind(wxEVT_UPDATE_UI, &TWAppManageView::OnUpdateUI, this, XRCID("ID_EDIT_DELETE"));
        top->Bind(wxEVT_UPDATE_UI, &TWAppManageView::OnUpdateUI, this, XRCID("ID_EDIT_PUBLISH"));
    }

    ReloadApp();

    if (TWAppManager::Get()->GetAppCount() == 0 && TWConfig::Get()->autoCreateFirstApp)
        controller->CreateNewApp();
}

TWAppManageView::~TWAppManageView()
{
    TWEvent::Get()->RemoveHandler(this);
    // The top window outlives the view only for a moment, but a command in
    // that moment must not reach a destroyed view.
    if (wxWindow* top = wxGetTopLevelParent(this)) {
        top->Unbind(wxEVT_MENU, &TWAppManageView::OnSelectAll, this, XRCID("ID_EDIT_SELECTALL"));
        top->Unbind(wxEVT_MENU, &TWAppManageView::OnDelete, this, XRCID("ID_EDIT_DELETE"));
        top->Unbind(wxEVT_MENU, &TWAppManageView::OnPublish, this, XRCID("ID_EDIT_PUBLISH"));
        top->Unbind(wxEVT_UPDATE_UI, &TWAppManageView::OnUpdateUI, this, XRCID("ID_EDIT_DELETE"));
        top->Unbind(wxEVT_UPDATE_UI, &TWAppManageView::OnUpdateUI, this, XRCID("ID_EDIT_PUBLISH"));
    }
}

wxPanel* TWAppManageView::BuildTile(TWApp* app)
{
    wxPanel* tile = new Tile(this);
    auto* tileSizer = new wxBoxSizer(wxVERTICAL);
    tile->SetSizer(tileSizer);

    auto* icon = new wxStaticBitmap(tile, ICON_ID, app->GetAppIconPreview());
    icon->SetClientData(app);
    tile->SetClientData(app);
    tileSizer->Add(icon, 1, wxEXPAND | wxALL, 5);

    auto* label = new wxStaticText(tile, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                   wxSize(kNameWidth, kNameHeight),
                                   wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    if (!labelFont.IsOk())
        labelFont = label->GetFont();
    label->SetLabelText(TileLabel(label, labelFont, app->name));
    label->SetToolTip(app->name);
    tileSizer->Add(label, 0, wxALIGN_CENTER_HORIZONTAL, 0);

    icon->Bind(wxEVT_LEFT_DOWN, &TWAppManageView::OnAppClick, this);
    icon->Bind(wxEVT_LEFT_DCLICK, &TWAppManageView::OnAppEdit, this);
    ShowSelected(tile, controller->IsAppSelected(app));
    return tile;
}

void TWAppManageView::ShowSelected(wxWindow* tile, bool selected)
{
    tile->SetBackgroundColour(selected ? SelectionColour() : wxNullColour);
    // The theme's dark text is unreadable on the selection's dark blue.
    for (wxWindow* child : tile->GetChildren())
        if (wxDynamicCast(child, wxStaticText))
            child->SetForegroundColour(selected ? *wxWHITE : wxNullColour);
}

void TWAppManageView::ReloadApp()
{
    wxSizer* sizer = GetSizer();
    // The keyboard stays on its app when the list around it changes.
    TWApp* cursorApp = cursor >= 0 && size_t(cursor) < tileApps.size() ? tileApps[cursor] : nullptr;
    TWApp* anchorApp = anchor >= 0 && size_t(anchor) < tileApps.size() ? tileApps[anchor] : nullptr;
    sizer->Clear(true);
    tileApps.clear();
    TWAppManager* manager = TWAppManager::Get();
    // Every tile has the same size.  Tiles are made when they come into
    // view; until then a space of that size holds their place, so that a
    // list of a thousand apps opens as fast as a short one.
    for (long i = 0; i < manager->GetAppCount(); ++i) {
        TWApp* app = manager->GetAppAtIndex(i);
        tileApps.push_back(app);
        if (tileSize == wxDefaultSize) {
            wxPanel* tile = BuildTile(app);
            tileSize = tile->GetBestSize();
            sizer->Add(tile, 1, wxALL, kTileBorder);
        } else {
            sizer->Add(tileSize.x, tileSize.y, 1, wxALL, kTileBorder);
        }
    }
    cursor = IndexOf(cursorApp);
    anchor = IndexOf(anchorApp);
    FitTiles();
    RealizeVisibleTiles();
    Refresh();
}

long TWAppManageView::IndexOf(const TWApp* app) const
{
    const auto at = std::find(tileApps.begin(), tileApps.end(), app);
    return app && at != tileApps.end() ? long(at - tileApps.begin()) : -1;
}

bool TWAppManageView::RealizeTile(size_t index)
{
    wxSizer* sizer = GetSizer();
    if (index >= tileApps.size() || sizer->GetItem(index)->IsWindow())
        return false;
    wxPanel* tile = BuildTile(tileApps[index]);
    auto* item = new wxSizerItem(tile, 1, wxALL, kTileBorder, nullptr);
    sizer->Replace(index, item);
    if (columns > 0) {
        const wxRect cell = CellRect(index);
        item->SetDimension(cell.GetPosition(), cell.GetSize());
    }
    return true;
}

wxRect TWAppManageView::CellRect(size_t index) const
{
    // Every tile has the same size: the cells of a row share the width
    // evenly, as the wrap sizer's stretched items did, and the rect is on
    // screen at the current scroll position.
    const int column = int(index % columns);
    const int row = int(index / columns);
    const int left = column * cellsWidth / columns;
    const int right = (column + 1) * cellsWidth / columns;
    wxPoint at = CalcScrolledPosition(wxPoint(left, row * cellHeight));
    return wxRect(at, wxSize(right - left, cellHeight));
}

void TWAppManageView::PlaceTiles()
{
    if (columns <= 0)
        return;
    // Walked in order: the sizer keeps its items in a linked list, where
    // finding each by index would make this quadratic in the list's length.
    size_t index = 0;
    for (wxSizerItem* item : GetSizer()->GetChildren()) {
        const wxRect cell = CellRect(index++);
        item->SetDimension(cell.GetPosition(), cell.GetSize());
    }
}

wxSize TWAppManageView::DoGetBestSize() const
{
    // One cell: the frame's layout asks for this, and the sizer's own
    // answer would measure all the places.
    if (tileSize == wxDefaultSize)
        return wxSize(2 * kTileBorder, 2 * kTileBorder);
    return tileSize + wxSize(2 * kTileBorder, 2 * kTileBorder);
}

bool TWAppManageView::Layout()
{
    PlaceTiles();
    return true;
}

void TWAppManageView::RealizeVisibleTiles()
{
    rowBelow = -1;
    lastViewStart = GetViewStart();
    lastClientSize = GetClientSize();
    if (lastClientSize.x <= 0 || lastClientSize.y <= 0)
        return;
    if (columns <= 0)
        return;
    // What is on screen; the rows are known from the scroll position, so
    // only their cells are seen.  The row below, made for a smooth scroll,
    // waits for the next idle time: the window shows without it.
    const int top = std::max(0, CalcUnscrolledPosition(wxPoint(0, 0)).y);
    const int firstRow = top / cellHeight;
    const int endRow = (top + lastClientSize.y - 1) / cellHeight + 1;
    RealizeRows(firstRow, endRow);
    rowBelow = endRow;
}

void TWAppManageView::RealizeRows(int firstRow, int endRow)
{
    const size_t first = size_t(firstRow) * columns;
    const size_t last = std::min(tileApps.size(), size_t(endRow) * columns);
    for (size_t i = first; i < last; ++i)
        RealizeTile(i);
}

void TWAppManageView::OnIdle(wxIdleEvent& event)
{
    if (GetViewStart() != lastViewStart || GetClientSize() != lastClientSize) {
        RealizeVisibleTiles();
    } else if (rowBelow >= 0 && columns > 0) {
        RealizeRows(rowBelow, rowBelow + 1);
        rowBelow = -1;
    }
    event.Skip();
}

void TWAppManageView::FitTiles()
{
    const int width = GetClientSize().x;
    if (width <= 0 || tileSize == wxDefaultSize) {
        columns = 0;
        SetVirtualSize(std::max(width, 0), 0);
        return;
    }
    const int cellWidth = tileSize.x + 2 * kTileBorder;
    cellHeight = tileSize.y + 2 * kTileBorder;
    columns = std::max(1, width / cellWidth);
    cellsWidth = std::max(width, cellWidth);
    const int rows = int((tileApps.size() + columns - 1) / columns);
    SetVirtualSize(cellsWidth, rows * cellHeight);
    PlaceTiles();
}

void TWAppManageView::UpdateAppSelectedState()
{
    for (wxSizerItem* item : GetSizer()->GetChildren()) {
        wxWindow* tile = item->GetWindow();
        if (!tile)
            continue;
        auto* app = static_cast<TWApp*>(tile->GetClientData());
        ShowSelected(tile, controller->IsAppSelected(app));
        tile->Refresh();
    }
    Refresh(true);
}

void TWAppManageView::UpdateAppIcon(TWApp* app)
{
    for (wxSizerItem* item : GetSizer()->GetChildren()) {
        wxWindow* tile = item->GetWindow();
        if (!tile || tile->GetClientData() != app)
            continue;
        if (auto* icon = dynamic_cast<wxStaticBitmap*>(tile->FindWindow(ICON_ID)))
            icon->SetBitmap(app->GetAppIconPreview());
        return;
    }
}

void TWAppManageView::OnTWEvent(int id, void* data)
{
    switch (id) {
    case EVENT_APP_ADDED:
    case EVENT_APPS_REMOVED:
        ReloadApp();
        break;
    case EVENT_SELECTION_CHANGED:
        UpdateAppSelectedState();
        break;
    case EVENT_APP_ICON_CHANGED:
        UpdateAppIcon(static_cast<TWApp*>(data));
        break;
    default:
        break;
    }
}

size_t TWAppManageView::GetTileCount() const
{
    return GetSizer()->GetItemCount();
}

wxPanel* TWAppManageView::GetTile(size_t index)
{
    if (index >= GetSizer()->GetItemCount())
        return nullptr;
    RealizeTile(index);
    return dynamic_cast<wxPanel*>(GetSizer()->GetItem(index)->GetWindow());
}

TWApp* TWAppManageView::GetTileApp(wxWindow* tile)
{
    return tile ? static_cast<TWApp*>(tile->GetClientData()) : nullptr;
}

void TWAppManageView::OnSize(wxSizeEvent&)
{
    if (GetSizer()) {
        FitTiles();
        RealizeVisibleTiles();
    }
    Refresh(true);
}

void TWAppManageView::OnSelectAll(wxCommandEvent&)
{
    controller->SelectAllApp();
}

void TWAppManageView::OnDelete(wxCommandEvent&)
{
    controller->RemoveSelectedApp();
}

void TWAppManageView::OnPublish(wxCommandEvent&)
{
    controller->PublishSelectedApp();
}

void TWAppManageView::OnUpdateUI(wxUpdateUIEvent& event)
{
    if (event.GetId() == XRCID("ID_EDIT_DELETE") || event.GetId() == XRCID("ID_EDIT_PUBLISH"))
        event.Enable(controller->GetSelectedAppCount() > 0);
}

void TWAppManageView::OnViewClick(wxMouseEvent&)
{
    SetFocus();
    controller->UnselectAllApp();
}

void TWAppManageView::OnAppClick(wxMouseEvent& event)
{
    auto* icon = static_cast<wxWindow*>(event.GetEventObject());
    auto* app = static_cast<TWApp*>(icon->GetClientData());
    SetFocus();
    cursor = anchor = IndexOf(app);
    controller->UnselectAllApp();
    controller->SelectApp(app);
    Refresh();
}

void TWAppManageView::OnAppEdit(wxMouseEvent& event)
{
    auto* icon = static_cast<wxWindow*>(event.GetEventObject());
    EditApp(static_cast<TWApp*>(icon->GetClientData()));
}

void TWAppManageView::EditApp(TWApp* app)
{
    controller->EditAppProperty(app);
    // The window that asked (the icon of a double-click) is one of the
    // windows a rebuild destroys: rebuild once its dispatch has returned.
    CallAfter([this] { ReloadApp(); });
}

void TWAppManageView::OnKey(wxKeyEvent& event)
{
    const long count = long(tileApps.size());
    const int key = event.GetKeyCode();
    const bool shift = event.ShiftDown();
    // Only Shift goes with the keys here: the menus' shortcuts and Tab
    // pass on.
    if (count == 0 || event.ControlDown() || event.AltDown() || event.MetaDown()) {
        event.Skip();
        return;
    }
    const long perRow = std::max(1, columns);
    const long at = cursor;
    switch (key) {
    case WXK_LEFT:
    case WXK_NUMPAD_LEFT:
        MoveCursor(at < 0 ? 0 : std::max(0L, at - 1), shift);
        return;
    case WXK_RIGHT:
    case WXK_NUMPAD_RIGHT:
        MoveCursor(at < 0 ? 0 : std::min(count - 1, at + 1), shift);
        return;
    case WXK_UP:
    case WXK_NUMPAD_UP:
        MoveCursor(at < 0 ? 0 : (at >= perRow ? at - perRow : at), shift);
        return;
    case WXK_DOWN:
    case WXK_NUMPAD_DOWN:
        // From a row above a shorter last row, down goes to the last tile.
        MoveCursor(at < 0 ? 0 : (at / perRow < (count - 1) / perRow ? std::min(count - 1, at + perRow) : at),
                   shift);
        return;
    case WXK_HOME:
    case WXK_NUMPAD_HOME:
        MoveCursor(0, shift);
        return;
    case WXK_END:
    case WXK_NUMPAD_END:
        MoveCursor(count - 1, shift);
        return;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
        if (!shift) {
            // The tile the keyboard is on when it is selected, else the
            // first selected: the one the toolbar's Properties edits.
            TWApp* app = at >= 0 && controller->IsAppSelected(tileApps[at])
                             ? tileApps[at]
                             : controller->GetSelectedAppAtIndex(0);
            if (app)
                EditApp(app);
        }
        return;
    default:
        event.Skip();
    }
}

void TWAppManageView::MoveCursor(long index, bool extend)
{
    if (index < 0 || size_t(index) >= tileApps.size())
        return;
    if (!extend || anchor < 0 || size_t(anchor) >= tileApps.size())
        anchor = index;
    cursor = index;
    controller->UnselectAllApp();
    for (long i = std::min(anchor, cursor); i <= std::max(anchor, cursor); ++i)
        controller->SelectApp(tileApps[i]);
    ScrollToTile(size_t(cursor));
    Refresh();
}

void TWAppManageView::ScrollToTile(size_t index)
{
    if (columns <= 0 || cellHeight <= 0)
        return;
    int unitX = 0, unitY = 0;
    GetScrollPixelsPerUnit(&unitX, &unitY);
    if (unitY <= 0)
        return;
    const int top = int(index / columns) * cellHeight;
    const int shown = CalcUnscrolledPosition(wxPoint(0, 0)).y;
    const int height = GetClientSize().y;
    if (top < shown)
        Scroll(-1, top / unitY);
    else if (top + cellHeight > shown + height)
        Scroll(-1, (top + cellHeight - height + unitY - 1) / unitY);
    RealizeVisibleTiles();
}

void TWAppManageView::OnFocus(wxFocusEvent& event)
{
    // Arriving by Tab, the keyboard starts on the first selected tile.
    if (event.GetEventType() == wxEVT_SET_FOCUS && (cursor < 0 || size_t(cursor) >= tileApps.size()))
        cursor = IndexOf(controller->GetSelectedAppAtIndex(0));
    Refresh();
    event.Skip();
}

void TWAppManageView::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    // The keyboard's tile carries the focus ring in its border, where the
    // tile's own window does not cover it.
    if (!HasFocus() || columns <= 0)
        return;
    const long at = cursor >= 0 ? cursor : 0;
    if (size_t(at) >= tileApps.size())
        return;
    wxRect ring = CellRect(size_t(at)).Deflate(kTileBorder - 6);
    if (wxWindow* tile = GetSizer()->GetItem(size_t(at))->GetWindow())
        ring = tile->GetRect().Inflate(6);
    wxRendererNative::Get().DrawFocusRect(this, dc, ring);
}
