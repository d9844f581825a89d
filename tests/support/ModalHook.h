// Answers modal dialogs in window tests, without showing them or after
// letting them run, and records every dialog that was opened.
//
//   tw::test::ModalHook hook;
//   hook.Answer("ID_YESNOMESSAGEBOX", wxID_NO);         // the next one only
//   hook.Answer("wxFileDialog", wxID_CANCEL);
//   hook.AnswerAlways("ID_MESSAGEBOX", wxID_OK);        // every one
//   hook.Run("ID_PUBLISHWINDOW", [](wxDialog* d) { ... }); // shown, then driven
//   ... code that opens dialogs ...
//   EXPECT_EQ(hook.Count("ID_MESSAGEBOX"), 1);
//   EXPECT_TRUE(hook.Shown()[0].HasText("VLD_PublishIOSOrAndroid"));
//
// A dialog is matched by its window name (a dialog loaded from a layout
// resource carries the resource's name, such as "ID_ABOUT") or by its class
// name ("TWAppPublishWindow", "wxFileDialog").  Rules are tried in the order
// they were added; a one-time rule is used up by its first match.  A dialog
// that no rule matches is recorded as unexpected and answered wxID_CANCEL,
// so a test never hangs on a forgotten dialog.
#pragma once

#include <wx/modalhook.h>
#include <wx/string.h>
#include <wx/timer.h>

#include <functional>
#include <vector>

class wxDialog;

namespace tw::test {

struct ShownDialog
{
    wxString name;      // window name
    wxString className; // run-time class name
    wxString title;
    // Every static text's label, the message of a message box and the
    // labels of buttons, in window order.
    std::vector<wxString> texts;
    int result = 0;     // what the hook answered, or what ShowModal returned
    bool expected = true;

    bool HasText(const wxString& part) const; // some text contains part
    // Some text holds part as the box wraps it (see ContainsWrapped).
    bool HasWrappedText(const wxString& part) const;
};

class ModalHook : public wxModalDialogHook
{
public:
    ModalHook();  // registers itself
    ~ModalHook() override; // unregisters

    // The next dialog matching who is not shown; ShowModal returns result.
    // inspect, when given, sees the dialog first (its controls exist).
    ModalHook& Answer(const wxString& who, int result,
                      std::function<void(wxDialog*)> inspect = {});
    // Every dialog matching who is answered so.
    ModalHook& AnswerAlways(const wxString& who, int result,
                            std::function<void(wxDialog*)> inspect = {});
    // The next dialog matching who is really shown; drive runs on the GUI
    // thread once its modal loop runs (click its buttons, end it, ...).
    ModalHook& Run(const wxString& who, std::function<void(wxDialog*)> drive);
    // The next dialog matching who is really shown, and a box ("TWCoverBox")
    // is opened over it at once and kept open, its loop the innermost one,
    // until kept() is true or the window stopped counting as modal (ten
    // seconds at most): a worker's end meant for the window arrives while
    // the box runs.
    ModalHook& Cover(const wxString& who, std::function<bool()> kept);

    const std::vector<ShownDialog>& Shown() const { return shown; }
    int Count(const wxString& who) const;
    int Unexpected() const;
    // The texts of every dialog shown so far, for failure messages.
    wxString Describe() const;
    void Clear();

    // Collects the texts ShownDialog::texts describes.
    static std::vector<wxString> CollectTexts(wxDialog* dialog);
    static bool Matches(wxDialog* dialog, const wxString& who);

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

private:
    struct Rule
    {
        wxString who;
        int result;
        std::function<void(wxDialog*)> action;
        bool once;
        bool run; // show it and drive it
    };
    std::vector<Rule> rules;
    std::vector<ShownDialog> shown;
    std::vector<wxDialog*> running; // shown dialogs whose loop runs
};

// Ends the active event loop each time seconds have passed, so that a test
// whose windows would wait for good (requests to end their loops that were
// lost) fails instead of hanging.  Stopped when it goes.
class LoopGuard : public wxTimer
{
public:
    explicit LoopGuard(int seconds = 20) { Start(seconds * 1000); }
    ~LoopGuard() override { Stop(); }
    bool Fired() const { return fired; }

    void Notify() override;

private:
    bool fired = false;
};

// For a dialog whose modal loop runs (a ModalHook::Run drive): presses key
// as a user does, through the X server, once the dialog is on screen, and
// waits up to five seconds for the loop to end.  False when the dialog
// stayed open; it is then ended with wxID_ABORT, so that the test goes on.
bool PressKeyToClose(wxDialog* dialog, int key);

// Whether text, as a box or a label shows it, holds part.  The program
// wraps a text at its blanks, so a run of blanks in part may be any run of
// white space there (a line break, or the blank and the break); and a word
// too long for a line (a folder) is broken by a line break inside it, which
// part does not have.  Texts that differ otherwise do not match.
bool ContainsWrapped(const wxString& text, const wxString& part);
// The same for the whole text: text is expected, wrapped.
bool IsWrapped(const wxString& text, const wxString& expected);

// Runs the toolkit's pending events and idle handling until done() is true
// or seconds have passed; true when done() became true.
bool SpinUntil(const std::function<bool()>& done, double seconds = 10);
// Runs pending events for a moment (lets queued events arrive).
void Spin(int milliseconds = 50);

} // namespace tw::test
