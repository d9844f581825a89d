// The text validator of every text field with a character rule: the rule
// holds for pasted text as it does for typed characters, and the field's
// maximum length cuts a paste instead of refusing it.  Text that reaches
// the field by other ways (a middle click, a drop) is held to the same rule
// once it is in.  The rule judges only what goes in: a stored value that
// breaks it is shown and kept as it is, and the page's check says what is
// wrong with it.  Where a window's check asks the validator (Validate), a
// text the rule refuses is refused in the program's own words, with the
// focus on its field; the toolkit's own "Validation conflict" box is never
// shown.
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
    bool Validate(wxWindow* parent) override;

    // The program's words for a text that the rule of style refuses,
    // naming the characters it refuses; empty when the rule admits the
    // whole text.  For every place that takes text under the same rule.
    static wxString Refusal(long style, const wxString& text);
    // The characters of text that the rule of style refuses, each once, in
    // their order.
    static wxString RefusedCharacters(long style, const wxString& text);

    // What of text may go into the field where room characters are left:
    // the characters that typing would let through, in their order, the
    // first room of them.  Line breaks and other control characters cannot
    // be typed into a one-line field and go as well.
    wxString Admit(const wxString& text, size_t room) const;

private:
    void OnPaste(wxClipboardTextEvent& event);
    void OnText(wxCommandEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnChar(wxKeyEvent& event);
    void OnKeyUp(wxKeyEvent& event);
    void RestoreAfterRefusedKey();
    void OnMiddleDown(wxMouseEvent& event) { SeeBeforeInput(event); }
    void OnFocus(wxFocusEvent& event) { SeeBeforeInput(event); }
    void SeeBeforeInput(wxEvent& event);

    unsigned long maxLength;
    bool transferring = false;
    // The field's text as this validator last saw it: what a text event
    // adds to it is what went in.
    wxString seen;
    // The text and selection as the last key found them.  A key that goes
    // through the input method reaches the rule only once the toolkit has
    // taken away what the key would replace (the selection, or the next
    // character in overwrite mode): a refused key gives it back.
    wxString beforeKey;
    long beforeKeyFrom = 0, beforeKeyTo = 0;
    bool restorePending = false;

    wxDECLARE_EVENT_TABLE();
};
