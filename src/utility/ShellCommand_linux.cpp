// ShellCommand on Linux: tools run with fork and exec from an argument list;
// the desktop is reached through the freedesktop tools (gdbus, xdg-open,
// xdg-email), each of them run by the same runner.

#include "ShellCommand.h"

#include "ShellCommandPlatform.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/strconv.h>
#include <wx/thread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// The longest piece of output logged as one record (a longer line arrives
// as several records).
constexpr size_t kMaxLoggedChunk = 999;

// Decodes tool output for the log; bytes that are not UTF-8 are shown as
// escapes instead of making the whole record vanish.
wxString DecodeOutput(const std::string& bytes)
{
    wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
    if (text.empty() && !bytes.empty())
        text = wxString(bytes.data(), wxMBConvUTF8(wxMBConvUTF8::MAP_INVALID_UTF8_TO_OCTAL),
                        bytes.size());
    return text;
}

// The length of the first piece of pending: up to and including its first
// line end, at most kMaxLoggedChunk bytes, never cutting a UTF-8 sequence
// when that can be helped.  0 when pending holds no complete piece yet and
// more output may follow.
size_t NextChunkLength(const std::string& pending, bool atEnd)
{
    size_t lineEnd = pending.find('\n');
    if (lineEnd != std::string::npos && lineEnd < kMaxLoggedChunk)
        return lineEnd + 1;
    if (pending.size() >= kMaxLoggedChunk) {
        size_t length = kMaxLoggedChunk;
        size_t back = length;
        while (back > length - 4 && back > 0 &&
               (static_cast<unsigned char>(pending[back]) & 0xC0) == 0x80)
            --back;
        return back > 0 ? back : length;
    }
    return atEnd ? pending.size() : 0;
}

class OutputLogger
{
public:
    explicit OutputLogger(const char* prefix) : prefix(prefix) {}

    void Add(const char* data, size_t size, bool atEnd)
    {
        pending.append(data, size);
        for (size_t length; (length = NextChunkLength(pending, atEnd)) > 0;) {
            std::string chunk = pending.substr(0, length);
            pending.erase(0, length);
            // The log target ends every record with a line end of its own:
            // the tool's would leave an empty line after each record.
            if (!chunk.empty() && chunk.back() == '\n')
                chunk.pop_back();
            if (!chunk.empty() && chunk.back() == '\r')
                chunk.pop_back();
            wxString text = DecodeOutput(chunk);
            if (!text.empty())
                wxLogMessage("%s%s", prefix, ShellCommand::MaskSecrets(text));
        }
    }

private:
    const char* prefix;
    std::string pending;
};

std::string ToNative(const wxString& text)
{
    wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

// Sets O_CLOEXEC on both ends so that no other child of the program holds
// a pipe open (which would keep our read from ever seeing its end).
bool MakePipe(int fds[2])
{
    return pipe2(fds, O_CLOEXEC) == 0;
}

class LinuxShellCommand : public ShellCommand
{
public:
    explicit LinuxShellCommand(ShellCommandEventHandler* handler) : ShellCommand(handler) {}

    int Run(const wxString& tool, const ShellArguments& args, bool wait, const char* cwd,
            const ShellEnvironment& env) override;
    const char* GetOutputMessage() override { return output.c_str(); }
    const char* GetErrorMessage() override { return errorOutput.c_str(); }

    void OpenFile(const wxString& path) override;
    void OpenURL(const wxString& url) override;
    void SendMail(const wxString& to, const wxString& subject, const wxString& body,
                  const wxFileName& attachment) override;
    void OpenApplication(const wxString& nameOrPath) override;

private:
    std::mutex runMutex; // one Run at a time on one object
    std::string output;
    std::string errorOutput;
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

std::vector<std::string> BuildEnvironment(const ShellEnvironment& additions)
{
    std::map<std::string, std::string> overrides;
    for (const ShellVariable& variable : additions)
        overrides[ToNative(variable.name)] = ToNative(variable.value);

    std::vector<std::string> result;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string text = *entry;
        std::string name = text.substr(0, text.find('='));
        if (overrides.count(name) == 0)
            result.push_back(text);
    }
    for (const auto& [name, value] : overrides)
        result.push_back(name + "=" + value);
    return result;
}

std::vector<char*> PointersTo(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Reads both pipes until both are closed.
void DrainPipes(int outFd, int errFd, std::string& out, std::string& err)
{
    OutputLogger outLog("");
    OutputLogger errLog("stderr: ");
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    int open = 2;
    char buffer[4096];
    while (open > 0) {
        int ready = poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            std::string& sink = i == 0 ? out : err;
            OutputLogger& log = i == 0 ? outLog : errLog;
            if (got <= 0) {
                log.Add("", 0, true);
                fds[i].fd = -1;
                --open;
                continue;
            }
            sink.append(buffer, static_cast<size_t>(got));
            log.Add(buffer, static_cast<size_t>(got), false);
        }
    }
}

// Where the tool may be: its path as given when it names a folder, else
// each folder of the program's PATH in turn (as a shell looks it up).
std::vector<std::string> ExecutableCandidates(const std::string& tool)
{
    if (tool.find('/') != std::string::npos)
        return {tool};
    const char* path = std::getenv("PATH");
    std::string folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::vector<std::string> candidates;
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        candidates.push_back(folder + "/" + tool);
        start = end + 1;
    }
    return candidates;
}

