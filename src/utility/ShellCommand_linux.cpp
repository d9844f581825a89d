// ShellCommand on Linux: tools run with fork and exec from an argument list;
// the desktop is reached through the freedesktop tools (gdbus, xdg-open,
// xdg-email), each of them run by the same runner.  The class runs a tool
// over the pieces it is made of: the start (ShellToolStart_linux), the wait
// (ShellToolWait_linux), the registry that ends tools (ShellToolRegistry_linux),
// the reading of their output (ShellToolOutput) and the desktop hand-offs
// (ShellDesktop_linux).

#include "ShellCommand.h"

#include "ShellCommandPlatform.h"
#include "ShellDesktop_linux.h"
#include "ShellToolOutput.h"
#include "ShellToolRegistry_linux.h"
#include "ShellToolStart_linux.h"
#include "ShellToolWait_linux.h"
#include "TWPath.h"
#include "TWStop.h"
#include "TWWorkerThread.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/thread.h>

#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tw::shell;

// Of a desktop tool's standard error, what is kept to tell the user why it
// refused a request.
constexpr size_t kMaxHandOffAnswer = 4096;
// How long the program's end waits for its workers once their tools have
// ended: each stops within moments and then removes what it made.
constexpr std::chrono::milliseconds kWorkersEndGrace(5000);

class LinuxShellCommand : public ShellCommand
{
public:
    explicit LinuxShellCommand(ShellCommandEventHandler* handler) : ShellCommand(handler) {}

    int Run(const wxString& tool, const ShellArguments& args, bool wait, const char* cwd,
            const ShellEnvironment& env) override
    {
        return Start(tool, args, wait, cwd, env, -1);
    }
    int StartAndWatch(const wxString& tool, const ShellArguments& args) override;
    const char* GetOutputMessage() override { return output.c_str(); }
    const char* GetErrorMessage() override { return errorOutput.c_str(); }
    void ForceQuit() override;

    void OpenFile(const wxString& path) override { DesktopOpenFile(path); }
    void OpenURL(const wxString& url) override { DesktopOpenURL(url); }
    void SendMail(const wxString& to, const wxString& subject, const wxString& /*body*/,
                  const wxFileName& attachment) override
    {
        DesktopSendMail(to, subject, attachment);
    }
    void OpenApplication(const wxString& nameOrPath) override { DesktopOpenApplication(nameOrPath); }

private:
    // Run; a tool left running (wait false) writes its standard error to
    // leftError, or where the program's goes when that is -1.
    int Start(const wxString& tool, const ShellArguments& args, bool wait, const char* cwd,
              const ShellEnvironment& env, int leftError);

    std::mutex runMutex; // one Run at a time on one object
    std::string output;
    std::string errorOutput;
    // The wait status of the tool the last Run left running, once it ends.
    std::shared_future<int> leftRunning;
};

wxString CommandLineForLog(const wxString& tool, const ShellArguments& args,
                           const ShellEnvironment& env)
{
    wxString line;
    for (const ShellVariable& variable : env) {
        line += variable.name + "=";
        line += variable.secret ? wxString("********")
                                : QuoteArgumentForLog(ShellCommand::MaskSecrets(variable.value));
        line += " ";
    }
    line += QuoteArgumentForLog(ShellCommand::MaskSecrets(tool));
    for (const wxString& arg : args)
        line += " " + QuoteArgumentForLog(ShellCommand::MaskSecrets(arg));
    return ShellCommand::MaskSecrets(line);
}

