// What the windows ask of GTK itself, below the toolkit: the one file that
// calls GTK, compiled against its own headers.  Other ports get what the
// toolkit offers instead.
#pragma once

#include <wx/gdicmn.h>

#include <functional>

class wxButton;
class wxListBox;
class wxTextCtrl;
class wxString;
class wxWindow;

// Makes the system's window of a top-level window before it is shown, so
// that it is mapped where it was placed.
void TWGtkMakeNativeWindow(wxWindow* top);

// The rect of the window with the manager's frame around it, as the
// system reports it; false while the system has no window or no frame for
// it yet.
bool TWGtkGetFrameRect(wxWindow* top, wxRect& frame);

// Asks for the top-level window at that place, which a manager gives the
// window's frame (without one, the window itself), whatever the toolkit
// believes of the window's place.
void TWGtkMoveFrame(wxWindow* top, const wxPoint& to);

// Whether a window manager runs that frames windows and has not yet put
// this one into its frame: until then the system's figures of the frame
// are the manager's promise, not the place.  False without a manager.
bool TWGtkAwaitsFrame(wxWindow* top);

// Calls told each time the manager states on the window how wide its
// frame's edges are (when it has framed it, and again whenever the frame
// changes), for as long as the window lives.  Never without a manager.
void TWGtkWatchFrameEdges(wxWindow* top, std::function<void()> told);

// Leaves the top-level window without a default button for the rest of
// the event being handled: a press of the default that the toolkit makes
// in it presses nothing.  The button is the default again at the next turn
// of the main loop, before any further input is handled.
void TWGtkNoDefaultButtonForThisEvent(wxWindow* top, wxButton* button);

// The list's keyboard cursor on its first row, with no row selected (an
// empty list is left alone), without the toolkit's selection events.
void TWGtkPutCursorOnFirstRow(wxListBox* list);

// Space between a multi-line text and its box's border.
void TWGtkSetTextMargins(wxTextCtrl* edit, int side, int top);

// Gives a window that acts as a link the accessible role of a link and the
// name a screen reader announces.
void TWGtkMarkAsLink(wxWindow* link, const wxString& name);

// The role and name a screen reader is given for the window; false where
// the system keeps none.
bool TWGtkReadAccessible(wxWindow* window, wxString& role, wxString& name);