// Everything the child needs, made before the fork: after it, the child of
// this many-threaded program may only make system calls until the exec.
struct StartPlan
{
    std::vector<std::string> candidates;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    const char* folder = nullptr; // null: the program's own
    int outFd = -1;               // -1: /dev/null
    int errFd = -1;               // -1: the program's standard error
    bool diesWithParent = true;
};

// In the child: tells the program why the tool did not start.
[[noreturn]] void ReportAndExit(int reportFd, int error)
{
    ssize_t ignored = ::write(reportFd, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
}

[[noreturn]] void ExecInChild(const StartPlan& plan, pid_t parent, int reportFd)
{
    auto fail = [reportFd](int error) { ReportAndExit(reportFd, error); };
    // A process group of its own: the tool and whatever it starts in turn
    // can be told apart from the program and signalled as one.
    ::setpgid(0, 0);
    if (plan.diesWithParent) {
        // The kernel ends the tool when the program ends, however it ends
        // (a crash, "kill -9"); a program that ended before this line ran
        // is caught by the check after it.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
            ::_exit(127);
    }
    // The program may block or ignore signals (SIGPIPE above all); the tool
    // starts with the defaults.
    struct sigaction defaults;
    std::memset(&defaults, 0, sizeof defaults);
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(plan.outFd >= 0 ? plan.outFd : null, 1) < 0 ||
        (plan.errFd >= 0 && ::dup2(plan.errFd, 2) < 0))
        fail(errno);
    if (plan.folder && ::chdir(plan.folder) != 0)
        fail(errno);
    // As a shell looks a tool up: a missing file lets the search go on, so
    // does one that may not be run (reported when nothing else is found).
    bool denied = false;
    for (const std::string& candidate : plan.candidates) {
        ::execve(candidate.c_str(), plan.argv, plan.envp);
        if (errno == EACCES)
            denied = true;
        else if (errno != ENOENT && errno != ENOTDIR)
            fail(errno);
    }
    ReportAndExit(reportFd, denied ? EACCES : ENOENT);
}

// Starts the tool; 0 and its process id, or the error that kept it from
// running (ENOENT for a tool that is not there).
int StartTool(const StartPlan& plan, pid_t& pid)
{
    int report[2];
    if (!MakePipe(report))
        return errno;
    const pid_t parent = ::getpid();
    pid = ::fork();
    if (pid == 0)
        ExecInChild(plan, parent, report[1]);
    const int forkError = errno;
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        return forkError;
    }
    ::setpgid(pid, pid); // the child does the same: whichever runs first
    // The pipe closes at the exec; before that, the child writes why not.
    int error = 0;
    ssize_t got;
    while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof error)) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return error != 0 ? error : ECHILD;
    }
    return 0;
}

