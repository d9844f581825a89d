#include "TWMessageBox.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/translation.h>
#include <wx/weakref.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "TWUtils.h"

namespace {

// The longest text a box shows, in bytes of UTF-8.
constexpr size_t kMaxTextBytes = 65535;

wxString CutToLimit(const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    if (utf8.length() <= kMaxTextBytes)
        return text;
    // Cut at a character boundary: never in the middle of a sequence.
    size_t end = kMaxTextBytes;
    while (end > 0 && (static_cast<unsigned char>(utf8.data()[end]) & 0xC0) == 0x80)
        --end;
    return wxString::FromUTF8(utf8.data(), end);
}

void SetInfo(wxDialog* dialog, const wxString& message, int wrap)
{
    auto* info = XRCCTRL(*dialog, "ID_INFO", wxStaticText);
    wxCHECK_RET(info, "the message box layout has no ID_INFO");
    // The text is shown as it is (a label would take "&" for a mnemonic),
    // a folder without blanks broken inside so that the box stays narrow.
    wxSetWrappedLabel(info, message, dialog->FromDIP(wrap));
    TWScrollWhenTooTall(dialog, info);
}

} // namespace

void TWScrollWhenTooTall(wxDialog* dialog, wxStaticText* info)
{
    wxSizer* holder = info->GetContainingSizer();
    if (!holder || !dialog->GetSizer())
        return;
    const int index = wxDisplay::GetFromWindow(dialog->GetParent() ? dialog->GetParent() : dialog);
    const wxRect area = wxDisplay(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index)).GetClientArea();
    const wxSize text = info->GetBestSize();
    // The frame's title bar and edges, guessed large: the manager draws them.
    const int frame = dialog->FromDIP(48);
    const int rest = dialog->GetSizer()->GetMinSize().y - text.y;
    const int room = std::max(dialog->FromDIP(120), area.height - rest - frame);
    if (text.y <= room)
        return;
    auto* scroller = new wxScrolledWindow(info->GetParent(), wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                          wxVSCROLL);
    holder->Replace(info, scroller);
    info->Reparent(scroller);
    auto* inside = new wxBoxSizer(wxVERTICAL);
    inside->Add(info);
    scroller->SetSizer(inside);
    scroller->SetScrollRate(0, info->GetCharHeight());
    scroller->SetMinSize(wxSize(text.x + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, scroller) + 4, room));
}

TWYesNoMessageBox::TWYesNoMessageBox(wxWindow* parent, const wxString& message,
                                     TWReturnAnswers returnAnswers)
{
    Load(parent, message);
    Finish(returnAnswers);
}

TWYesNoMessageBox::TWYesNoMessageBox(wxWindow* parent, const wxString& message,
                                     const wxString& yesLabel, const wxString& noLabel)
{
    Load(parent, message);
    if (!loaded)
        return;
    if (auto* yes = XRCCTRL(*this, "wxID_YES", wxButton))
        yes->SetLabel(yesLabel);
    if (auto* no = XRCCTRL(*this, "wxID_NO", wxButton))
        no->SetLabel(noLabel);
    Finish(TWReturnAnswers::Yes);
}

void TWYesNoMessageBox::Load(wxWindow* parent, const wxString& message)
{
    loaded = wxXmlResource::Get()->LoadDialog(this, parent, "ID_YESNOMESSAGEBOX");
    if (loaded)
        SetInfo(this, message, 400);
}

void TWYesNoMessageBox::Finish(TWReturnAnswers returnAnswers)
{
    if (!loaded)
        return;
    // Left to the toolkit, the first button (No) would have the focus and
    // take Return, whichever button is drawn as the default.
    if (auto* answer = XRCCTRL(*this, returnAnswers == TWReturnAnswers::Yes ? "wxID_YES" : "wxID_NO", wxButton)) {
        answer->SetDefault();
        answer->SetFocus();
    }
    // Sized to the whole text and both buttons and centred on the window
    // the box belongs to: left to the toolkit, a box whose parent is not in
    // sight opens where the system puts new windows, in a corner.
    wxFitWithinDisplay(this, GetParent());
    // The No button's binding is made last and so is consulted first: No
    // answers No, every other button Yes; closing the box and Escape count
    // as No.
    SetEscapeId(wxID_NO);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_YES); });
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_NO); }, wxID_NO);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { EndModal(wxID_NO); });
}

namespace {

int Ask(TWYesNoMessageBox& box)
{
    if (!box.IsLoaded()) {
        wxLogError("The question box cannot be shown: the program's resources are damaged.");
        return wxID_NO;
    }
    return box.ShowModal() == wxID_YES ? wxID_YES : wxID_NO;
}

} // namespace

