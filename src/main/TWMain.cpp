#include "TWMain.h"

#include <wx/frame.h>

bool TWMain::OnInit()
{
    if (!wxApp::OnInit())
        return false;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Tomewright");
    frame->Show();
    return true;
}

void TWMain::OnInitCmdLine(wxCmdLineParser& parser)
{
    wxApp::OnInitCmdLine(parser);
}

bool TWMain::OnCmdLineParsed(wxCmdLineParser& parser)
{
    return true;
}
