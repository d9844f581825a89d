// A label of a window that acts as a link: drawn in the stock blue with the
// hand cursor, it runs its action when the left button is pressed on it and
// released on it.
#pragma once

#include <wx/window.h>

#include <functional>

class wxStaticText;

// GTK hands a press to a window that has a drawing area of its own on the
// display server; a label has none, and the toolkit passes the press on to
// a label only when the label stands right on such a window.  A label in a
// static box never gets it: the box does.  So the link is a window of its
// own around the label, which takes the label's place in its sizer and gets
// the press wherever the label stands.  The label keeps its id, text, font
// and colour, and stays what its window finds by that id.
class TWLink : public wxWindow
{
public:
    TWLink(wxStaticText* label, std::function<void()> action);

    wxStaticText* GetText() const { return text; }

    // A link is reached with the mouse; the keyboard passes over it.
    bool AcceptsFocus() const override { return false; }
    bool AcceptsFocusFromKeyboard() const override { return false; }

private:
    void OnPress(wxMouseEvent& event);
    void OnRelease(wxMouseEvent& event);

    wxStaticText* text;
    std::function<void()> action;
    bool pressed = false;

    wxDECLARE_CLASS(TWLink);
};

// Makes the label (a static text) a link that runs action; the link, or
// null when label is null or no static text.
TWLink* TWMakeLink(wxWindow* label, std::function<void()> action);