int wxYesNoMsgBox(wxWindow* parent, const wxString& message, TWReturnAnswers returnAnswers)
{
    TWYesNoMessageBox box(parent, message, returnAnswers);
    return Ask(box);
}

int wxYesNoMsgBox(wxWindow* parent, const wxString& message, const wxString& yesLabel,
                  const wxString& noLabel)
{
    TWYesNoMessageBox box(parent, message, yesLabel, noLabel);
    return Ask(box);
}

wxString wxTranslationWith(const char* key, const wxString& value)
{
    wxString text = wxGetTranslation(key);
    if (!text.Replace("%s", value, false))
        text += " " + value;
    return text;
}

void wxShowUserMsgBox(wxWindow* parent, const wxString& text, const wxString& reason)
{
    wxShowUserMsgBox(parent, reason.empty() ? text : text + "\n\n" + reason);
}

void wxShowUserMsgBox(wxWindow* parent, const wxString& text)
{
    wxDialog box;
    if (!wxXmlResource::Get()->LoadDialog(&box, parent, "ID_MESSAGEBOX")) {
        wxLogError("The message box cannot be shown: the program's resources are damaged.");
        return;
    }
    SetInfo(&box, CutToLimit(text), 600);
    wxFitWithinDisplay(&box, parent);
    box.ShowModal();
}

void TWShowPlainMsgBox(wxWindow* parent, const wxString& text)
{
    wxDialog box(parent, wxID_ANY, "Tomewright");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* info = new wxStaticText(&box, wxID_ANY, wxString());
    // Broken as the other boxes break their texts: a long folder inside.
    wxSetWrappedLabel(info, CutToLimit(text), box.FromDIP(480));
    sizer->Add(info, wxSizerFlags().Border(wxALL, box.FromDIP(16)));
    sizer->Add(box.CreateButtonSizer(wxOK),
               wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM, box.FromDIP(12)));
    box.SetSizer(sizer);
    TWScrollWhenTooTall(&box, info);
    wxFitWithinDisplay(&box, nullptr);
    box.SetEscapeId(wxID_OK);
    if (wxWindow* ok = box.FindWindow(wxID_OK))
        ok->SetFocus();
    box.ShowModal();
}

wxString TWHandOffFailureText(const ShellCommand::HandOffFailed& failed)
{
    const bool refused = !failed.toolAnswer.empty();
    const char* key = nullptr;
    switch (failed.what) {
    case ShellCommand::HandOff::ShowFile:
        key = refused ? "Desktop_ShowFileRefused" : "Desktop_ShowFileFailed";
        break;
    case ShellCommand::HandOff::ShowFolder:
        key = refused ? "Desktop_ShowFolderRefused" : "Desktop_ShowFolderFailed";
        break;
    case ShellCommand::HandOff::OpenAddress:
        key = refused ? "Desktop_OpenAddressRefused" : "Desktop_OpenAddressFailed";
        break;
    case ShellCommand::HandOff::SendMail:
        key = refused ? "Desktop_SendMailRefused" : "Desktop_SendMailFailed";
        break;
    }
    wxString text = wxTranslationWith(key, failed.target);
    // The tool's own words stand apart from ours.
    if (refused)
        text << "\n\n" << failed.toolAnswer << "\n";
    if (!failed.attachment.empty())
        text << "\n" << wxTranslationWith("Desktop_SendMailAttach", failed.attachment);
    return text.Trim();
}

void TWReportDesktopHandOffs()
{
    ShellCommand::SetHandOffFailure([](const ShellCommand::HandOffFailed& failed) {
        // On the hand-off's thread, however long after the request: the box
        // opens on the GUI thread, through its queue.
        const wxString text = TWHandOffFailureText(failed).Clone();
        if (!wxTheApp)
            return;
        wxTheApp->CallAfter([text] {
            wxWindow* over = wxGetActiveWindow();
            over = over ? wxGetTopLevelParent(over) : wxTheApp->GetTopWindow();
            wxShowUserMsgBox(over, text);
        });
    });
}

