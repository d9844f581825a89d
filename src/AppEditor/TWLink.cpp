#include "TWLink.h"

#include <wx/dcclient.h>
#include <wx/renderer.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "TWGtk.h"

wxIMPLEMENT_CLASS(TWLink, wxWindow);

TWLink::TWLink(wxStaticText* label, std::function<void()> action)
    // Made without a size, which would become its least: its size is the
    // label's and the ring's, whatever the label's font and text are later.
    : wxWindow(label->GetParent(), wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE,
               "TWLink"),
      text(label), action(std::move(action))
{
    SetSize(label->GetRect().Inflate(RING));
    if (wxSizer* holder = label->GetContainingSizer())
        holder->Replace(label, this);
    // Placed where the label was among its siblings, so that the order
    // in which a window's children are read, and Tab's, stays the layout's.
    MoveBeforeInTabOrder(label);
    label->Reparent(this);
    label->Move(RING, RING);
    auto* inside = new wxBoxSizer(wxHORIZONTAL);
    inside->Add(label, 1, wxEXPAND | wxALL, RING);
    SetSizer(inside);
    label->SetForegroundColour(*wxBLUE);
    SetCursor(wxCursor(wxCURSOR_HAND));
    label->SetCursor(wxCursor(wxCURSOR_HAND));
    // The toolkit asks whether a window takes the focus while making it,
    // before this class is what answers.
    SetCanFocus(true);
    TWGtkMarkAsLink(this, label->GetLabelText());
    // The toolkit hands the press to the label when it lands on the
    // label's text, and to this window elsewhere on it.
    for (wxWindow* target : {static_cast<wxWindow*>(this), static_cast<wxWindow*>(label)}) {
        target->Bind(wxEVT_LEFT_DOWN, &TWLink::OnPress, this);
        target->Bind(wxEVT_LEFT_DCLICK, &TWLink::OnPress, this);
        target->Bind(wxEVT_LEFT_UP, &TWLink::OnRelease, this);
        target->Bind(wxEVT_MOTION, &TWLink::OnHover, this);
    }
    Bind(wxEVT_ENTER_WINDOW, &TWLink::OnHover, this);
    Bind(wxEVT_LEAVE_WINDOW, &TWLink::OnHover, this);
    Bind(wxEVT_KEY_DOWN, &TWLink::OnKey, this);
    Bind(wxEVT_PAINT, &TWLink::OnPaint, this);
    Bind(wxEVT_SET_FOCUS, &TWLink::OnFocus, this);
    Bind(wxEVT_KILL_FOCUS, &TWLink::OnFocus, this);
}

void TWLink::OnPress(wxMouseEvent& event)
{
    pressed = true;
    event.Skip(); // the toolkit's own handling gives this window the focus
}

void TWLink::OnRelease(wxMouseEvent& event)
{
    // As a button does: a press taken off the link before the release is
    // given up, and a release whose press it never had opens nothing.
    const bool clicked = pressed;
    pressed = false;
    auto* source = static_cast<wxWindow*>(event.GetEventObject());
    const wxPoint at = ScreenToClient(source->ClientToScreen(event.GetPosition()));
    if (clicked && GetClientRect().Contains(at) && action)
        action();
}

void TWLink::OnKey(wxKeyEvent& event)
{
    switch (event.GetKeyCode()) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
    case WXK_SPACE:
    case WXK_NUMPAD_SPACE:
        // The toolkit's repeat flag is not set on GTK: each press opens.
        if (!event.HasAnyModifiers()) {
            if (action)
                action();
            return;
        }
        break;
    default:
        break;
    }
    event.Skip();
}

void TWLink::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    if (HasFocus())
        wxRendererNative::Get().DrawFocusRect(this, dc, GetClientRect());
}

void TWLink::OnFocus(wxFocusEvent& event)
{
    Refresh();
    event.Skip();
}

void TWLink::OnHover(wxMouseEvent& event)
{
    // The pointer passes from this window onto the label and back without
    // leaving either, as the display server sees it: where it is decides.
    ShowHover(event.GetEventType() != wxEVT_LEAVE_WINDOW &&
              GetScreenRect().Contains(wxGetMousePosition()));
    event.Skip();
}

void TWLink::ShowHover(bool over)
{
    wxFont font = text->GetFont();
    if (font.GetUnderlined() == over)
        return;
    font.SetUnderlined(over);
    text->SetFont(font);
    text->Refresh();
}

TWLink* TWMakeLink(wxWindow* label, std::function<void()> action)
{
    auto* text = wxDynamicCast(label, wxStaticText);
    return text ? new TWLink(text, std::move(action)) : nullptr;
}