int LinuxShellCommand::Start(const wxString& tool, const ShellArguments& args, bool wait,
                             const char* cwd, const ShellEnvironment& env, int leftError)
{
    std::lock_guard<std::mutex> lock(runMutex);

    for (const ShellVariable& variable : env) {
        if (variable.secret)
            ShellCommand::AddSecret(variable.value);
    }
    wxString logged = CommandLineForLog(tool, args, env);
    wxLogMessage("MacShellCommand run : %s", logged);

    std::string collectedOut, collectedErr;
    auto finish = [&](int result) {
        output = std::move(collectedOut);
        errorOutput = std::move(collectedErr);
        return result;
    };

    if (tool.empty()) {
        wxLogMessage("Run command error, %s", logged);
        return finish(-1);
    }

    if (TWAllWorkStopped()) {
        wxLogMessage("Not run, the program is ending: %s", logged);
        return finish(-1);
    }
    if (TWStopRequested()) {
        wxLogMessage("Not run, the work was stopped: %s", logged);
        return finish(-1);
    }

    // A missing folder would fail the start like a missing tool; say which.
    if (cwd && *cwd && !wxFileName::DirExists(wxString::FromUTF8(cwd))) {
        wxLogMessage("Run command error, %s (no folder %s)", logged,
                     ShellCommand::MaskSecrets(wxString::FromUTF8(cwd)));
        return finish(-1);
    }

    std::vector<std::string> argv{TWNative(tool)};
    for (const wxString& arg : args)
        argv.push_back(TWNative(arg));
    std::vector<char*> argvPointers = PointersTo(argv);
    std::vector<std::string> envp = BuildEnvironment(env);
    std::vector<char*> envPointers = PointersTo(envp);

    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    int wakeFd = -1;
    if (wait && (!MakePipe(outPipe) || !MakePipe(errPipe) ||
                 (wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) < 0)) {
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1], wakeFd})
            if (fd >= 0)
                close(fd);
        wxLogMessage("Run command error, %s", logged);
        return finish(-1);
    }

    std::string folder = cwd ? std::string(cwd) : std::string();
    StartPlan plan;
    plan.candidates = ExecutableCandidates(argv[0]);
    plan.argv = argvPointers.data();
    plan.envp = envPointers.data();
    plan.folder = folder.empty() ? nullptr : folder.c_str();
    plan.outFd = wait ? outPipe[1] : -1;
    plan.errFd = wait ? errPipe[1] : leftError;
    // A tool the program waits for is part of its work and ends with it;
    // an application or desktop hand-off started and left running is the
    // user's and outlives it.
    plan.diesWithParent = wait;
    PlanDescriptorFallback(plan);
    // A tool waited for is listed before it runs: an end asked for at any
    // moment of its run reaches it.  pidFd names the tool itself until it
    // is reaped, and tells of its exit (made with O_CLOEXEC).  This C
    // library's header for it declares it without C linkage.  Without
    // pidfds the tool is signalled by its number, which stays its own while
    // it is unreaped, and its exit is looked for often.
    ToolRegistry& registry = ToolRegistry::Get();
    const std::uint64_t serial = registry.NextSerial();
    int pidFd = -1;
    const wxThreadIdType thread = wxThread::GetCurrentId();
    auto listed = [&](pid_t child) {
        MeetMoment(ToolMoment::Forked);
        pidFd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
        registry.Name(serial, child, pidFd);
    };
    auto unlisted = [&](pid_t child) { registry.Remove(serial, child); };
    pid_t pid = 0;
    if (wait)
        registry.Add({serial, 0, -1, this, thread, wakeFd});
    int error = wait ? StartTool(plan, pid, listed, unlisted) : StartTool(plan, pid);
    if (wait) {
        close(outPipe[1]);
        close(errPipe[1]);
    }

    if (error != 0) {
        if (wait) {
            registry.Remove(serial, 0); // still listed when no child was made
            close(outPipe[0]);
            close(errPipe[0]);
            close(wakeFd);
            if (pidFd >= 0)
                close(pidFd);
        }
        // As a shell would answer: 127 for a tool that is not there, 126 for
        // one that cannot be executed; both are the tool's failure, not the
        // runner's.
        if (error == ENOENT || error == ENOTDIR) {
            wxLogMessage("%s: command not found", ShellCommand::MaskSecrets(tool));
            return finish(127 << 8);
        }
        if (error == EACCES || error == ENOEXEC) {
            wxLogMessage("%s: %s", ShellCommand::MaskSecrets(tool), wxString(strerror(error)));
            return finish(126 << 8);
        }
        wxLogMessage("Run command error, %s (%s)", logged, wxString(strerror(error)));
        return finish(-1);
    }

    if (!wait) {
        auto ended = std::make_shared<std::promise<int>>();
        leftRunning = ended->get_future().share();
        std::thread([pid, ended] { ended->set_value(WaitFor(pid)); }).detach();
        return finish(0);
    }

    bool ended = false;
    {
        ToolStream out(outPipe[0], "standard output", "");
        ToolStream err(errPipe[0], "standard error", "stderr: ");
        ended = WaitForTool(pid, pidFd, wakeFd, out, err);
        MeetMoment(ToolMoment::Waited);
        out.Close();
        err.Close();
        out.LogWhatWasLeftOut();
        err.LogWhatWasLeftOut();
        collectedOut = out.TakeKept();
        collectedErr = err.TakeKept();
    }
    // A tool that SIGTERM ended at once may have been seen to exit before
    // the wake that asked for it: the registry knows what was asked.
    if (registry.Remove(serial, pid))
        ended = true;
    close(wakeFd);
    int status = WaitFor(pid);
    if (pidFd >= 0)
        close(pidFd);
    if (ended) {
        wxLogMessage("Tool ended by the program (status %d): %s", status, logged);
        return finish(-1);
    }
    if (status != 0)
        wxLogMessage("Command ended with status %d: %s", status, logged);
    return finish(status);
}

