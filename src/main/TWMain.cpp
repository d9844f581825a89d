#include "TWMain.h"

#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/fs_arc.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/socket.h>
#include <wx/xrc/xmlres.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "AppExceptionHandler.h"
#include "Certificate.h"
#include "CredentialStore.h"
#include "ShellCommand.h"
#include "TWAppConfig.h"
#include "TWAppController.h"
#include "TWAppManager.h"
#include "TWConfig.h"
#include "TWEvent.h"
#include "TWLog.h"
#include "TWMainFrame.h"
#include "TWMessageBox.h"
#include "TWStartup.h"

wxBEGIN_EVENT_TABLE(TWMain, wxApp)
    EVT_MENU(wxID_EXIT, TWMain::OnQuit)
wxEND_EVENT_TABLE()

TWMain::TWMain()
{
    // Made before the toolkit starts: the app list is read and parsed on a
    // worker while the display, the resources and the window are set up.
    TWAppManager::Prefetch();
}

TWMain::~TWMain() = default;

bool TWMain::Initialize(int& argc, wxChar** argv)
{
    // Checked before the display is opened: where none can be, the toolkit
    // ends the program right here, and the user must still learn which
    // folder was looked in.
    resourcesProblem = TWCheckResources(TWConfig::GetResourcesPath());
    if (wxApp::Initialize(argc, argv))
        return true;
    if (!resourcesProblem.empty()) {
        const std::string line = resourcesProblem.utf8_string() + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    return false;
}

bool TWMain::OnInit()
{
    wxSocketBase::Initialize();
    TWEvent::Get();
    isCmdLineRun = false;
    AppExceptionHandler::Init();

    // Parses the command line; on an error the toolkit prints the error and
    // the usage text, and the program ends before any log file exists.
    if (!wxAppConsoleBase::OnInit())
        return false;

    // A session that ends, a terminal that closes, or a "kill", closes the
    // program as Quit does: the window geometry and the log are saved.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SetSignalHandler(signal, &TWMain::OnTerminateSignal);
        // The handler runs from the main loop; a tool the start-up or a
        // command waits for is ended at the signal itself, or nothing would
        // run it.
        ShellCommand::EndToolsOnSignal(signal);
    }

    // Without its layouts the program can show nothing of its own, and the
    // toolkit would stop at assertions.
    if (!resourcesProblem.empty())
        return EndWithoutResources();

    Certificate::Get();
    InitDocuments();
    if (!LoadResource())
        return EndWithoutResources();

    wxLogMessage("App Startup");
    // A file manager, browser or mail program the desktop lacks is named to
    // the user, not only to standard error.
    TWReportDesktopHandOffs();

    if (isCmdLineRun)
        TWConfig::Get()->autoCreateFirstApp = false;
    else
        // A locked keyring shows its own prompt on the desktop; the start
        // goes on meanwhile, and what it reads before the answer is read
        // again once the keyring is open.  A run from a script has nobody
        // to answer a prompt.
        CredentialStore::Get()->AskToUnlock();

    // An app list that could not be read looks merely empty: the user
    // hears why, and where the file is, before the first-start wizard
    // invites making the apps again.
    if (TWConfig::Get()->autoCreateFirstApp && TWAppManager::Get()->GetAppCount() == 0 &&
        !ShowStartupNotices(nullptr))
        return Quit();

    // Building the frame may run the first-start wizard (modal).
    mainFrame = new TWMainFrame();
    if (quitRequested)
        return Quit();
    mainFrame->Show();
    wxLogMessage("Main window shown");

    if (!ShowStartupNotices(mainFrame))
        return Quit();

    if (isCmdLineRun) {
        TWAppController::Get()->RunCmdMode(cmdAppName, cmdBookPaths);
        if (quitRequested)
            return Quit();
    }
    return true;
}

void TWMain::OnInitCmdLine(wxCmdLineParser& parser)
{
    SetAppName(wxGetTranslation("Tomewright"));
    TWSetupCommandLine(parser);
}

bool TWMain::OnCmdLineParsed(wxCmdLineParser& parser)
{
    const TWCommandLine line = TWReadCommandLine(parser);
    isCmdLineRun = line.isCmdLineRun;
    cmdBookPaths = line.bookPaths;
    cmdAppName = line.appName;
    // Before the data folder is written to, the log file first.
    if (!CheckDataFolder() || !TakeInstanceLock())
        return false;
    delete wxLog::SetActiveTarget(new TWLog());
    for (const wxString& note : instanceLock->Notes())
        wxLogMessage("%s", note);
    return true;
}

bool TWMain::CheckDataFolder()
{
    const wxString problem = TWConfig::GetDocumentPathProblem();
    if (problem.empty())
        return true;
    const std::string line = problem.utf8_string() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    TWShowPlainMsgBox(nullptr, problem);
    return false;
}

bool TWMain::TakeInstanceLock()
{
    const wxString folder = TWConfig::GetDocumentPath();
    instanceLock = std::make_unique<TWInstanceLock>(folder);
    const TWInstanceLock::State state = instanceLock->GetState();
    if (state == TWInstanceLock::State::Held)
        return true;
    if (resourcesProblem.empty())
        TWLoadCatalogs(TWConfig::GetResourcesPath());
    wxString text;
    if (state == TWInstanceLock::State::InUse)
        text = wxTranslationWith("AlreadyRunning", folder);
    else
        text = wxTranslationWith(state == TWInstanceLock::State::NotMade ? "InstanceLockNotMade"
                                                                          : "InstanceLockUnusable",
                                 instanceLock->GetPath()) +
               "\n(" + instanceLock->Problem() + ")";
    const std::string line = text.utf8_string() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    TWShowPlainMsgBox(nullptr, text);
    return false;
}

