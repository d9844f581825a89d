#include "TWFTPWaitBox.h"

#include <wx/dialog.h>
#include <wx/intl.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

wxDialog* TWLoadFTPWaitBox(wxWindow* parent)
{
    auto* box = new wxDialog;
    if (!wxXmlResource::Get()->LoadDialog(box, parent, "ID_WAITDIALOG")) {
        delete box;
        // A plain box keeps the operations usable with a broken archive.
        box = new wxDialog(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                           wxCAPTION, "ID_WAITDIALOG");
        new wxStaticText(box, XRCID("ID_TEXT"), wxGetTranslation("FTP_WAIT"));
    }
    // Only the result ends the box: a box dismissed early would let the
    // window start another operation while this one still runs.
    box->Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent& event) {
        if (event.CanVeto())
            event.Veto();
    });
    box->Bind(wxEVT_CHAR_HOOK, [](wxKeyEvent& event) {
        if (event.GetKeyCode() != WXK_ESCAPE)
            event.Skip();
    });
    box->Layout();
    box->Fit();
    return box;
}

void TWShowFTPWaitBox(wxDialog* box)
{
    box->Centre(wxBOTH);
    box->ShowModal();
}

void TWEndFTPWaitBox(wxDialog* box)
{
    if (box && box->IsModal())
        box->EndModal(wxID_OK);
}
