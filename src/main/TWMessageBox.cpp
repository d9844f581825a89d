#include "TWMessageBox.h"

#include <wx/button.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/translation.h>
#include <wx/xrc/xmlres.h>

#include <atomic>
#include <cstdio>
#include <string>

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
    wxSetWrappedLabel(info, message, wrap);
}

} // namespace

TWYesNoMessageBox::TWYesNoMessageBox(wxWindow* parent, const wxString& message)
{
    Load(parent, message);
    Finish();
}

TWYesNoMessageBox::TWYesNoMessageBox(wxWindow* parent, const wxString& message,
                                     const wxString& yesLabel, const wxString& noLabel)
{
    Load(parent, message);
    if (!loaded)
        return;
    if (auto* yes = XRCCTRL(*this, "wxID_YES", wxButton)) {
        yes->SetLabel(yesLabel);
        yes->SetDefault();
    }
    if (auto* no = XRCCTRL(*this, "wxID_NO", wxButton))
        no->SetLabel(noLabel);
    Finish();
}

void TWYesNoMessageBox::Load(wxWindow* parent, const wxString& message)
{
    loaded = wxXmlResource::Get()->LoadDialog(this, parent, "ID_YESNOMESSAGEBOX");
    if (loaded)
        SetInfo(this, message, 400);
}

void TWYesNoMessageBox::Finish()
{
    if (!loaded)
        return;
    Fit();
    Layout();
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

int wxYesNoMsgBox(wxWindow* parent, const wxString& message)
{
    TWYesNoMessageBox box(parent, message);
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

void wxShowUserMsgBox(wxWindow* parent, const wxString& text)
{
    wxDialog box;
    if (!wxXmlResource::Get()->LoadDialog(&box, parent, "ID_MESSAGEBOX")) {
        wxLogError("The message box cannot be shown: the program's resources are damaged.");
        return;
    }
    SetInfo(&box, CutToLimit(text), 600);
    box.Fit();
    box.Layout();
    box.ShowModal();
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
