// The program's modal information and yes/no boxes, built from the XRC
// layouts "ID_MESSAGEBOX" and "ID_YESNOMESSAGEBOX".  Every parent may be
// null.  A translation or a user's text is never a format: pass it through
// "%s".
#pragma once

#include <wx/dialog.h>
#include <wx/string.h>

#include <functional>

class wxStaticText;

#include "ShellCommand.h"

// The answer that Return gives: its button is the box's default and has
// the focus when the box opens (on GTK a focused button takes Return as
// its own press).  A question whose Yes destroys or replaces something
// answers No to Return.
enum class TWReturnAnswers { Yes, No };

class TWYesNoMessageBox : public wxDialog
{
public:
    TWYesNoMessageBox(wxWindow* parent, const wxString& message,
                      TWReturnAnswers returnAnswers = TWReturnAnswers::Yes);
    TWYesNoMessageBox(wxWindow* parent, const wxString& message, const wxString& yesLabel,
                      const wxString& noLabel);

    // False when the layout could not be loaded (a broken resource archive).
    bool IsLoaded() const { return loaded; }

private:
    void Load(wxWindow* parent, const wxString& message);
    void Finish(TWReturnAnswers returnAnswers);

    bool loaded = false;
};

// Asks the question; wxID_YES or wxID_NO (closing the box counts as No).
int wxYesNoMsgBox(wxWindow* parent, const wxString& message,
                  TWReturnAnswers returnAnswers = TWReturnAnswers::Yes);
int wxYesNoMsgBox(wxWindow* parent, const wxString& message, const wxString& yesLabel,
                  const wxString& noLabel);

// The translation of key with value (a file name, a folder) in place of its
// first "%s", or after it when the text has none: the catalog's text is
// never used as a format.
wxString wxTranslationWith(const char* key, const wxString& value);

// Shows a text in "ID_MESSAGEBOX"; the text is cut to its first 65,535
// bytes (in UTF-8).  Despite the name, nothing is logged.
void wxShowUserMsgBox(wxWindow* parent, const wxString& text);
// The same with reason (a file and why it was refused) under the text when
// there is one.
void wxShowUserMsgBox(wxWindow* parent, const wxString& text, const wxString& reason);

// A text taller than the screen leaves room for the rest of the dialog: the
// label then scrolls inside a part of the dialog that, with the buttons and
// the window manager's frame, fits the display's usable area.  Call it once
// the label holds its (wrapped) text.
void TWScrollWhenTooTall(wxDialog* dialog, wxStaticText* info);

// Shows a text in a box made without the layouts, for what must be said
// when they cannot be read.
void TWShowPlainMsgBox(wxWindow* parent, const wxString& text);

// Formats printf-style (wxString arguments are accepted for "%s") and shows
// the result in "ID_MESSAGEBOX".
template <typename... Args>
void wxLogUserMsgBox(wxWindow* parent, const char* format, const Args&... args)
{
    wxShowUserMsgBox(parent, wxString::Format(format, args...));
}
// A wxString as the format would be a translation or a user's text: write
// wxLogUserMsgBox(parent, "%s", text) or call wxShowUserMsgBox.
template <typename... Args>
void wxLogUserMsgBox(wxWindow* parent, const wxString& format, const Args&... args) = delete;

// Makes every desktop hand-off that fails (showing a file or a folder,
// opening an address, handing a mail over) tell the user, in a box over
// the active window, what it was for, why it failed (no program there, or
// the desktop tool's own answer) and what to open by hand.
void TWReportDesktopHandOffs();

// The text of that box.
wxString TWHandOffFailureText(const ShellCommand::HandOffFailed& failed);

// From the moment the program begins to close (Quit, SIGTERM, SIGINT, the
// main window closed) no modal window opens any more: nobody is left to
// answer it, and the program would never end.  Its text goes to standard
// error instead and it answers Cancel at once (a question: No).
void TWBeginClosing();
bool TWIsClosing();

// Ends every modal window whose loop runs (answering Cancel), then calls
// then() once, when none is left.  Loops nest: the toolkit ends only the
// innermost one on request, and a request for an outer one while an inner
// one runs is lost, so each is ended only after the one inside it has
// returned.  For closing; call it on the GUI thread.  A window that no
// longer counts as modal while its loop still runs (ended while a box ran
// over it) has its loop ended all the same.
void TWEndModalLoops(std::function<void()> then);

// For the end of a worker that a modal window waits for (the publishing
// window, a wait box, a progress box): act runs at once when no other
// modal loop runs inside that window's; while one does (a box shown over
// the window), act is kept and runs once every loop inside has returned.
// Ending a window's loop from inside another loop's is lost, and the
// window would wait for good.  A kept act is dropped when its window is
// destroyed first.  GUI thread only.
void TWActOnWorkerEnd(wxDialog* waiting, std::function<void()> act);
