// The helpers that need a display: images from res.zip, fonts, sizers.
#include "TWUtils.h"

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/dirdlg.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/mstream.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/time.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>
#include <wx/wfstream.h>
#include <wx/xrc/xmlres.h>
#include <wx/zipstrm.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "TWGtk.h"
#include "TWImageFile.h"
#include "TWPaths.h"

wxBitmap wxLoadBitmapFromResource(const wxString& name, wxBitmapType type)
{
    wxLogNull quiet; // a missing archive or image gives a null bitmap
    wxFFileInputStream file(TWResourceFile().GetFullPath());
    if (!file.IsOk())
        return wxNullBitmap;
    wxZipInputStream zip(file, wxConvUTF8);
    for (std::unique_ptr<wxZipEntry> entry(zip.GetNextEntry()); entry;
         entry.reset(zip.GetNextEntry())) {
        if (entry->IsDir() || entry->GetName(wxPATH_UNIX) != name)
            continue;
        wxImage image;
        if (!image.LoadFile(zip, type))
            return wxNullBitmap;
        return wxBitmap(image);
    }
    return wxNullBitmap;
}

wxBitmap wxLoadBitmapFromResourcesFolder(const wxString& name)
{
    const wxString path = TWResourcesPath() + "/" + name;
    if (!wxFileName::FileExists(path))
        return wxNullBitmap;
    wxLogNull quiet;
    wxImage image;
    if (!wxLoadImageFile(image, path, wxBITMAP_TYPE_PNG))
        return wxNullBitmap;
    return wxBitmap(image);
}

namespace {

class ResourcesFolderArt : public wxArtProvider
{
protected:
    wxBitmap CreateBitmap(const wxArtID& id, const wxArtClient& client, const wxSize&) override
    {
        if (client != wxART_MAKE_CLIENT_ID_FROM_STR(wxString("TW_RESOURCES")))
            return wxNullBitmap;
        return wxLoadBitmapFromResourcesFolder(id);
    }
};

} // namespace

void wxRegisterResourcesFolderArt()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    wxArtProvider::Push(new ResourcesFolderArt);
}

namespace {

wxRect UsableArea(wxWindow* window)
{
    const int index = wxDisplay::GetFromWindow(window);
    return wxDisplay(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index)).GetClientArea();
}

// rect moved as little as it takes to lie inside area (its top left corner
// inside when it is larger).
wxRect MovedInside(wxRect rect, const wxRect& area)
{
    rect.x = std::max(area.x, std::min(rect.x, area.GetRight() + 1 - rect.width));
    rect.y = std::max(area.y, std::min(rect.y, area.GetBottom() + 1 - rect.height));
    return rect;
}

wxSize BoundedTo(const wxSize& size, const wxRect& area)
{
    return wxSize(std::min(size.x, area.width), std::min(size.y, area.height));
}

// The window a top-level window is shown over: the nearest top-level window
// up its parents that is on screen.  A window opened by one that is not
// shown yet (a folder picker listing before it opens) belongs to the one
// that opened that.
wxWindow* ShownOwner(wxWindow* top, wxWindow* over)
{
    for (wxWindow* window = over; window; window = window->GetParent()) {
        window = wxGetTopLevelParent(window);
        if (!window)
            break;
        if (window != top && window->IsShownOnScreen())
            return window;
    }
    return nullptr;
}

// The window's frame as it stands, with the size the toolkit gives it (its
// own frame's size, once it has its figures): the place and size the
// program sets.
wxRect CurrentRect(wxWindow* top)
{
    return wxRect(wxGetFrameRect(top).GetPosition(), top->GetSize());
}

// Puts the window's frame at that place on the screen.  A manager puts a
// frame where the program asks for the window, and the toolkit asks only
// when the place it believes the window at differs.
void MoveFrame(wxWindow* top, const wxPoint& to)
{
    if (wxGetFrameRect(top).GetPosition() == to)
        return;
    const wxPoint believed = top->GetPosition();
    top->Move(to);
    if (believed == to)
        TWGtkMoveFrame(top, to);
}

