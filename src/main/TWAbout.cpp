#include "TWAbout.h"

#include <wx/button.h>
#include <wx/convauto.h>
#include <wx/filename.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/textbuf.h>
#include <wx/xrc/xmlres.h>

#include "ShellCommand.h"
#include "TWConfig.h"
#include "TWGtk.h"
#include "TWHelpSite.h"
#include "TWInputFile.h"
#include "TWUtils.h"

wxBEGIN_EVENT_TABLE(TWAbout, wxDialog)
    EVT_BUTTON(XRCID("ID_OK"), TWAbout::OnEvent)
    EVT_BUTTON(XRCID("ID_LICENSE"), TWAbout::OnEvent)
    EVT_BUTTON(XRCID("ID_WEBSIT"), TWAbout::OnEvent)
    EVT_BUTTON(XRCID("ID_EMAIL"), TWAbout::OnEvent)
wxEND_EVENT_TABLE()

TWAbout::TWAbout(wxWindow* parent)
{
    wxXmlResource::Get()->LoadDialog(this, parent, "ID_ABOUT");
    Layout();
    if (auto* version = XRCCTRL(*this, "ID_VERSION", wxStaticText))
        version->SetLabel(TWConfig::GetFullVersionDescribe());
    if (auto* title = XRCCTRL(*this, "ID_TITLE", wxStaticText)) {
        wxSetStaticTextBold(title, 15);
        // GTK can measure a label with its former font until it is drawn
        // (seen without a window manager: the bold title cut to "Tomew"):
        // the bold text's own extent is the room it needs.
        title->SetMinSize(title->GetTextExtent(title->GetLabelText()));
    }
    // Escape and Return close the box as they close any dialog: Escape
    // through these ids, Return on OK, which has the focus (the first
    // button would otherwise, and Return would open the licence).
    SetAffirmativeId(XRCID("ID_OK"));
    SetEscapeId(XRCID("ID_OK"));
    if (wxWindow* ok = FindWindow(XRCID("ID_OK")))
        ok->SetFocus();
    // The labels changed size: make room for them.
    if (GetSizer())
        GetSizer()->SetSizeHints(this);
    Layout();
    CentreOnParent();
}

void TWAbout::OnEvent(wxCommandEvent& event)
{
    const int id = event.GetId();
    if (id == XRCID("ID_OK"))
        EndModal(wxID_OK);
    if (id == XRCID("ID_LICENSE"))
        ShowLicense();
    if (id == XRCID("ID_WEBSIT"))
        ShellCommand::Get()->OpenURL(TWHelpSiteBase() + "apps.html");
    if (id == XRCID("ID_EMAIL"))
        ShellCommand::Get()->SendMail(wxGetTranslation("SupportEmail"), wxEmptyString,
                                      wxEmptyString, wxFileName());
}

bool TWAbout::ReadLicense(const wxString& path, wxString& text)
{
    std::string bytes;
    if (!wxReadFileBytes(path, bytes, kMaxLicenceSize))
        return false;
    // A byte-order mark decides; without one UTF-8, and ISO-8859-1 for
    // bytes that are not UTF-8.
    wxConvAuto conversion(wxFONTENCODING_ISO8859_1);
    text = wxTextBuffer::Translate(wxString(bytes.data(), conversion, bytes.size()), wxTextFileType_Unix);
    if (!text.empty() && !text.EndsWith("\n"))
        text += "\n";
    return true;
}

void TWAbout::ShowLicense()
{
    wxString text;
    if (!ReadLicense(TWConfig::GetResourcesPath() + "/license.txt", text))
        return;

    wxDialog viewer(this, wxID_ANY, wxGetTranslation("AboutLicense"), wxDefaultPosition,
                    wxDefaultSize, wxDEFAULT_DIALOG_STYLE);
    auto* edit = new wxTextCtrl(&viewer, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                wxDefaultSize, wxTE_MULTILINE);
    edit->AppendText(text);
    edit->SetInsertionPoint(0);
    auto* close = new wxButton(&viewer, wxID_CLOSE);
    close->SetDefault();
    // The toolkit closes the viewer with it, for Escape too.
    viewer.SetAffirmativeId(wxID_CLOSE);
    viewer.SetEscapeId(wxID_CLOSE);
    // The text keeps a margin from the window's edges and from its box's.
    TWGtkSetTextMargins(edit, viewer.FromDIP(6), viewer.FromDIP(4));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(edit, 1, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, viewer.FromDIP(12));
    sizer->Add(close, 0, wxALIGN_RIGHT | wxALL, viewer.FromDIP(12));
    viewer.SetSizer(sizer);
    viewer.SetSize(600, 500);
    viewer.Layout();
    viewer.Centre(wxBOTH);
    viewer.ShowModal();
}