bool TWMain::ShowStartupNotices(wxWindow* parent)
{
    const struct
    {
        wxString text;
        const char* logged;
    } notices[] = {
        {TWConfig::Get()->TakeStartupNotice(), "Settings notice shown"},
        {TWAppManager::Get()->TakeStartupNotice(), "App list notice shown"},
        {CredentialStore::Get()->TakeStartupNotice(), "Keyring notice shown"},
    };
    for (const auto& notice : notices) {
        if (notice.text.empty())
            continue;
        wxLogMessage("%s", notice.logged);
        wxLogUserMsgBox(parent, "%s", notice.text);
        if (quitRequested)
            return false;
    }
    return true;
}

void TWMain::InitDocuments()
{
    const wxString folder = TWConfig::GetDocumentPath();
    if (!wxFileName::DirExists(folder))
        wxFileName::Mkdir(folder, 0777, wxPATH_MKDIR_FULL);
    TWAppConfig::ProtectKeystore();
}

bool TWMain::LoadResource()
{
    // The files are there (checked at start-up), but may not be readable
    // as what they should be.
    const wxString resources = TWConfig::GetResourcesPath();
    if (!TWLoadCatalogs(resources)) {
        resourcesProblem = TWResourcesUnreadable("the texts (en/lang.mo, en/en.mo) in", resources);
        return false;
    }

    wxXmlResource::Get()->InitAllHandlers();
    wxFileSystem::AddHandler(new wxArchiveFSHandler);
    wxImage::AddHandler(new wxXPMHandler);
    wxImage::AddHandler(new wxPNGHandler);
    wxImage::AddHandler(new wxJPEGHandler);
    wxImage::AddHandler(new wxICOHandler);

    const wxString archive = TWConfig::GetResourceFile().GetFullPath();
    if (!wxXmlResource::Get()->Load(wxFileSystem::FileNameToURL(archive))) {
        resourcesProblem = TWResourcesUnreadable("the window layouts", archive);
        return false;
    }
    return true;
}

bool TWMain::EndWithoutResources()
{
    // The log target copies the line to standard error.
    wxLogError("%s", resourcesProblem);
    TWShowPlainMsgBox(nullptr, resourcesProblem);
    return false;
}

int TWMain::OnExit()
{
    // However the main loop ended (the main window closed by the window
    // manager too): what is logged from here on meets no box.
    TWBeginClosing();
    // A tool still waited for, on any thread, must not outlive the program.
    ShellCommand::EndAllTools();
    // What the workers logged as they stopped waits for the GUI thread: it
    // goes into the log file, not to a target made after the file's.
    wxLog::FlushActive();
    return wxApp::OnExit();
}

namespace {

// The exception being handled, in words for the user and the log.
wxString CurrentExceptionText()
{
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return "There was not enough memory for it.";
    } catch (const std::exception& e) {
        return wxString::FromUTF8(e.what());
    } catch (...) {
        return "An unknown error ended it.";
    }
}

} // namespace

bool TWMain::OnExceptionInMainLoop()
{
    static bool telling = false;
    const wxString reason = CurrentExceptionText();
    wxLogError("An action was abandoned on an error: %s", reason);
    // One more while the box is up (a window that fails at every repaint)
    // is logged alone: boxes must not pile up.
    if (telling)
        return true;
    telling = true;
    struct Told
    {
        ~Told() { telling = false; }
    } told;
    wxWindow* focus = wxWindow::FindFocus();
    wxShowUserMsgBox(focus ? wxGetTopLevelParent(focus) : GetTopWindow(),
                     wxGetTranslation("Action_BrokeOff") + "\n" + reason);
    return true;
}

void TWMain::ProcessPendingEvents()
{
    // Each round takes the event that threw out of the queue: the rest are
    // handled after the box.
    while (true) {
        try {
            wxApp::ProcessPendingEvents();
            return;
        } catch (...) {
            if (!OnExceptionInMainLoop())
                throw;
        }
    }
}

void TWMain::OnUnhandledException()
{
    wxLogError("The program ends on an error: %s", CurrentExceptionText());
}

void TWMain::OnQuit(wxCommandEvent& event)
{
    Quit();
}

bool TWMain::Quit()
{
    TWBeginClosing();
    if (mainFrame) {
        mainFrame->Destroy();
        mainFrame = nullptr;
    }
    // Also when called before the main loop runs: the request waits for it.
    CallAfter([this] { ExitMainLoop(); });
    return true;
}

void TWMain::OnTerminateSignal(int)
{
    auto* running = dynamic_cast<TWMain*>(wxTheApp);
    if (!running)
        return;
    TWMain& app = *running;
    if (app.quitRequested)
        return;
    app.quitRequested = true;
    TWBeginClosing();
    wxLogMessage("Closing on request of the system");
    // A modal window (the wizard, the publishing window, a box over them)
    // runs its own loop inside the start-up or a command: they end first,
    // whoever opened each sees a cancel, and the quit follows once the main
    // loop has control again.  During the start-up, OnInit quits itself.
    TWEndModalLoops([&app] {
        if (app.mainFrame && app.IsMainLoopRunning())
            app.Quit();
    });
}