// The place and size the program sets, the size first: the place is the
// frame's, whatever the size does to the frame.
void SetFrameRect(wxWindow* top, const wxRect& rect)
{
    if (top->GetSize() != rect.GetSize())
        top->SetSize(rect.GetSize());
    MoveFrame(top, rect.GetPosition());
}

// Where the window belongs: its size bounded by the usable area, its frame
// centred on over's (on the area without it) and kept inside the area.
wxRect PlacedRect(wxWindow* top, wxWindow* over)
{
    over = ShownOwner(top, over);
    const wxRect area = UsableArea(over ? over : top);
    const wxSize size = BoundedTo(top->GetSize(), area);
    // The frame at that size: a frame the manager made differs from the
    // toolkit's guess, and that difference stays.
    const wxRect frame = wxGetFrameRect(top);
    const wxRect sized(frame.GetPosition(), frame.GetSize() + size - top->GetSize());
    return wxRect(MovedInside(sized.CentreIn(over ? wxGetFrameRect(over) : area), area).GetPosition(), size);
}

void Place(wxWindow* top, wxWindow* over)
{
    const wxRect placed = PlacedRect(top, over);
    if (placed == CurrentRect(top))
        return;
    // The size hints the manager got were made from the frame the toolkit
    // guessed; given again, they are made from the frame it now knows, and
    // a minimum as large as the usable area no longer keeps the inside at
    // the whole area (the frame standing out of it).
    top->SetMinSize(BoundedTo(top->GetMinSize(), UsableArea(top)));
    SetFrameRect(top, placed);
}

void FitAndPlace(wxWindow* top, wxWindow* over)
{
    top->SetMinSize(wxDefaultSize);
    top->Fit();
    top->SetMinSize(BoundedTo(top->GetSize(), UsableArea(top)));
    Place(top, over);
}

// Whether the window fitted to its sizer has lost its fit (the toolkit took
// a frame larger than it guessed from the inside) or its place.
bool LostFitOrPlace(wxWindow* top, wxWindow* over)
{
    wxSizer* sizer = top->GetSizer();
    const wxSize fitted = sizer ? BoundedTo(sizer->GetMinSize(), UsableArea(top)) : top->GetClientSize();
    return top->GetClientSize() != fitted || PlacedRect(top, over) != CurrentRect(top);
}

// The windows placed for their first show, so that each is placed once.
std::vector<wxWeakRef<wxWindow>>& PlacedWindows()
{
    static std::vector<wxWeakRef<wxWindow>> placed;
    return placed;
}

bool TakeFirstPlacement(wxWindow* top)
{
    auto& placed = PlacedWindows();
    placed.erase(std::remove_if(placed.begin(), placed.end(),
                                [](const wxWeakRef<wxWindow>& ref) { return !ref.get(); }),
                 placed.end());
    if (std::any_of(placed.begin(), placed.end(),
                    [top](const wxWeakRef<wxWindow>& ref) { return ref.get() == top; }))
        return false;
    placed.emplace_back(top);
    return true;
}

// The toolkit shows the first show of a window in two steps: it makes the
// system's window at the screen's corner, asks the manager for the frame's
// size and maps it there once the answer came, and only then moves it
// where it was asked to be: a window that flashes in the corner first (and
// under a manager that takes a program's position, stays there).  A window
// made at once, before it is shown, is mapped where it was placed.
void MakeNativeWindow(wxWindow* top)
{
    TWGtkMakeNativeWindow(top);
}

// The window a settling window is shown over, watched for its moves and
// resizes while the settling lasts: bound on a window that outlives
// many dialogs, the handlers go with the dialog or the end of its settling.
class OwnerWatch : public wxEvtHandler
{
public:
    OwnerWatch(wxWindow* owner, std::function<void()> settle, std::function<bool()> done)
        : owner(owner), settle(std::move(settle)), done(std::move(done))
    {
        owner->Bind(wxEVT_MOVE, &OwnerWatch::OnMove, this);
        owner->Bind(wxEVT_SIZE, &OwnerWatch::OnSize, this);
    }
    ~OwnerWatch() override { Release(); }

