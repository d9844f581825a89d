#include "TWMainFrame.h"

#include <wx/xrc/xmlres.h>

wxBEGIN_EVENT_TABLE(TWMainFrame, wxFrame)
wxEND_EVENT_TABLE()

TWMainFrame::TWMainFrame()
{
    if (!wxXmlResource::Get()->LoadFrame(this, nullptr, "ID_MAINFRAME"))
        Create(nullptr, wxID_ANY, "Tomewright");
    SetTitle("Tomewright");
}

TWMainFrame::~TWMainFrame() = default;

void TWMainFrame::ReloadAppList() {}

wxRect TWMainFrame::PlaceOnDisplay(const wxRect& saved) { return saved; }

void TWMainFrame::BuildToolBar() {}
void TWMainFrame::RestoreGeometry() {}
void TWMainFrame::OnQuit(wxCommandEvent&) { Close(true); }
void TWMainFrame::OnNewApp(wxCommandEvent&) {}
void TWMainFrame::OnCommandEvent(wxCommandEvent&) {}
void TWMainFrame::OnHelp(wxCommandEvent&) {}
void TWMainFrame::OnAbout(wxCommandEvent&) {}
void TWMainFrame::OnCommandUpdateUIEvent(wxUpdateUIEvent&) {}