int LinuxShellCommand::StartAndWatch(const wxString& tool, const ShellArguments& args)
{
    // The tool's standard error goes to a file in memory, not to a pipe:
    // what it leaves running (the mail program it started) inherits it and
    // would be ended by a pipe that nobody reads any more (SIGPIPE) once
    // the watch or the program has ended.  The file is bounded: that
    // program writes to it as long as it runs.
    const int answer = BoundedMemoryFile("tool standard error", kMaxHandOffAnswer);
    auto closeAnswer = [answer] {
        if (answer >= 0)
            ::close(answer);
    };
    std::shared_future<int> ended;
    {
        const int started = Start(tool, args, false, nullptr, {}, answer);
        if (started != 0) {
            closeAnswer();
            return started;
        }
        std::lock_guard<std::mutex> lock(runMutex);
        ended = leftRunning;
    }
    if (!ended.valid()) {
        closeAnswer();
        return 0;
    }
    // However long it takes (xdg-open may take seconds to find that no
    // program is there); in short steps, so that the program's end cuts the
    // watch short.
    const auto step = std::chrono::milliseconds(50);
    while (ended.wait_for(step) != std::future_status::ready) {
        if (TWAllWorkStopped()) {
            closeAnswer();
            return 0;
        }
    }
    const int status = ended.get();
    std::string head = answer >= 0 ? ReadWritten(answer, kMaxHandOffAnswer) : std::string();
    closeAnswer();
    OutputLogger logged("stderr: ");
    logged.Add(head.data(), head.size());
    logged.End();
    if (status != 0)
        wxLogMessage("Command ended with status %d: %s", status,
                     CommandLineForLog(tool, args, {}));
    std::lock_guard<std::mutex> lock(runMutex);
    errorOutput = std::move(head);
    return status;
}

void LinuxShellCommand::ForceQuit()
{
    ToolRegistry::Get().End([this](const RunningTool& tool) { return tool.owner == this; });
}

} // namespace

ShellCommand* NewPlatformShellCommand(ShellCommandEventHandler* handler)
{
    return new LinuxShellCommand(handler);
}

void ShellCommand::EndAllTools()
{
    TWStopAllWork();
    AnnounceClosing();
    ToolRegistry::Get().End([](const RunningTool&) { return true; });
    // Each worker is stopped between two chunks of its work, or by the end
    // of its tool, and then takes away its work folder and temporary files:
    // cut off by the process's exit, it would leave them.
    if (!TWWorkerThread::WaitForNone(kWorkersEndGrace))
        wxLogMessage("A worker had not ended when the program ended");
}

void ShellCommand::EndToolsOfThread(wxThreadIdType thread)
{
    ToolRegistry::Get().End([thread](const RunningTool& tool) { return tool.thread == thread; });
}

void ShellCommand::EndToolsOnSignal(int signal)
{
    tw::shell::EndToolsOnSignal(signal);
}