    void Release()
    {
        if (wxWindow* window = owner.get()) {
            window->Unbind(wxEVT_MOVE, &OwnerWatch::OnMove, this);
            window->Unbind(wxEVT_SIZE, &OwnerWatch::OnSize, this);
        }
        owner = nullptr;
    }

private:
    void OnMove(wxMoveEvent& event) { Changed(event); }
    void OnSize(wxSizeEvent& event) { Changed(event); }
    void Changed(wxEvent& event)
    {
        event.Skip();
        settle();
        // Unbound later: the toolkit is still walking the owner's handlers.
        if (done() && owner.get())
            CallAfter([this] { Release(); });
    }

    wxWeakRef<wxWindow> owner;
    std::function<void()> settle;
    std::function<bool()> done; // the settling of the window's show is over
};

// The manager frames and places a new window after the toolkit has shown
// it, at a moment the program does not learn: for a short while after the
// window is shown and framed, a move or resize it reports that took it from
// where it belongs (needed() says so) is met by doing again what placed it.
// Bounded in rounds, so that a manager that insists on its own place is not
// fought, and in time, so that the user may move the window.  The time
// counts from the moment the program runs its events again after the show,
// or from the moment the manager has put the window into its frame when
// that comes later: a start that keeps the loop busy (a tool run) leaves
// the framing's events for later, and a manager on a loaded machine frames
// the window seconds after its show (it is looked for every 100 ms; a
// manager that has not framed it in 10 s is not waited for).  Nothing is
// queued while the window is where it belongs: other windows' events wait
// behind what is queued.  The window it is shown over may be framed and
// moved in that while too (over, when given): the window follows it.
void SettleOnceFramed(wxWindow* top, std::function<void()> again, std::function<bool()> needed,
                      wxWindow* over = nullptr)
{
    class Poll : public wxTimer
    {
    public:
        std::function<void()> tick;
        void Notify() override { tick(); }
    };
    struct Settling
    {
        std::function<void()> again;
        std::function<bool()> needed;
        wxLongLong shownAt = -1;
        wxLongLong framedAt = -1; // while shown and not yet framed, -1
        int roundsLeft = 8;
        bool queued = false;
        bool edgesTold = false; // the manager has told the frame's edges since the show
        std::unique_ptr<OwnerWatch> ownerWatch;
        Poll framing; // looks for the frame while the window awaits it
    };
    // Owned by the window's handlers, and gone with them: what the
    // owner's handlers and the queued calls run holds no reference of
    // its own, or it would keep itself alive.
    auto owned = std::make_shared<Settling>();
    Settling* settling = owned.get();
    settling->again = std::move(again);
    settling->needed = std::move(needed);
    const wxLongLong kSettlingMs = 1000, kLongestFramingMs = 10000;
    auto done = [settling, kSettlingMs, kLongestFramingMs] {
        if (settling->shownAt < 0)
            return false;
        if (settling->roundsLeft <= 0)
            return true;
        const wxLongLong now = wxGetLocalTimeMillis();
        if (settling->framedAt < 0)
            return now - settling->shownAt > kLongestFramingMs;
        return now - std::max(settling->shownAt, settling->framedAt) > kSettlingMs;
    };
    // A call queued on the window is dropped when the window goes.
    auto settle = [top, settling, done] {
        if (settling->shownAt < 0 || done() || settling->queued || !settling->needed())
            return;
        settling->queued = true;
        // Judged again when it runs: the program may have moved the window
        // in between.
        top->CallAfter([settling] {
            settling->queued = false;
            if (!settling->needed())
                return;
            --settling->roundsLeft;
            settling->again();
        });
    };
    settling->framing.tick = [top, settling, settle, kLongestFramingMs] {
        if (settling->shownAt < 0 || !TWGtkAwaitsFrame(top)) {
            settling->framing.Stop();
            if (settling->shownAt >= 0) {
                settling->framedAt = wxGetLocalTimeMillis();
                settle();
            }
        } else if (wxGetLocalTimeMillis() - settling->shownAt > kLongestFramingMs) {
            settling->framing.Stop();
        }
    };
    // A loaded manager may put the window into a frame of the window's own
    // size first and give the frame its edges, and say how wide they are,
    // only later: until it says, the window was placed by a frame without
    // edges (and stands lower by half of them).  That moment starts the
    // settling's while again, once a show.
    TWGtkWatchFrameEdges(top, [settling, settle] {
        if (settling->shownAt < 0 || settling->edgesTold)
            return;
        settling->edgesTold = true;
        settling->framedAt = std::max(settling->framedAt, wxGetLocalTimeMillis());
        settling->roundsLeft = std::max(settling->roundsLeft, 1);
        settle();
    });
    top->Bind(wxEVT_SHOW, [top, owned, settle](wxShowEvent& event) {
        event.Skip();
        Settling* settling = owned.get();
        settling->edgesTold = false;
        settling->shownAt = event.IsShown() ? wxGetLocalTimeMillis() : wxLongLong(-1);
        settling->framedAt = settling->shownAt;
        if (event.IsShown() && TWGtkAwaitsFrame(top)) {
            settling->framedAt = -1;
            settling->framing.Start(100);
        }
        settle();
        if (!event.IsShown())
            return;
        top->CallAfter([settling, settle] {
            if (settling->shownAt >= 0)
                settling->shownAt = wxGetLocalTimeMillis();
            settle();
        });
    });
    top->Bind(wxEVT_SIZE, [settle](wxSizeEvent& event) {
        event.Skip();
        settle();
    });
    top->Bind(wxEVT_MOVE, [settle](wxMoveEvent& event) {
        event.Skip();
        settle();
    });
    if (!over)
        return;
    settling->ownerWatch = std::make_unique<OwnerWatch>(over, settle, done);
    top->Bind(wxEVT_DESTROY, [top, settling](wxWindowDestroyEvent& event) {
        event.Skip();
        if (event.GetEventObject() == top)
            settling->ownerWatch.reset();
    });
}

