// The application object.
#pragma once

#include <wx/app.h>
#include <wx/cmdline.h>

#include <vector>

class TWMainFrame;

class TWMain : public wxApp
{
public:
    bool OnInit() override;
    void OnInitCmdLine(wxCmdLineParser& parser) override;
    bool OnCmdLineParsed(wxCmdLineParser& parser) override;

private:
    std::vector<wxString> cmdBookPaths;
    wxString cmdAppName;
    bool isCmdLineRun = false;
    TWMainFrame* mainFrame = nullptr;
};

wxDECLARE_APP(TWMain);
