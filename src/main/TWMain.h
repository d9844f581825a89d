// The application object: prepares the process in a fixed order, shows the
// main window and hands a command-line run to the app controller.
#pragma once

#include <wx/app.h>
#include <wx/cmdline.h>

#include <memory>
#include <vector>

class TWMainFrame;
class TWInstanceLock;

class TWMain : public wxApp
{
public:
    TWMain();
    ~TWMain() override;
    bool Initialize(int& argc, wxChar** argv) override;
    bool OnInit() override;
    void OnInitCmdLine(wxCmdLineParser& parser) override;
    bool OnCmdLineParsed(wxCmdLineParser& parser) override;
    int OnExit() override;
    // An exception out of a handler of the user's action (memory ran out,
    // say) is told in a box and logged, and the main loop goes on: stored
    // files change only by whole saves, so nothing of the broken action was
    // stored, and ending would lose what is typed in the open windows.
    bool OnExceptionInMainLoop() override;
    // One that escaped the main loop all the same is logged before the end.
    void OnUnhandledException() override;
    // The toolkit hands what the handler of an event it delivers throws to
    // OnExceptionInMainLoop, but lets what the handler of a queued event
    // (CallAfter, a worker's report) throws out of its loop: those are
    // handed over here.
    void ProcessPendingEvents() override;

    void InitDocuments();
    // False, with resourcesProblem set, when the catalogs or the window
    // layouts could not be loaded.
    bool LoadResource();

private:
    void OnQuit(wxCommandEvent& event);
    // Destroys the main window and leaves the main loop (once it runs).
    bool Quit();
    // Says resourcesProblem on standard error and in a box that needs no
    // layout; false, for OnInit to end the program.
    bool EndWithoutResources();
    // False, after telling the user on standard error and in a box, when
    // the environment names a data folder that cannot be used
    // (TWConfig::GetDocumentPathProblem).
    bool CheckDataFolder();
    // False, after telling the user on standard error and in a box, when
    // another instance uses the same data folder or its lock cannot be
    // judged.
    bool TakeInstanceLock();
    // Tells what the start-up could not read (the settings, the app list)
    // in a box over parent each, once; false when a quit was asked for
    // meanwhile.
    bool ShowStartupNotices(wxWindow* parent);
    // SIGTERM, SIGINT and SIGHUP, delivered by the toolkit on the GUI thread.
    static void OnTerminateSignal(int signal);

    std::vector<wxString> cmdBookPaths;
    wxString cmdAppName;
    bool isCmdLineRun = false;
    TWMainFrame* mainFrame = nullptr;
    bool quitRequested = false;
    // Why the resources folder cannot serve; empty when it can.
    wxString resourcesProblem;
    // Held until the process ends: this instance alone uses the data folder.
    std::unique_ptr<TWInstanceLock> instanceLock;

    wxDECLARE_EVENT_TABLE();
};

wxDECLARE_APP(TWMain);