void PlaceForFirstShow(wxWindow* top, std::function<void()> place, std::function<bool()> needed,
                       wxWindow* over = nullptr)
{
    place();
    MakeNativeWindow(top);
    SettleOnceFramed(top, std::move(place), std::move(needed), over);
}

} // namespace

wxRect wxGetFrameRect(wxWindow* top)
{
    wxRect frame;
    if (top->IsShownOnScreen() && !TWGtkAwaitsFrame(top) && TWGtkGetFrameRect(top, frame))
        return frame;
    return top->GetRect();
}

bool wxAwaitsFrame(wxWindow* top)
{
    return TWGtkAwaitsFrame(top);
}

void wxGrowWithinDisplay(wxWindow* top, const wxSize& wanted)
{
    const wxRect area = UsableArea(top);
    const wxRect rect = CurrentRect(top);
    const wxSize grown = BoundedTo(wxSize(std::max(rect.width, wanted.x), std::max(rect.height, wanted.y)), area);
    // Around its centre: a window placed over the one it belongs to stays
    // there, whether it grows while its first show settles or later (a
    // page that fills once a tool has answered).
    const wxRect placed = MovedInside(wxRect(rect.GetPosition() - (grown - rect.GetSize()) / 2, grown), area);
    if (placed != rect)
        SetFrameRect(top, placed);
}