int WaitFor(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

int LinuxShellCommand::Run(const wxString& tool, const ShellArguments& args, bool wait,
                           const char* cwd, const ShellEnvironment& env)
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

    // A missing folder would fail the start like a missing tool; say which.
    if (cwd && *cwd && !wxFileName::DirExists(wxString::FromUTF8(cwd))) {
        wxLogMessage("Run command error, %s (no folder %s)", logged,
                     ShellCommand::MaskSecrets(wxString::FromUTF8(cwd)));
        return finish(-1);
    }

    std::vector<std::string> argv{ToNative(tool)};
    for (const wxString& arg : args)
        argv.push_back(ToNative(arg));
    std::vector<char*> argvPointers = PointersTo(argv);
    std::vector<std::string> envp = BuildEnvironment(env);
    std::vector<char*> envPointers = PointersTo(envp);

    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    if (wait && (!MakePipe(outPipe) || !MakePipe(errPipe))) {
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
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
    plan.errFd = wait ? errPipe[1] : -1;
    // A tool the program waits for is part of its work and ends with it;
    // an application or desktop hand-off started and left running is the
    // user's and outlives it.
    plan.diesWithParent = wait;
    pid_t pid = 0;
    int error = StartTool(plan, pid);
    if (wait) {
        close(outPipe[1]);
        close(errPipe[1]);
    }

    if (error != 0) {
        if (wait) {
            close(outPipe[0]);
            close(errPipe[0]);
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
        std::thread([pid] { WaitFor(pid); }).detach();
        return finish(0);
    }

    DrainPipes(outPipe[0], errPipe[0], collectedOut, collectedErr);
    close(outPipe[0]);
    close(errPipe[0]);
    int status = WaitFor(pid);
    if (status != 0)
        wxLogMessage("Command ended with status %d: %s", status, logged);
    return finish(status);
}

// A file URI with every byte outside the unreserved set percent-encoded, so
// that the text handed to D-Bus holds no quote, bracket or blank whatever
// the file is called.
wxString FileURI(const wxString& path)
{
    wxFileName name(path);
    name.MakeAbsolute();
    std::string bytes = ToNative(name.GetFullPath());
    wxString uri = "file://";
    for (unsigned char c : bytes) {
        bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' ||
                          c == '~' || c == '/';
        if (unreserved)
            uri += wxUniChar(c);
        else
            uri += wxString::Format("%%%02X", c);
    }
    return uri;
}

// Desktop work that waits for a tool runs on a detached toolkit thread of
// its own (the toolkit's log expects its threads), so a window never waits.
class DesktopThread : public wxThread
{
public:
    explicit DesktopThread(std::function<void()> work)
        : wxThread(wxTHREAD_DETACHED), work(std::move(work))
    {
    }

    static void Start(std::function<void()> work)
    {
        auto* thread = new DesktopThread(std::move(work));
        if (thread->Run() != wxTHREAD_NO_ERROR) {
            wxLogMessage("Can not start a desktop hand-off");
            delete thread;
        }
    }

protected:
    ExitCode Entry() override
    {
        work();
        return nullptr;
    }

private:
    std::function<void()> work;
};

void LinuxShellCommand::OpenFile(const wxString& path)
{
    wxFileName name(path);
    name.MakeAbsolute();
    wxString full = name.GetFullPath();
    // gdbus waits for the file manager's answer; the caller (a window) must
    // not wait with it.
    DesktopThread::Start([full] {
        std::unique_ptr<ShellCommand> command(ShellCommand::CreateCommand());
        int result = command->Run(
            ShellCommand::FindTool("gdbus"),
            {"call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
             "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems",
             "['" + FileURI(full) + "']", ""});
        if (result != 0) {
            wxFileName file(full);
            wxString folder = wxFileName::DirExists(full) ? full : file.GetPath();
            command->Run(ShellCommand::FindTool("xdg-open"), {FileURI(folder)}, false);
        }
    });
}

void LinuxShellCommand::OpenURL(const wxString& url)
{
    // An address that begins with a dash would be read as an option.
    if (url.empty() || url.StartsWith("-")) {
        wxLogMessage("Not opening the address %s", url);
        return;
    }
    std::unique_ptr<ShellCommand> command(ShellCommand::CreateCommand());
    command->Run(ShellCommand::FindTool("xdg-open"), {url}, false);
}

void LinuxShellCommand::OpenApplication(const wxString& nameOrPath)
{
    if (nameOrPath.empty())
        return;
    std::unique_ptr<ShellCommand> command(ShellCommand::CreateCommand());
    command->Run(ShellCommand::FindTool(nameOrPath), {}, false);
}

std::atomic<bool> isSend{false};

class SendMailThread : public wxThread
{
public:
    SendMailThread(const wxString& to, const wxString& subject, const wxFileName& attachment)
        : wxThread(wxTHREAD_DETACHED), to(to), subject(subject), attachment(attachment)
    {
    }

protected:
    ExitCode Entry() override
    {
        ShellArguments args{"--subject", subject};
        if (attachment.FileExists())
            args.insert(args.end(), {"--attach", attachment.GetFullPath()});
        args.push_back(to);
        std::unique_ptr<ShellCommand> command(ShellCommand::CreateCommand());
        command->Run(ShellCommand::FindTool("xdg-email"), args, true);
        return nullptr;
    }

private:
    wxString to;
    wxString subject;
    wxFileName attachment;
};

void LinuxShellCommand::SendMail(const wxString& to, const wxString& subject,
                                 const wxString& /*body*/, const wxFileName& attachment)
{
    if (isSend.exchange(true))
        return;
    // A recipient that begins with a dash would be read as an option.
    if (to.empty() || to.StartsWith("-")) {
        wxLogMessage("Not sending mail to %s", to);
        return;
    }
    auto* thread = new SendMailThread(to, subject, attachment);
    if (thread->Run() != wxTHREAD_NO_ERROR) {
        wxLogMessage("Can not start the mail hand-off");
        delete thread;
    }
}

} // namespace

ShellCommand* NewPlatformShellCommand(ShellCommandEventHandler* handler)
{
    return new LinuxShellCommand(handler);
}
