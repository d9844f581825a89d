// The text validator of every text field with a character rule: the rule
// holds for pasted text as it does for typed characters, and the field's
// maximum length cuts a paste instead of refusing it.  Text that reaches
// the field by other ways (a middle click, a drop) is held to the same rule
// once it is in.  The rule judges only what goes in: a stored value that
// breaks it is shown and kept as it is, and the page's check says what is
// wrong with it.
#pragma once

#include <wx/event.h>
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
    void OnKeyDown(wxKeyEvent& event) { SeeBeforeInput(event); }
    void OnMiddleDown(wxMouseEvent& event) { SeeBeforeInput(event); }
    void OnFocus(wxFocusEvent& event) { SeeBeforeInput(event); }
    void SeeBeforeInput(wxEvent& event);

    unsigned long maxLength;
    bool transferring = false;
    // The field's text as this validator last saw it: what a text event
    // adds to it is what went in.
    wxString seen;

    wxDECLARE_EVENT_TABLE();
};