void wxFitWithinDisplay(wxWindow* top, wxWindow* over)
{
    wxWeakRef<wxWindow> owner(over);
    if (TakeFirstPlacement(top))
        PlaceForFirstShow(top, [top, owner] { FitAndPlace(top, owner.get()); },
                          [top, owner] { return LostFitOrPlace(top, owner.get()); }, ShownOwner(top, over));
    else
        FitAndPlace(top, over);
}

void TWPlaceForFirstShow(wxWindow* top, const wxRect& wanted)
{
    if (!TakeFirstPlacement(top))
        return;
    const int display = wxDisplay::GetFromPoint(wanted.GetPosition() + wxPoint(40, 10));
    const wxRect area = display == wxNOT_FOUND ? UsableArea(top)
                                               : wxDisplay(static_cast<unsigned>(display)).GetClientArea();
    const wxRect placed = MovedInside(wxRect(wanted.GetPosition(), BoundedTo(wanted.GetSize(), area)), area);
    // The toolkit keeps the inside's size when the manager's frame turns out
    // other than it guessed, so the whole window grows by the frame (and a
    // stored size with it, each run); near an edge the manager then moves
    // the grown window back onto the screen (the stored place climbing too).
    // While the window settles, a rect the framing changed around the same
    // inside is set again; a window the program or the user sized otherwise
    // is left as it is.  The inside is the one the last setting gave: set
    // again once the frame is known, the same rect has a smaller inside.
    top->SetSize(placed);
    auto inside = std::make_shared<wxSize>(top->GetClientSize());
    PlaceForFirstShow(
        top,
        [top, placed, inside] {
            SetFrameRect(top, placed);
            *inside = top->GetClientSize();
        },
        [top, placed, inside] { return CurrentRect(top) != placed && top->GetClientSize() == *inside; });
}

namespace {

// Every dialog is placed before its first show (over the window it
// belongs to, inside the display), comes to the front with the focus once
// it is up, and when it closes the window under it has the focus again:
// the manager gives it to nobody when the dialog had no parent, and keys
// would reach no window until a click.  Without a manager nobody else
// stacks or focuses the windows, and the focus follows the pointer to
// whichever window lies under it: while a modal window runs, that window
// alone takes input, so it is the one a box goes over and the only one
// brought to the front.
class FirstShowPlacement : public wxModalDialogHook
{
protected:
    int Enter(wxDialog* dialog) override
    {
        // The system's own choosers and message dialogs place themselves.
        const bool native = dynamic_cast<wxFileDialogBase*>(dialog) || dynamic_cast<wxDirDialogBase*>(dialog) ||
                            dynamic_cast<wxMessageDialogBase*>(dialog);
        if (!native && TakeFirstPlacement(dialog)) {
            wxWeakRef<wxWindow> owner(dialog->GetParent());
            PlaceForFirstShow(dialog, [dialog, owner] { Place(dialog, owner.get()); },
                              [dialog, owner] { return PlacedRect(dialog, owner.get()) != CurrentRect(dialog); },
                              ShownOwner(dialog, dialog->GetParent()));
        }
        wxWindow* focus = wxWindow::FindFocus();
        wxWindow* under = Innermost();
        if (!under || !under->IsShownOnScreen()) {
            under = focus ? wxGetTopLevelParent(focus) : nullptr;
            if (!under || under == dialog)
                under = ShownOwner(dialog, dialog->GetParent());
        }
        beneath.push_back({dialog, under, focus && wxGetTopLevelParent(focus) == under ? focus : nullptr});
        // At its show, before anything else can come over it.
        if (dialog->IsShown())
            dialog->Raise();
        else
            dialog->Bind(wxEVT_SHOW, &RaiseWhenShown);
        return wxID_NONE;
    }

