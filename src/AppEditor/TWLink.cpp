#include "TWLink.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

wxIMPLEMENT_CLASS(TWLink, wxWindow);

TWLink::TWLink(wxStaticText* label, std::function<void()> action)
    // Made without a size, which would become its least: its size is the
    // label's, whatever the label's font and text are later.
    : wxWindow(label->GetParent(), wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE,
               "TWLink"),
      text(label), action(std::move(action))
{
    SetSize(label->GetRect());
    if (wxSizer* holder = label->GetContainingSizer())
        holder->Replace(label, this);
    // Placed where the label was among its siblings, so that the order
    // in which a window's children are read stays the layout's.
    MoveBeforeInTabOrder(label);
    label->Reparent(this);
    label->Move(0, 0);
    auto* inside = new wxBoxSizer(wxHORIZONTAL);
    inside->Add(label, 1, wxEXPAND);
    SetSizer(inside);
    label->SetForegroundColour(*wxBLUE);
    SetCursor(wxCursor(wxCURSOR_HAND));
    label->SetCursor(wxCursor(wxCURSOR_HAND));
    // The toolkit hands the press to the label when it lands on the
    // label's text, and to this window elsewhere on it.
    for (wxWindow* target : {static_cast<wxWindow*>(this), static_cast<wxWindow*>(label)}) {
        target->Bind(wxEVT_LEFT_DOWN, &TWLink::OnPress, this);
        target->Bind(wxEVT_LEFT_DCLICK, &TWLink::OnPress, this);
        target->Bind(wxEVT_LEFT_UP, &TWLink::OnRelease, this);
    }
}

void TWLink::OnPress(wxMouseEvent&)
{
    pressed = true;
}

void TWLink::OnRelease(wxMouseEvent& event)
{
    // As a button does: a press taken off the link before the release is
    // given up.
    const bool clicked = pressed;
    pressed = false;
    auto* source = static_cast<wxWindow*>(event.GetEventObject());
    const wxPoint at = ScreenToClient(source->ClientToScreen(event.GetPosition()));
    if (clicked && GetClientRect().Contains(at) && action)
        action();
}

TWLink* TWMakeLink(wxWindow* label, std::function<void()> action)
{
    auto* text = wxDynamicCast(label, wxStaticText);
    return text ? new TWLink(text, std::move(action)) : nullptr;
}