namespace {

std::atomic<bool> closing{false};

// The texts of a dialog, for standard error.
void CollectTexts(wxWindow* window, wxString& texts)
{
    for (wxWindow* child : window->GetChildren()) {
        if (auto* text = wxDynamicCast(child, wxStaticText))
            texts << " " << text->GetLabelText();
        CollectTexts(child, texts);
    }
}

class ClosingHook : public wxModalDialogHook
{
protected:
    int Enter(wxDialog* dialog) override
    {
        if (!closing)
            return wxID_NONE;
        wxString texts = dialog->GetTitle() + ":";
        if (auto* box = wxDynamicCast(dialog, wxMessageDialog))
            texts << " " << box->GetMessage() << " " << box->GetExtendedMessage();
        CollectTexts(dialog, texts);
        const std::string line = ("Not shown while closing: " + texts).utf8_string() + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

} // namespace

void TWBeginClosing()
{
    if (closing.exchange(true))
        return;
    // Kept until the process ends: boxes may still be asked for while the
    // toolkit cleans up after the main loop.
    (new ClosingHook)->Register();
}

bool TWIsClosing()
{
    return closing;
}

namespace {

// The modal windows whose loops run, the innermost last.  Registered before
// main, so it is the oldest hook and the last one asked: a window it sees
// entering really runs its loop, and it sees every one leave.
class ModalLoops : public wxModalDialogHook
{
public:
    static ModalLoops& Get()
    {
        // Never deleted: windows may still close while the process ends.
        static ModalLoops* loops = [] {
            auto* made = new ModalLoops;
            made->Register();
            return made;
        }();
        return *loops;
    }

    void EndAll(std::function<void()> done)
    {
        then = std::move(done);
        ending = true;
        EndInnermost();
    }

    void ActWhenUncovered(wxDialog* waiting, std::function<void()> act)
    {
        if (!Covered(waiting)) {
            act();
            return;
        }
        wxLogMessage("A worker's end waits until the box over %s has closed", waiting->GetName());
        kept.push_back({waiting, std::move(act)});
    }

protected:
    int Enter(wxDialog* dialog) override
    {
        running.emplace_back(dialog);
        return wxID_NONE;
    }

    void Exit(wxDialog* dialog) override
    {
        const auto at = std::find_if(running.rbegin(), running.rend(),
                                     [dialog](const wxWeakRef<wxDialog>& ref) { return ref.get() == dialog; });
        if (at != running.rend())
            running.erase(std::next(at).base());
        // The window's loop has returned, but its caller's code runs on
        // first (it may open another box): what waited for it, and the next
        // loop out when closing, come when control is back in the loop
        // outside.  A kept end first, so that its window ends with its own
        // result.
        if (!kept.empty() && wxTheApp)
            wxTheApp->CallAfter([this] { ActUncovered(); });
        if (ending && wxTheApp)
            wxTheApp->CallAfter([this] { EndInnermost(); });
    }

private:
    void EndInnermost()
    {
        while (!running.empty() && !running.back().get())
            running.pop_back(); // destroyed without leaving its loop
        if (running.empty()) {
            ending = false;
            if (auto done = std::move(then)) {
                then = nullptr;
                done();
            }
            return;
        }
        wxDialog* innermost = running.back().get();
        if (innermost->IsModal()) {
            innermost->EndModal(wxID_CANCEL);
            return;
        }
        // One that no longer counts as modal was ended already, but perhaps
        // while a loop ran inside its own, and that request was lost: its
        // loop is the active one now, and ending that again is harmless
        // when it was about to return anyway.  Its leaving brings us back.
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
            if (loop->IsRunning())
                loop->Exit(wxID_CANCEL);
    }

    // Whether a loop runs inside the one of waiting.
    bool Covered(wxDialog* waiting) const
    {
        auto at = std::find_if(running.begin(), running.end(),
                               [waiting](const wxWeakRef<wxDialog>& ref) { return ref.get() == waiting; });
        if (at == running.end())
            return false;
        return std::any_of(std::next(at), running.end(),
                           [](const wxWeakRef<wxDialog>& ref) { return ref.get() != nullptr; });
    }

    // Runs the kept acts whose window has nothing over it any more, in the
    // order they came; an act may open a box, so the list is read afresh
    // after each.
    void ActUncovered()
    {
        for (size_t i = 0; i < kept.size();) {
            wxDialog* waiting = kept[i].waiting.get();
            if (!waiting) {
                kept.erase(kept.begin() + long(i));
                continue;
            }
            if (Covered(waiting)) {
                ++i;
                continue;
            }
            std::function<void()> act = std::move(kept[i].act);
            kept.erase(kept.begin() + long(i));
            act();
            i = 0;
        }
    }

    struct Kept
    {
        wxWeakRef<wxDialog> waiting;
        std::function<void()> act;
    };

    std::vector<wxWeakRef<wxDialog>> running;
    std::vector<Kept> kept;
    std::function<void()> then;
    bool ending = false;
};

[[maybe_unused]] const bool modalLoopsWatched = (ModalLoops::Get(), true);

} // namespace

void TWEndModalLoops(std::function<void()> then)
{
    ModalLoops::Get().EndAll(std::move(then));
}

void TWActOnWorkerEnd(wxDialog* waiting, std::function<void()> act)
{
    if (!waiting) {
        act();
        return;
    }
    ModalLoops::Get().ActWhenUncovered(waiting, std::move(act));
}
