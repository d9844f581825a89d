// ShellCommand on Linux: tools run with posix_spawn from an argument list;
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
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (wait) {
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    std::string folder = cwd ? std::string(cwd) : std::string();
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

    // The program may block or ignore signals (SIGPIPE above all); the tool
    // starts with the defaults.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    int error = posix_spawnp(&pid, argv[0].c_str(), &actions, &attributes, argvPointers.data(),
                             envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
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
