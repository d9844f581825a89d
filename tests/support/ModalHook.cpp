/*
 * Intercepts every modal dialog a window test opens. As a wxModalDialogHook, Enter is called
 * before a dialog's modal loop starts. It either returns an answer that ShowModal hands back
 * without showing anything, or it returns wxID_NONE to let the dialog run, and Exit then fills in
 * the real return code. Rules queued by Answer, AnswerAlways, Run and Cover are tried in order
 * against the dialog's name or any class up its class chain, and every dialog, matched or not, is
 * appended to shown together with its texts. The running list ties Enter, the deferred drive and
 * Exit together, so a drive touches a dialog only while its loop is still active.
 */
#include "ModalHook.h"

#include <wx/anybutton.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/stopwatch.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <algorithm>

namespace tw::test {

// Only the collected texts are searched, not the title as HasText does, and each goes through
// ContainsWrapped, so a line break or extra blank inside a text still matches part.
bool ShownDialog::HasWrappedText(const wxString& part) const
{
    for (const wxString& text : texts)
        if (ContainsWrapped(text, part))
            return true;
    return false;
}

// The title is tried first, then each collected text, with a plain substring test that has no
// wrapping tolerance.
bool ShownDialog::HasText(const wxString& part) const
{
    if (title.Contains(part))
        return true;
    for (const wxString& text : texts)
        if (text.Contains(part))
            return true;
    return false;
}

ModalHook::ModalHook()
{
    Register();
}

ModalHook::~ModalHook()
{
    Unregister();
}

// once is true, so Enter erases this rule at its first match; run is false, so the dialog is never
// shown and ShowModal returns result.
ModalHook& ModalHook::Answer(const wxString& who, int result,
                             std::function<void(wxDialog*)> inspect)
{
    rules.push_back({who, result, std::move(inspect), true, false});
    return *this;
}

// once is false: the rule stays in the list and answers every later dialog that matches, unless an
// earlier rule matches first.
ModalHook& ModalHook::AnswerAlways(const wxString& who, int result,
                                   std::function<void(wxDialog*)> inspect)
{
    rules.push_back({who, result, std::move(inspect), false, false});
    return *this;
}

// run set with result wxID_NONE makes Enter let the modal loop start and post drive into it
// instead of answering.
ModalHook& ModalHook::Run(const wxString& who, std::function<void(wxDialog*)> drive)
{
    rules.push_back({who, wxID_NONE, std::move(drive), true, true});
    return *this;
}

// Built on Run: the drive for the window opens a second dialog named TWCoverBox as the window's
// child, and box.ShowModal blocks that drive until the box ends, so the box's loop stays
// innermost.
ModalHook& ModalHook::Cover(const wxString& who, std::function<bool()> kept)
{
    return Run(who, [this, kept](wxDialog* window) {
        wxDialog box(window, wxID_ANY, "Over the window", wxDefaultPosition, wxDefaultSize,
                     wxDEFAULT_DIALOG_STYLE, "TWCoverBox");
        // Queued before box.ShowModal so that Enter, called for the box, finds this rule; it is
        // added from inside a drive, after the window's own rule was already erased.
        Run("TWCoverBox", [window, kept](wxDialog* cover) {
            // Returns after ten seconds even when neither condition holds, and the box is ended
            // with wxID_OK either way.
            SpinUntil([&] { return kept() || !window->IsModal(); }, 10);
            cover->EndModal(wxID_OK);
        });
        box.ShowModal();
    });
}

// fired is set before the exit so a test can tell a forced exit from a normal one; with no active
// loop only the flag changes, and the timer keeps firing each interval until stopped.
void LoopGuard::Notify()
{
    fired = true;
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
        loop->Exit(wxID_ABORT);
}

// Compares the exact name or the most derived class name recorded by Enter, so unlike Matches a
// dialog is not counted under one of its base classes.
int ModalHook::Count(const wxString& who) const
{
    int count = 0;
    for (const ShownDialog& dialog : shown)
        if (dialog.name == who || dialog.className == who)
            ++count;
    return count;
}

// Counts the records Enter made when no rule matched.
int ModalHook::Unexpected() const
{
    int count = 0;
    for (const ShownDialog& dialog : shown)
        if (!dialog.expected)
            ++count;
    return count;
}

// One line per dialog, e.g. "ID_ABOUT (wxDialog): [About] [OK]" with " UNEXPECTED" added before
// the colon for an unmatched one.
wxString ModalHook::Describe() const
{
    wxString text;
    for (const ShownDialog& dialog : shown) {
        text << dialog.name << " (" << dialog.className << ")"
             << (dialog.expected ? "" : " UNEXPECTED") << ":";
        for (const wxString& line : dialog.texts)
            text << " [" << line << "]";
        text << "\n";
    }
    return text;
}

// running is left as it is, so Exit can still complete the bookkeeping for dialogs whose loops are
// active.
void ModalHook::Clear()
{
    rules.clear();
    shown.clear();
}

// Depth first: a static text, any wxAnyButton or a text control adds one entry before its own
// children are visited, which gives window order; other windows add nothing but are still
// descended into.
static void Collect(wxWindow* window, std::vector<wxString>& texts)
{
    for (wxWindow* child : window->GetChildren()) {
        if (auto* label = wxDynamicCast(child, wxStaticText))
            texts.push_back(label->GetLabel());
        else if (auto* button = dynamic_cast<wxAnyButton*>(child))
            texts.push_back(button->GetLabel());
        else if (auto* edit = wxDynamicCast(child, wxTextCtrl))
            texts.push_back(edit->GetValue());
        Collect(child, texts);
    }
}

// The message and the extended message of a message box come first and are pushed even when they
// are empty; after them come the texts of the child controls.
std::vector<wxString> ModalHook::CollectTexts(wxDialog* dialog)
{
    std::vector<wxString> texts;
    if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog)) {
        texts.push_back(box->GetMessage());
        texts.push_back(box->GetExtendedMessage());
    }
    Collect(dialog, texts);
    return texts;
}

