// A label of a window that acts as a link: drawn in the stock blue with the
// hand cursor, underlined while the pointer is over it, it runs its action
// when the left button is pressed on it and released on it, or when it has
// the keyboard and Return or Space is pressed, as the desktop's link
// buttons do.
#pragma once

#include <wx/window.h>

#include <functional>

#include "TWUtils.h"

class wxStaticText;

// GTK hands a press to a window that has a drawing area of its own on the
// display server; a label has none, and the toolkit passes the press on to
// a label only when the label stands right on such a window.  A label in a
// static box never gets it: the box does.  So the link is a window of its
// own around the label, which takes the label's place in its sizer and gets
// the press wherever the label stands.  The label keeps its id, text, font
// and colour, and stays what its window finds by that id.
class TWLink : public wxWindow, public TWStandsForALabel
{
public:
    TWLink(wxStaticText* label, std::function<void()> action);

    wxStaticText* GetText() const { return text; }

    // Tab reaches a link in its place among its siblings.
    bool AcceptsFocus() const override { return true; }
    bool AcceptsFocusFromKeyboard() const override { return true; }

    // The space between the label and the link's edge, where the focus is
    // drawn.
    static constexpr int RING = 2;

private:
    void OnPress(wxMouseEvent& event);
    void OnRelease(wxMouseEvent& event);
    void OnKey(wxKeyEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnFocus(wxFocusEvent& event);
    void OnHover(wxMouseEvent& event);
    void ShowHover(bool over);

    wxStaticText* text;
    std::function<void()> action;
    bool pressed = false;

    wxDECLARE_CLASS(TWLink);
};

// Makes the label (a static text) a link that runs action; the link, or
// null when label is null or no static text.
TWLink* TWMakeLink(wxWindow* label, std::function<void()> action);
