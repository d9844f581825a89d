// The application object: prepares the process in a fixed order, shows the
// main window and hands a command-line run to the app controller.
#pragma once

#include <wx/app.h>
#include <wx/cmdline.h>

#include <vector>

class TWMainFrame;

class TWMain : public wxApp
{
public:
    TWMain();
    bool OnInit() override;
    void OnInitCmdLine(wxCmdLineParser& parser) override;
    bool OnCmdLineParsed(wxCmdLineParser& parser) override;
    int OnExit() override;

    void InitDocuments();
    void LoadResource();

private:
    void OnQuit(wxCommandEvent& event);
    // Destroys the main window and leaves the main loop (once it runs).
    bool Quit();
    // SIGTERM and SIGINT, delivered by the toolkit on the GUI thread.
    static void OnTerminateSignal(int signal);

    std::vector<wxString> cmdBookPaths;
    wxString cmdAppName;
    bool isCmdLineRun = false;
    TWMainFrame* mainFrame = nullptr;
    bool quitRequested = false;

    wxDECLARE_EVENT_TABLE();
};

wxDECLARE_APP(TWMain);
