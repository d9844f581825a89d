#include "TWTextValidator.h"

#include <wx/clipbrd.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>

#include "TWMessageBox.h"

wxBEGIN_EVENT_TABLE(TWTextValidator, wxTextValidator)
    EVT_TEXT_PASTE(wxID_ANY, TWTextValidator::OnPaste)
    EVT_TEXT(wxID_ANY, TWTextValidator::OnText)
    EVT_KEY_DOWN(TWTextValidator::OnKeyDown)
    EVT_CHAR(TWTextValidator::OnChar)
    EVT_KEY_UP(TWTextValidator::OnKeyUp)
    EVT_MIDDLE_DOWN(TWTextValidator::OnMiddleDown)
    EVT_SET_FOCUS(TWTextValidator::OnFocus)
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
    // What the app holds is shown as it is; the page's check tells the user
    // of a character the rule refuses.  Only the length is the field's
    // own: the toolkit refuses a text longer than the field's maximum
    // whole and leaves the field empty, so the part that fits is shown.
    auto* field = wxDynamicCast(GetWindow(), wxTextCtrl);
    transferring = true;
    bool done = true;
    if (field && m_stringValue && maxLength > 0 && m_stringValue->length() > maxLength)
        field->SetValue(m_stringValue->Left(maxLength));
    else
        done = wxTextValidator::TransferToWindow();
    transferring = false;
    return done;
}

wxString TWTextValidator::RefusedCharacters(long style, const wxString& text)
{
    const TWTextValidator rule(style, nullptr);
    wxString refused;
    for (wxUniChar c : text)
        if (!rule.IsValidChar(c) && refused.Find(c) == wxNOT_FOUND)
            refused += c;
    return refused;
}

wxString TWTextValidator::Refusal(long style, const wxString& text)
{
    const TWTextValidator rule(style, nullptr);
    const wxString refused = RefusedCharacters(style, text);
    if (refused.empty() && rule.IsValid(text).empty())
        return wxString();
    return wxTranslationWith((style & wxFILTER_ASCII) ? "VLD_TextNotAscii" : "VLD_TextCharsRefused",
                             refused);
}

bool TWTextValidator::Validate(wxWindow* parent)
{
    auto* field = wxDynamicCast(GetWindow(), wxTextCtrl);
    if (!field || !field->IsEnabled())
        return true;
    const wxString refusal = Refusal(GetStyle(), field->GetValue());
    if (refusal.empty())
        return true;
    // The focus first: the window gives it back to the control that had
    // it when the box took it.
    field->SetFocus();
    wxShowUserMsgBox(parent, refusal);
    return false;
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
    seen = field->GetValue();
    if (!admitted.empty())
        field->WriteText(admitted); // in place of the selection
}

// The text may have been set without a text event (ChangeValue): it is
// read again before a key, a middle click or a drop can add to it.
void TWTextValidator::SeeBeforeInput(wxEvent& event)
{
    event.Skip();
    RestoreAfterRefusedKey(); // before anything new goes in
    if (auto* field = wxDynamicCast(GetWindow(), wxTextCtrl); field && event.GetEventObject() == field)
        seen = field->GetValue();
}

void TWTextValidator::OnKeyDown(wxKeyEvent& event)
{
    SeeBeforeInput(event);
    if (auto* field = wxDynamicCast(GetWindow(), wxTextCtrl); field && event.GetEventObject() == field) {
        beforeKey = field->GetValue();
        field->GetSelection(&beforeKeyFrom, &beforeKeyTo);
    }
}

// The toolkit's filter refuses the character by not skipping the event.
// Where the character came through the input method, the text that it
// would have replaced (the selection, or the next character in overwrite
// mode) is gone by now, and the toolkit still moves the
// insertion point once this returns: the text and selection are given
// back after that, and at the latest before the next input reaches the
// field, so that a refused key changes nothing.
void TWTextValidator::OnChar(wxKeyEvent& event)
{
    wxTextValidator::OnChar(event);
    if (event.GetSkipped())
        return;
    auto* field = wxDynamicCast(GetWindow(), wxTextCtrl);
    if (!field || event.GetEventObject() != field)
        return;
    // The selection, or in overwrite mode the character after the
    // insertion point, is what the key took away: the text as the key
    // found it without that, and nothing else changed since the key went
    // down.  Any other change is not this key's doing and stays.
    const wxString value = field->GetValue();
    const size_t from = static_cast<size_t>(beforeKeyFrom), to = static_cast<size_t>(beforeKeyTo);
    const bool tookSelection = from < to && value == beforeKey.Left(from) + beforeKey.Mid(to);
    const bool tookNext = from == to && from < beforeKey.length() &&
                          value == beforeKey.Left(from) + beforeKey.Mid(from + 1);
    if (!tookSelection && !tookNext)
        return;
    if (!restorePending) {
        restorePending = true;
        CallAfter(&TWTextValidator::RestoreAfterRefusedKey);
    }
}

void TWTextValidator::OnKeyUp(wxKeyEvent& event)
{
    event.Skip();
    RestoreAfterRefusedKey();
}

void TWTextValidator::RestoreAfterRefusedKey()
{
    if (!restorePending)
        return;
    restorePending = false;
    auto* field = wxDynamicCast(GetWindow(), wxTextCtrl);
    if (!field)
        return;
    // Whoever heard of the text without its selection hears of it again.
    seen = beforeKey;
    field->SetValue(beforeKey);
    field->SetSelection(beforeKeyFrom, beforeKeyTo);
}

// A middle click or a drop puts text in without a paste or a key event:
// whatever the rule refuses of what went in goes again, the rest stays
// where it went.  The text around it is left alone.
void TWTextValidator::OnText(wxCommandEvent& event)
{
    event.Skip();
    auto* field = wxDynamicCast(GetWindow(), wxTextCtrl);
    if (!field || event.GetEventObject() != field || field->IsMultiLine())
        return;
    const wxString value = field->GetValue();
    const wxString before = seen;
    seen = value;
    if (transferring)
        return;
    // What went in lies between the part at the front and the part at the
    // end that the text had before as well.
    const size_t shorter = std::min(before.length(), value.length());
    size_t front = 0;
    while (front < shorter && before[front] == value[front])
        ++front;
    size_t back = 0;
    while (back < shorter - front &&
           before[before.length() - 1 - back] == value[value.length() - 1 - back])
        ++back;
    const size_t insertedLength = value.length() - front - back;
    if (insertedLength == 0)
        return;
    const wxString inserted = value.Mid(front, insertedLength);
    const size_t kept = value.length() - insertedLength;
    const size_t room = maxLength == 0 ? inserted.length() : maxLength > kept ? maxLength - kept : 0;
    const wxString admitted = Admit(inserted, room);
    if (admitted == inserted)
        return;
    const wxString changed = value.Left(front) + admitted + value.Right(back);
    seen = changed;
    field->ChangeValue(changed); // raises no text event of its own
    field->SetInsertionPoint(static_cast<long>(front + admitted.length()));
    if (!wxValidator::IsSilent())
        wxBell();
}