// The window name is tried first, then the class name of the dialog and of each first base up the
// chain, so a rule for "wxDialog" matches any class derived from it; GetBaseClass1 follows only
// the first base.
bool ModalHook::Matches(wxDialog* dialog, const wxString& who)
{
    if (dialog->GetName() == who)
        return true;
    for (const wxClassInfo* info = dialog->GetClassInfo(); info; info = info->GetBaseClass1())
        if (info->GetClassName() == who)
            return true;
    return false;
}

// Texts are gathered before any rule's action runs, so the record shows the dialog as it was
// created, not as an inspect callback left it.
int ModalHook::Enter(wxDialog* dialog)
{
    ShownDialog record;
    record.name = dialog->GetName();
    record.className = dialog->GetClassInfo()->GetClassName();
    record.title = dialog->GetTitle();
    record.texts = CollectTexts(dialog);

    // The first matching rule wins, and every branch returns within the same pass, so the erase
    // below never leaves the loop using an invalid iterator.
    for (auto rule = rules.begin(); rule != rules.end(); ++rule) {
        if (!Matches(dialog, rule->who))
            continue;
        // Copied before the erase, which destroys the rule that the iterator points at.
        Rule matched = *rule;
        if (matched.once)
            rules.erase(rule);
        // wxID_NONE is a placeholder that Exit replaces with the real return code; the dialog goes
        // into running so that both the queued action and Exit can check it.
        if (matched.run) {
            record.result = wxID_NONE;
            shown.push_back(record);
            running.push_back(dialog);
            if (matched.action) {
                // Runs inside the dialog's own modal loop.
                wxTheApp->CallAfter([this, dialog, action = matched.action] {
                    // If the dialog's loop ended before this queued call ran, Exit has already
                    // removed it from running and the action is skipped, so it never touches a
                    // finished dialog.
                    if (std::find(running.begin(), running.end(), dialog) != running.end())
                        action(dialog);
                });
            }
            return wxID_NONE;
        }
        // inspect runs while the dialog and its controls exist but before it is shown, and before
        // the answer is returned.
        if (matched.action)
            matched.action(dialog);
        record.result = matched.result;
        shown.push_back(record);
        return matched.result;
    }
    // No rule matched: the dialog is never shown, and Unexpected and Describe report it.
    record.expected = false;
    record.result = wxID_CANCEL;
    shown.push_back(record);
    return wxID_CANCEL;
}

