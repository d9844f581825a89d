// The text validator of every text field with a character rule: the rule
// holds for pasted text as it does for typed characters, and the field's
// maximum length cuts a paste instead of refusing it.  Text that reaches
// the field by other ways (a middle click, a drop) is held to the same rule
// once it is in.
#pragma once

#include <wx/valtext.h>

class wxClipboardTextEvent;

class TWTextValidator : public wxTextValidator
{
public:
    // maxLength 0: no maximum.  The field gets the maximum when the
    // validator is set on it.
    TWTextValidator(long style, wxString* value, unsigned long maxLength = 0);
    TWTextValidator(const TWTextValidator& other);

    wxObject* Clone() const override { return new TWTextValidator(*this); }
    void SetWindow(wxWindow* window) override;
    bool TransferToWindow() override;

    // What of text may go into the field where room characters are left:
    // the characters that typing would let through, in their order, the
    // first room of them.  Line breaks and other control characters cannot
    // be typed into a one-line field and go as well.
    wxString Admit(const wxString& text, size_t room) const;

private:
    void OnPaste(wxClipboardTextEvent& event);
    void OnText(wxCommandEvent& event);

    unsigned long maxLength;
    bool transferring = false;

    wxDECLARE_EVENT_TABLE();
};