    void Exit(wxDialog* dialog) override
    {
        const auto at = std::find_if(beneath.rbegin(), beneath.rend(),
                                     [dialog](const Beneath& b) { return b.dialog == dialog; });
        if (at == beneath.rend())
            return;
        Beneath restore = *at;
        beneath.erase(std::next(at).base());
        if (!wxTheApp || !restore.window)
            return;
        // After the dialog's caller has run on: it may open the next box,
        // or give the focus to the field a check found at fault.  A focus
        // given in the window while the box was up or since it closed
        // stands; only where none was does the control that had it before
        // get it back.  A modal window opened since is over this one and
        // keeps the front and the focus.
        wxTheApp->CallAfter([this, restore] {
            wxWindow* window = restore.window.get();
            if (!window || !window->IsShownOnScreen() || !window->IsEnabled())
                return;
            if (wxWindow* innermost = Innermost(); innermost && innermost != window)
                return;
            wxWindow* focus = wxWindow::FindFocus();
            const bool shown = focus && focus->IsShownOnScreen();
            if (shown && wxGetTopLevelParent(focus) != window)
                return; // another window has it already
            if (auto* top = wxDynamicCast(window, wxTopLevelWindow))
                top->Raise();
            wxWindow* control = shown && focus != window ? focus : restore.control.get();
            if (control && control->IsShownOnScreen() && control->IsEnabled())
                control->SetFocus();
            else if (!shown)
                window->SetFocus();
        });
    }

private:
    static void RaiseWhenShown(wxShowEvent& event)
    {
        event.Skip();
        auto* dialog = wxDynamicCast(event.GetEventObject(), wxDialog);
        if (!event.IsShown() || !dialog)
            return;
        dialog->Unbind(wxEVT_SHOW, &RaiseWhenShown);
        dialog->Raise();
    }

    // The modal window whose loop runs innermost.
    wxDialog* Innermost() const { return beneath.empty() ? nullptr : beneath.back().dialog; }

    struct Beneath
    {
        wxDialog* dialog;
        wxWeakRef<wxWindow> window;
        wxWeakRef<wxWindow> control;
    };
    std::vector<Beneath> beneath;
};

[[maybe_unused]] const bool firstShowsPlaced = [] {
    // Never deleted: dialogs may still close while the process ends.
    (new FirstShowPlacement)->Register();
    return true;
}();

} // namespace

void TWFocusFieldAtFault(wxWindow* window, const char* id)
{
    wxWindow* control = window->FindWindow(wxXmlResource::GetXRCID(id));
    if (!control || !control->IsShown() || !control->IsEnabled())
        return;
    control->SetFocus();
    if (auto* text = wxDynamicCast(control, wxTextCtrl))
        text->SelectAll();
}

void wxSetStaticTextBold(wxStaticText* label, int pointSize)
{
    wxFont font = label->GetFont();
    font.SetWeight(wxFONTWEIGHT_BOLD);
    font.SetPointSize(pointSize);
    label->SetFont(font);
}

void wxSetWrappedLabel(wxStaticText* label, const wxString& text, int width)
{
    wxClientDC dc(label);
    dc.SetFont(label->GetFont());
    label->SetLabelText(wxWrapText(text, width, [&dc](const wxString& line) {
        return dc.GetTextExtent(line).x;
    }));
    label->InvalidateBestSize();
    label->SetMinSize(label->GetBestSize());
}

void wxEnableSectionOf(wxCheckBox* box, bool enable)
{
    wxSizer* section = box ? box->GetContainingSizer() : nullptr;
    if (!section)
        return;
    for (wxSizerItem* item : section->GetChildren())
        if (item->IsSizer())
            wxEnableSizerControls(item->GetSizer(), enable);
}

void wxEnableSizerControls(wxSizer* sizer, bool enable)
{
    if (!sizer)
        return;
    for (wxSizerItem* item : sizer->GetChildren()) {
        if (wxWindow* window = item->GetWindow()) {
            // A link stands for its label and keeps its state as the
            // label does: a help page opens whatever the section's switch.
            if (!wxDynamicCast(window, wxStaticText) && !dynamic_cast<TWStandsForALabel*>(window))
                window->Enable(enable);
        } else if (wxSizer* nested = item->GetSizer()) {
            wxEnableSizerControls(nested, enable);
        }
    }
}