// Dialogs that were answered never enter running and are ignored here. For a run dialog, the
// newest record with the same name that still holds the placeholder takes the return code;
// searching backwards means repeated dialogs of one name update the latest one that is still open.
void ModalHook::Exit(wxDialog* dialog)
{
    auto it = std::find(running.begin(), running.end(), dialog);
    if (it == running.end())
        return;
    running.erase(it);
    for (auto record = shown.rbegin(); record != shown.rend(); ++record)
        if (record->name == dialog->GetName() && record->result == wxID_NONE) {
            record->result = dialog->GetReturnCode();
            break;
        }
}

// done is tested before each round, so a condition that is already true returns at once. Each
// round yields, runs pending and idle events, then sleeps 5 ms, and seconds 10 is compared as
// 10000 ms on the stopwatch. Without an app object a round only sleeps.
bool SpinUntil(const std::function<bool()>& done, double seconds)
{
    wxStopWatch watch;
    while (!done()) {
        if (watch.Time() > seconds * 1000)
            return false;
        if (wxTheApp) {
            wxTheApp->Yield(true);
            wxTheApp->ProcessPendingEvents();
            wxTheApp->ProcessIdle();
        }
        wxMilliSleep(5);
    }
    return true;
}

void Spin(int milliseconds)
{
    wxStopWatch watch;
    // The cap is one second longer than the wait, e.g. 50 ms gets a 1.05 s cap, so the stopwatch
    // condition is what ends it.
    SpinUntil([&] { return watch.Time() >= milliseconds; }, milliseconds / 1000.0 + 1);
}

namespace {

// Only these four characters count as blanks.
bool Blank(wxUniChar c)
{
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

// Whether part, wrapped, begins at text[start]; end receives where it ends.
bool MatchesWrappedAt(const wxString& text, const wxString& part, size_t start, size_t& end)
{
    // i walks text and j walks part. A blank run in part must meet at least one blank in text, and
    // then both runs are skipped whole, e.g. "a b" matches "a \nb". A newline in text that matches
    // nothing in part is skipped unless it sits at start, so "fol\nder" matches "folder".
    size_t i = start, j = 0;
    while (j < part.length()) {
        if (Blank(part[j])) {
            if (i >= text.length() || !Blank(text[i]))
                return false;
            while (j < part.length() && Blank(part[j]))
                ++j;
            while (i < text.length() && Blank(text[i]))
                ++i;
        } else if (i < text.length() && text[i] == part[j]) {
            ++i;
            ++j;
        } else if (i < text.length() && text[i] == '\n' && i > start) {
            ++i; // a break inside a word
        } else {
            return false;
        }
    }
    // end is written only when the whole of part matched.
    end = i;
    return true;
}

} // namespace

// Every start from 0 through text.length() inclusive is tried; an empty part matches at the first
// start.
bool ContainsWrapped(const wxString& text, const wxString& part)
{
    size_t end = 0;
    for (size_t start = 0; start <= text.length(); ++start)
        if (MatchesWrappedAt(text, part, start, end))
            return true;
    return false;
}

// Anchored at 0 and required to consume all of text, so trailing white space fails: text "a b\n"
// against "a b" stops with end 3 of length 4.
bool IsWrapped(const wxString& text, const wxString& expected)
{
    size_t end = 0;
    return MatchesWrappedAt(text, expected, 0, end) && end == text.length();
}

// The wait for the dialog to be on screen uses the default ten seconds, and its result is not
// checked.
bool PressKeyToClose(wxDialog* dialog, int key)
{
    SpinUntil([&] { return dialog->IsShownOnScreen(); });
    // Brought to the front with the keyboard's focus, as a window manager
    // does with a new window: the bare X server of the tests gives the
    // focus to nobody once a focused window has gone.
    dialog->Raise();
    // The key is pressed after at most two seconds even if the dialog never became active;
    // Spin(100) then lets activation settle before the key.
    SpinUntil([&] { return dialog->IsActive(); }, 2);
    Spin(100);
    wxUIActionSimulator keys;
    keys.Char(key);
    SpinUntil([&] { return !dialog->IsModal(); }, 5);
    // Checked again after the five-second wait, and the dialog is ended with wxID_ABORT only when
    // it is still modal.
    if (!dialog->IsModal())
        return true;
    dialog->EndModal(wxID_ABORT);
    return false;
}

} // namespace tw::test
