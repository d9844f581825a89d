#include "TWTextValidator.h"

#include <wx/clipbrd.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>

wxBEGIN_EVENT_TABLE(TWTextValidator, wxTextValidator)
    EVT_TEXT_PASTE(wxID_ANY, TWTextValidator::OnPaste)
    EVT_TEXT(wxID_ANY, TWTextValidator::OnText)
wxEND_EVENT_TABLE()

TWTextValidator::TWTextValidator(long style, wxString* value, unsigned long maxLength)
    : wxTextValidator(style, value), maxLength(maxLength)
{
}

TWTextValidator::TWTextValidator(const TWTextValidator& other)
    : wxTextValidator(other), maxLength(other.maxLength)
{
}

void TWTextValidator::SetWindow(wxWindow* window)
{
    wxTextValidator::SetWindow(window);
    if (auto* field = wxDynamicCast(window, wxTextCtrl); field && maxLength > 0)
        field->SetMaxLength(maxLength);
}

bool TWTextValidator::TransferToWindow()
{
    // What the app holds is shown as it is; Validate tells the user of a
    // character the rule refuses.
    transferring = true;
    const bool done = wxTextValidator::TransferToWindow();
    transferring = false;
    return done;
}

wxString TWTextValidator::Admit(const wxString& text, size_t room) const
{
    wxString admitted;
    for (wxUniChar c : text) {
        if (admitted.length() >= room)
            break;
        if (c >= wxUniChar(' ') && c != wxUniChar(0x7f) && IsValidChar(c))
            admitted += c;
    }
    return admitted;
}

// The toolkit's own paste would let through what typing may not, and
// refuses a paste that does not fit whole; what fits of it goes in here.
void TWTextValidator::OnPaste(wxClipboardTextEvent& event)
{
    auto* field = wxDynamicCast(GetWindow(), wxTextCtrl);
    if (!field || event.GetEventObject() != field || field->IsMultiLine() || !field->IsEditable()) {
        event.Skip();
        return;
    }
    wxString text;
    if (wxTheClipboard->Open()) {
        wxTextDataObject data;
        if (wxTheClipboard->IsSupported(data.GetFormat()) && wxTheClipboard->GetData(data))
            text = data.GetText();
        wxTheClipboard->Close();
    }
    long from = 0, to = 0;
    field->GetSelection(&from, &to);
    const size_t kept = static_cast<size_t>(field->GetLastPosition() - (to - from));
    const size_t room =
        maxLength == 0 ? text.length() : maxLength > kept ? maxLength - kept : 0;
    const wxString admitted = Admit(text, room);
    if (admitted.length() != text.length() && !wxValidator::IsSilent())
        wxBell();
    if (!admitted.empty())
        field->WriteText(admitted); // in place of the selection
}

// A middle click or a drop puts text in without a paste or a key event:
// whatever the rule refuses of it goes again, the rest stays where it went.
void TWTextValidator::OnText(wxCommandEvent& event)
{
    event.Skip();
    auto* field = wxDynamicCast(GetWindow(), wxTextCtrl);
    if (transferring || !field || event.GetEventObject() != field || field->IsMultiLine())
        return;
    const wxString value = field->GetValue();
    const wxString admitted = Admit(value, maxLength == 0 ? value.length() : maxLength);
    if (admitted == value)
        return;
    const long removed = static_cast<long>(value.length() - admitted.length());
    const long at = std::max(0L, field->GetInsertionPoint() - removed);
    field->ChangeValue(admitted); // raises no text event of its own
    field->SetInsertionPoint(std::min(at, field->GetLastPosition()));
    if (!wxValidator::IsSilent())
        wxBell();
}
