// The one door through which the program runs external tools and uses the
// desktop (file manager, browser, mail program).
//
// A tool runs from an argument list: every argument reaches the tool as one
// argument, whatever characters it holds, and nothing is read by a shell.
// Passwords never stand on a command line: a caller hands them to the tool
// through environment variables (ShellEnvironment with secret = true), and
// every password the program knows is masked in every log line.
#pragma once

#include <wx/filename.h>
#include <wx/string.h>
#include <wx/thread.h>

#include <functional>
#include <string>
#include <vector>

class ShellCommandEventHandler;

using ShellArguments = std::vector<wxString>;

struct ShellVariable
{
    wxString name;
    wxString value;
    bool secret = false; // the value is masked wherever it would be logged
};
using ShellEnvironment = std::vector<ShellVariable>;

class ShellCommand
{
public:
    explicit ShellCommand(ShellCommandEventHandler* handler = nullptr) : handler(handler) {}
    virtual ~ShellCommand() = default;

    // The shared instance.  Use it from one thread at a time; worker threads
    // make private instances with CreateCommand.
    static ShellCommand* Get();
    // A new private instance; the caller owns it and alone sees its output.
    static ShellCommand* CreateCommand(ShellCommandEventHandler* handler = nullptr);
    // Runs one tool on a private instance and returns Run's result.
    static int RunCommand(const wxString& tool, const ShellArguments& args,
                          const char* cwd = nullptr, const ShellEnvironment& env = {});

    // Where a tool is: $TOMEWRIGHT_TOOLS/<name> when that exists, then the
    // resources folder's tools/<name>, then the system path (the name
    // unchanged, looked up on PATH when it runs).
    static wxString FindTool(const wxString& name);

    // Every text registered here is replaced by "********" in the command
    // lines the runner logs and in every line the log target writes; the
    // passwords of addresses there are masked by their form as well
    // (TWMaskedAddresses).
    static void AddSecret(const wxString& secret);
    static wxString MaskSecrets(const wxString& text);

    // Ending tools.  A tool the program waits for runs in a process group
    // of its own; ending it sends the tool (through its pidfd) and its group
    // SIGTERM and, after a grace of two seconds, SIGKILL, so that neither
    // the tool nor what it started outlives the request.  The group is
    // signalled only while the tool is unreaped, so that a reused number
    // names no other.  The waiting Run then returns -1.
    //
    // For the program's end: stops all work (TWStopAllWork), ends every tool
    // the program waits for, on every thread, and keeps any further tool
    // from starting.  Returns when the tools and then the workers
    // (TWWorkerThread) have ended, a few seconds at most.
    static void EndAllTools();
    // Ends the tools the given thread waits for, as EndAllTools does; for a
    // thread asked to stop (wxThread::Delete), whose later tools do not
    // start either.
    static void EndToolsOfThread(wxThreadIdType thread);
    // Puts a handler in front of the one installed for signal (call it after
    // that one is installed): the signal itself sends every tool's group
    // SIGTERM, stops all work and keeps further tools from starting, so
    // that a thread that waits for a tool, the one that would handle the
    // signal included, gets on at once.  The earlier handler runs after it
    // as before.
    static void EndToolsOnSignal(int signal);

    // A desktop hand-off that failed: its desktop tool (xdg-open,
    // xdg-email) ended with a failure, however long after its start.
    enum class HandOff { ShowFile, ShowFolder, OpenAddress, SendMail };
    struct HandOffFailed
    {
        HandOff what;
        // The file or folder shown, the address opened or the mail's
        // recipient.
        wxString target;
        // The file the mail would have carried (else empty).
        wxString attachment;
        // Empty when no program was there to take the request (xdg-utils'
        // statuses 3 and 4, or no tool at all); otherwise the tool refused
        // it, and this is what it said on standard error (masked, without
        // controls, bounded), or its status when it said nothing.
        wxString toolAnswer;
    };
    using HandOffFailure = std::function<void(const HandOffFailed& failed)>;
    // Called on the hand-off's own thread for each failed hand-off; the
    // windows install one that tells the user on the GUI thread.
    static void SetHandOffFailure(HandOffFailure report);

    virtual void OnInit() {}
    // Runs tool with args, waits for it, keeps its standard output (UTF-8)
    // and returns the raw wait status: 0 on success, exit status * 256 for a
    // failing tool (127 * 256 for one that cannot be found), -1 when it
    // cannot be started at all or was ended by the program (see above).
    // cwd, when given, is the tool's folder; env adds to the program's
    // environment (values of secret variables are registered with
    // AddSecret).  The tool gets standard input, output and error and no
    // other descriptor of the program.  Run waits for the tool itself: what
    // it leaves running may hold its output open, and is read for two
    // seconds more at most; whatever it left in its group is then ended
    // (SIGTERM, and SIGKILL after the grace) before the tool is reaped.  Of
    // each stream the first 4 MiB are kept and the first 1 MiB logged; the
    // rest is read and counted.  The logged lines have the secrets masked
    // over the whole stream and the escape sequences, controls and
    // bidirectional overrides taken out (TWShowableText).  With wait false
    // the tool is started and left running: nothing is captured and 0 means
    // it started.  Standard error is logged and kept apart (GetErrorMessage).
    virtual int Run(const wxString& /*tool*/, const ShellArguments& /*args*/, bool /*wait*/ = true,
                    const char* /*cwd*/ = nullptr, const ShellEnvironment& /*env*/ = {})
    {
        return 0;
    }
    // Starts tool and leaves it running, as Run with wait false does (it
    // outlives the program), then waits for it to end: its wait status,
    // with the head of its standard error kept for GetErrorMessage; 0 when
    // the program began to end first; Run's failures (127 * 256 for a tool
    // that is not there).  What the tool leaves running (a mail program)
    // writes its standard error where the tool did, unread.
    virtual int StartAndWatch(const wxString& tool, const ShellArguments& args)
    {
        return Run(tool, args, false);
    }
    // Whether a Run that returned status was cut short by a stop (the
    // program's end, or the stop of the thread's work, TWStopRequested):
    // the tool did not fail, and its caller tells no failure.
    static bool Stopped(int status);
    // Ends the tool this object's Run waits for (from another thread), as
    // EndAllTools ends every tool.
    virtual void ForceQuit() {}
    // The standard output of the last Run on this object, as UTF-8.
    virtual const char* GetOutputMessage() { return ""; }
    // The standard error of the last Run on this object (also logged), for
    // callers that show why a tool failed.
    virtual const char* GetErrorMessage() { return ""; }

    // The desktop hand-offs never make the caller wait for the desktop;
    // one that fails is reported to SetHandOffFailure's report.
    // Shows the file selected in a file-manager window (on Linux through the
    // file manager's ShowItems D-Bus call, or else by opening its folder).
    virtual void OpenFile(const wxString& path) = 0;
    // Opens the address with its default application.
    virtual void OpenURL(const wxString& url) = 0;
    // Hands a new message to the user's mail program, on a thread of its
    // own: recipient, subject (none when empty) and, when the file exists,
    // the attachment (the body is not used).  Once a mail program took one,
    // later calls do nothing; while one is being handed off, neither do
    // they.  A failed hand-off leaves the next call free to try again.
    virtual void SendMail(const wxString& to, const wxString& subject, const wxString& body,
                          const wxFileName& attachment) = 0;
    // Starts the application given by path or by name (found as tools are).
    virtual void OpenApplication(const wxString& nameOrPath) = 0;

protected:
    ShellCommandEventHandler* handler;
};
