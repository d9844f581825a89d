// ShellCommand on Linux: tools run with fork and exec from an argument list;
// the desktop is reached through the freedesktop tools (gdbus, xdg-open,
// xdg-email), each of them run by the same runner.

#include "ShellCommand.h"

#include "ShellCommandPlatform.h"
#include "TWAddress.h"
#include "TWFileUtil.h"
#include "TWShowableText.h"
#include "TWWorkerThread.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/strconv.h>
#include <wx/thread.h>
#include <wx/tokenzr.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <fcntl.h>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The longest piece of output logged as one record (a longer line arrives
// as several records).
constexpr size_t kMaxLoggedChunk = 999;
// Of each stream of a tool the head is kept and logged; the rest is read
// and only counted, so that a tool that floods its output neither blocks on
// a full pipe nor fills the memory and the log.
constexpr size_t kMaxKeptOutput = size_t(4) << 20;
constexpr size_t kMaxLoggedOutput = size_t(1) << 20;
// Of a desktop tool's standard error, what is kept to tell the user why it
// refused a request.
constexpr size_t kMaxHandOffAnswer = 4096;
// How long a tool asked to end may take before its group is killed, and how
// long its output is still read once the tool itself has exited: what it
// left running may hold the pipe open for ever.
constexpr std::chrono::milliseconds kEndGrace(2000);
constexpr std::chrono::milliseconds kDrainAfterExit(2000);
// How long the program's end waits for its workers once their tools have
// ended: each stops within moments and then removes what it made.
constexpr std::chrono::milliseconds kWorkersEndGrace(5000);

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

// The character that begins at bytes[at], as the escape rule reads it, and
// its length: a byte below 0x80 as itself, a C1 control from its UTF-8 form
// (C2 80 to C2 9F), any other UTF-8 form as one character that is no
// control, and a byte that begins none (the record is then shown with
// escapes, DecodeOutput) as one such character.  0 when the end of bytes
// cuts the character: more may follow.
size_t CharacterAt(const std::string& bytes, size_t at, wxUint32& code)
{
    const unsigned char lead = static_cast<unsigned char>(bytes[at]);
    code = lead;
    if (lead < 0x80)
        return 1;
    code = 0xfffd;
    size_t length = 1;
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef)
        length = 3;
    else if (lead >= 0xf0 && lead <= 0xf4)
        length = 4;
    size_t got = 1;
    while (got < length && at + got < bytes.size() &&
           (static_cast<unsigned char>(bytes[at + got]) & 0xc0) == 0x80)
        ++got;
    if (got < length && at + got == bytes.size())
        return 0;
    if (got == 2 && lead == 0xc2 && static_cast<unsigned char>(bytes[at + 1]) <= 0x9f)
        code = static_cast<unsigned char>(bytes[at + 1]);
    return got;
}

// Cuts a stream into records: each up to and including its first line end,
// at most kMaxLoggedChunk bytes (cut after its last blank, if it has one),
// never inside a UTF-8 character, and never
// inside an escape sequence, read by the rule TWShowableText reads it by
// (TWEscapeSequence), so that no part of one shows in the record after it.
// A sequence that would reach past the record's bound begins the next
// record; one that begins a record is held in it until its end (a string
// ends at a line end at the latest) or the stream's.  The stream is read
// once: the scan goes on where it stopped as more arrives.
class RecordCutter
{
public:
    // The length of the first record of pending, which begins where the
    // last record ended; 0 when it is not complete yet and more may follow.
    size_t Next(const std::string& pending, bool atEnd)
    {
        while (scanned < pending.size()) {
            wxUint32 code = 0;
            const size_t width = CharacterAt(pending, scanned, code);
            if (width == 0)
                break;
            if (sequence) {
                if (sequence->Takes(code)) {
                    scanned += width;
                    if (sequenceStart > 0 && scanned > kMaxLoggedChunk)
                        return Cut(sequenceStart);
                    if (sequence->Ended())
                        sequence.reset();
                    continue;
                }
                // It ended before this character, which is read anew.
                sequence.reset();
            }
            if (code == '\n')
                return Cut(scanned + 1);
            // A long line is cut after its last blank, where there is one:
            // an address is masked by its form (TWMaskedAddresses), which a
            // cut inside it would hide.
            if (scanned + width > kMaxLoggedChunk)
                return Cut(afterBlank > 0 ? afterBlank : scanned);
            if (code == ' ' || code == '\t')
                afterBlank = scanned + 1;
            if (TWEscapeSequence::Begins(code)) {
                sequence.emplace(code);
                sequenceStart = scanned;
                if (sequence->Ended())
                    sequence.reset();
            }
            scanned += width;
        }
        return atEnd ? Cut(pending.size()) : 0;
    }

private:
    size_t Cut(size_t length)
    {
        scanned = 0;
        afterBlank = 0;
        sequence.reset();
        return length;
    }

    size_t scanned = 0; // bytes of the record read so far
    size_t afterBlank = 0; // where a record cut after its last blank ends
    std::optional<TWEscapeSequence> sequence; // open, begun at sequenceStart
    size_t sequenceStart = 0;
};

// Logs a tool's output stream as records of one line each (a longer line as
// several), its secrets masked over the whole stream, and what would change
// how a log line reads (escape sequences, controls, bidirectional overrides)
// taken out.
class OutputLogger
{
public:
    explicit OutputLogger(const char* prefix) : prefix(prefix), masking(kMaxLoggedOutput) {}

    // Bytes beyond the bound are not logged.
    void Add(const char* data, size_t size)
    {
        pending += masking.Add(data, size);
        Flush(false);
    }
    void End()
    {
        pending += masking.End();
        Flush(true);
    }
    size_t Logged() const { return masking.Covered(); }

private:
    void Flush(bool atEnd)
    {
        for (size_t length; (length = cutter.Next(pending, atEnd)) > 0;) {
            std::string chunk = pending.substr(0, length);
            pending.erase(0, length);
            // The log target ends every record with a line end of its own:
            // the tool's would leave an empty line after each record.
            if (!chunk.empty() && chunk.back() == '\n')
                chunk.pop_back();
            if (!chunk.empty() && chunk.back() == '\r')
                chunk.pop_back();
            // Masked once more: a control inside a secret, now gone, must
            // not leave the secret whole.
            wxString text = ShellCommand::MaskSecrets(TWShowableText(DecodeOutput(chunk)));
            if (!text.empty())
                wxLogMessage("%s%s", prefix, text);
        }
    }

    const char* prefix;
    SecretMaskingStream masking;
    std::string pending;
    RecordCutter cutter;
};

// One output stream of a tool the program waits for: the read end of its
// pipe (owned), the head kept, the head logged.
class ToolStream
{
public:
    ToolStream(int fd, const char* name, const char* logPrefix) : fd(fd), name(name), log(logPrefix)
    {
    }
    ~ToolStream() { Close(); }
    ToolStream(const ToolStream&) = delete;
    ToolStream& operator=(const ToolStream&) = delete;

    int Fd() const { return fd; }

    // Reads what the pipe holds; closes it at its end.
    void Read(std::vector<char>& buffer)
    {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (got <= 0) {
            Close();
            return;
        }
        const size_t size = static_cast<size_t>(got);
        total += size;
        kept.append(buffer.data(), std::min(size, kMaxKeptOutput - kept.size()));
        log.Add(buffer.data(), size);
    }

    void Close()
    {
        if (fd < 0)
            return;
        log.End();
        ::close(fd);
        fd = -1;
    }

    // Says in the log how much of the stream was left out, if any was.
    void LogWhatWasLeftOut() const
    {
        if (total > kept.size() || total > log.Logged())
            wxLogMessage("Tool output cut, %s: %llu bytes, of which the first %llu are kept and "
                         "the first %llu logged",
                         name, total, static_cast<unsigned long long>(kept.size()),
                         static_cast<unsigned long long>(log.Logged()));
    }

    std::string TakeKept() { return std::move(kept); }

private:
    int fd;
    const char* name;
    std::string kept;
    unsigned long long total = 0;
    OutputLogger log;
};

// Sets O_CLOEXEC on both ends so that no other child of the program holds
// a pipe open (which would keep our read from ever seeing its end).
bool MakePipe(int fds[2])
{
    return pipe2(fds, O_CLOEXEC) == 0;
}

// --- Ending tools --------------------------------------------------------------

// Sends signal to the tool through its pidfd, which names that very
// process whatever became of its number, and to the rest of its group.
// Only while the tool is unreaped: its exit status, not yet collected,
// keeps the group's number from going to another group.  Async-signal-safe.
void SignalTool(pid_t pid, int pidFd, int signal)
{
    if (pidFd >= 0)
        ::syscall(SYS_pidfd_send_signal, pidFd, signal, nullptr, 0);
    else
        ::kill(pid, signal);
    ::kill(-pid, signal);
}

void MeetMoment(ToolMoment moment)
{
    if (g_toolMomentHook)
        g_toolMomentHook(moment);
}

// The tools being waited for, where a signal handler can reach them: it may
// take no lock.  A Run fills a slot (group -1 while it does) and empties it
// before it reaps its tool, and waits then until no handler still uses the
// slot; a handler counts itself in before it reads the slot.  A tool that
// finds no free slot is still ended by the Run that waits for it, through
// the closing pipe.
struct SignalSlot
{
    std::atomic<pid_t> group{0};
    std::atomic<int> pidFd{-1};
    std::atomic<int> users{0};
};
std::array<SignalSlot, 64> g_signalSlots;

// A pipe that becomes readable, for good, once the program ends: every Run
// that waits for a tool watches it.
std::atomic<int> g_closingWriteFd{-1};

int ClosingReadFd()
{
    static const int readEnd = [] {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return -1;
        g_closingWriteFd = fds[1];
        return fds[0];
    }();
    return readEnd;
}

// Async-signal-safe.
void AnnounceClosing()
{
    const int fd = g_closingWriteFd.load();
    if (fd >= 0) {
        ssize_t ignored = ::write(fd, "x", 1);
        (void)ignored;
    }
}

struct RunningTool
{
    std::uint64_t serial = 0; // this run's own, never reused
    pid_t group = 0;          // the tool's process id too
    int pidFd = -1;           // the waiting Run owns it; -1 without pidfds
    const ShellCommand* owner = nullptr;
    wxThreadIdType thread = 0;
    int wakeFd = -1; // an eventfd the waiting Run watches; it owns it
    // Set by End before the tool is signalled: a tool ended that way may
    // be gone before its Run has seen the wake, and its Run must still
    // tell an end on request from the tool's own failure.
    bool endAsked = false;
};

// The tools the program waits for.  A Run adds its tool before the fork,
// without a process yet (group 0), so that an end asked for while it starts
// is kept and wakes it; names the process once it is made; and removes the
// tool before it reaps it: while the tool is listed, its process id (a
// zombie's at the latest) names its group and no other.
class ToolRegistry
{
public:
    static ToolRegistry& Get()
    {
        static ToolRegistry registry;
        return registry;
    }

    void Add(const RunningTool& tool)
    {
        std::lock_guard<std::mutex> lock(mutex);
        tools.push_back(tool);
    }

    // The process of a tool added before it was made.
    void Name(std::uint64_t serial, pid_t group, int pidFd)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (RunningTool& tool : tools) {
                if (tool.serial == serial) {
                    tool.group = group;
                    tool.pidFd = pidFd;
                }
            }
        }
        for (SignalSlot& slot : g_signalSlots) {
            pid_t free = 0;
            if (slot.group.compare_exchange_strong(free, -1)) {
                slot.pidFd = pidFd;
                slot.group = group;
                break;
            }
        }
    }

    // After it no one signals the tool: it may be reaped.  Whether End
    // asked the tool to end.
    bool Remove(std::uint64_t serial, pid_t group)
    {
        for (SignalSlot& slot : g_signalSlots) {
            if (group <= 0)
                break;
            pid_t listed = group;
            if (slot.group.compare_exchange_strong(listed, 0)) {
                while (slot.users.load() > 0)
                    std::this_thread::yield();
                break;
            }
        }
        std::lock_guard<std::mutex> lock(mutex);
        bool asked = false;
        tools.erase(std::remove_if(tools.begin(), tools.end(),
                                   [serial, &asked](const RunningTool& tool) {
                                       if (tool.serial != serial)
                                           return false;
                                       asked = tool.endAsked;
                                       return true;
                                   }),
                    tools.end());
        changed.notify_all();
        return asked;
    }

    // Asks the chosen tools to end and wakes their Runs, which kill what
    // has not ended after the grace; returns when those Runs have let their
    // tools go, or after a bound in which they should have.  A tool is
    // signalled only while it is listed, and so unreaped.
    void End(const std::function<bool(const RunningTool&)>& chosen)
    {
        std::unique_lock<std::mutex> lock(mutex);
        std::vector<std::uint64_t> asked;
        for (RunningTool& tool : tools) {
            if (!chosen(tool))
                continue;
            tool.endAsked = true;
            // A tool not yet made is woken once it runs.
            if (tool.group > 0)
                SignalTool(tool.group, tool.pidFd, SIGTERM);
            MeetMoment(ToolMoment::Asked);
            const std::uint64_t one = 1;
            ssize_t ignored = ::write(tool.wakeFd, &one, sizeof one);
            (void)ignored;
            asked.push_back(tool.serial);
        }
        auto find = [this](std::uint64_t serial) {
            return std::find_if(tools.begin(), tools.end(),
                                [serial](const RunningTool& tool) { return tool.serial == serial; });
        };
        auto allGone = [&] {
            return std::all_of(asked.begin(), asked.end(),
                               [&](std::uint64_t serial) { return find(serial) == tools.end(); });
        };
        if (changed.wait_for(lock, kEndGrace + kDrainAfterExit + std::chrono::seconds(1), allGone))
            return;
        for (std::uint64_t serial : asked) {
            const auto tool = find(serial);
            if (tool == tools.end() || tool->group <= 0)
                continue;
            wxLogMessage("The tool %d did not end in time; killing its group", int(tool->group));
            SignalTool(tool->group, tool->pidFd, SIGKILL);
        }
    }

    std::uint64_t NextSerial() { return ++serials; }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<RunningTool> tools;
    std::atomic<std::uint64_t> serials{0};
};

struct sigaction g_previousHandlers[NSIG];

// Sends signal to every tool in a slot, with its group.  Async-signal-safe.
void SignalListedTools(int signal)
{
    for (SignalSlot& slot : g_signalSlots) {
        ++slot.users;
        const pid_t group = slot.group.load();
        if (group > 0)
            SignalTool(group, slot.pidFd.load(), signal);
        --slot.users;
    }
}

// How many of the signals that end the program have come.
std::atomic<int> g_endSignals{0};
static_assert(std::atomic<int>::is_always_lock_free);

// A second signal that ends the program: the user will not wait for the
// first to be done.  The tools' groups are killed, then the program ends
// at once, as the signal's own effect does.  Async-signal-safe.
void EndNow(int signal)
{
    SignalListedTools(SIGKILL);
    ::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

void EndToolsFromSignal(int signal, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    if (g_endSignals.fetch_add(1) > 0)
        EndNow(signal);
    TWStopAllWork();
    // Announced before any tool is signalled: a Run that sees its tool's
    // exit sees the closing pipe ready in the same poll, and so tells the
    // end from the tool's own failure.
    AnnounceClosing();
    SignalListedTools(SIGTERM);
    errno = savedErrno;

    const struct sigaction& previous = g_previousHandlers[signal];
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction)
            previous.sa_sigaction(signal, info, context);
    } else if (previous.sa_handler == SIG_DFL) {
        // The signal's own effect, once this handler returns.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
    } else if (previous.sa_handler != SIG_IGN && previous.sa_handler) {
        previous.sa_handler(signal);
    }
}

// Whether the process has ended; it stays a zombie, unreaped.
bool HasExited(pid_t pid)
{
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

int MillisecondsUntil(Clock::time_point when)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
    return left <= 0 ? 0 : left >= INT_MAX ? INT_MAX : static_cast<int>(left);
}

// Whether a process other than the leader still runs in the group (one
// that has ended and waits to be reaped runs no more).  The kernel tells of
// a group's members only through each process's stat line.
bool GroupHasOthers(pid_t group)
{
    DIR* processes = ::opendir("/proc");
    if (!processes)
        return false;
    bool found = false;
    while (dirent* entry = ::readdir(processes)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == group)
            continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char line[512];
        const ssize_t got = ::read(fd, line, sizeof line - 1);
        ::close(fd);
        if (got <= 0)
            continue;
        line[got] = '\0';
        // "pid (name) state ppid pgrp ...": the name may hold anything, so
        // the fields are read after its last parenthesis.
        const char* fields = std::strrchr(line, ')');
        char state = 0;
        long ppid = 0, pgrp = 0;
        if (fields && std::sscanf(fields + 1, " %c %ld %ld", &state, &ppid, &pgrp) == 3 &&
            pgrp == group && state != 'Z' && state != 'X') {
            found = true;
            break;
        }
    }
    ::closedir(processes);
    return found;
}

// Once the tool has exited by itself: what it left running in its group is
// part of its work, which is over, and goes as it would at the end of the
// program, while the tool's unreaped exit still keeps the group's number
// from being reused.  SIGTERM, and SIGKILL for what remains after the grace.
void EndWhatTheToolLeft(pid_t pid, int pidFd, bool holdingOutput)
{
    if (!holdingOutput && !GroupHasOthers(pid))
        return;
    wxLogMessage(holdingOutput ? "The tool left a process holding its output open; ending it"
                               : "The tool left a process running; ending it");
    SignalTool(pid, pidFd, SIGTERM);
    // Killed, a process still takes a moment to go; the group's number is
    // held for it until then, or for a second at most.
    const Clock::time_point killAt = Clock::now() + kEndGrace;
    const Clock::time_point giveUpAt = killAt + std::chrono::seconds(1);
    bool killed = false;
    while (GroupHasOthers(pid)) {
        const Clock::time_point now = Clock::now();
        if (now >= giveUpAt)
            return;
        if (!killed && now >= killAt) {
            SignalTool(pid, pidFd, SIGKILL);
            killed = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Reads the tool's two streams while it runs and waits for the tool's own
// exit, then reads on until both pipes end or for kDrainAfterExit at most;
// what the tool left in its group, holding the pipes open or not, is then
// ended too.  An end asked for through wakeFd or the closing pipe (or
// already due when the wait begins) sends the tool and its group SIGTERM,
// and SIGKILL after kEndGrace.  Leaves the tool unreaped; true when it was
// ended on request.
bool WaitForTool(pid_t pid, int pidFd, int wakeFd, ToolStream& out, ToolStream& err)
{
    std::optional<Clock::time_point> endAsked, drainEnd;
    bool killed = false;
    auto askEnd = [&] {
        if (endAsked)
            return;
        endAsked = Clock::now();
        SignalTool(pid, pidFd, SIGTERM);
    };
    auto noteExit = [&] {
        if (!drainEnd)
            drainEnd = Clock::now() + kDrainAfterExit;
    };
    if (TWAllWorkStopped() || TWStopRequested())
        askEnd();

    std::vector<char> buffer(size_t(1) << 16);
    for (;;) {
        if (!drainEnd && pidFd < 0 && HasExited(pid))
            noteExit();
        if (drainEnd && out.Fd() < 0 && err.Fd() < 0)
            break;
        const Clock::time_point now = Clock::now();
        if (endAsked && !killed && now >= *endAsked + kEndGrace) {
            SignalTool(pid, pidFd, SIGKILL);
            killed = true;
        }
        if (drainEnd && now >= *drainEnd)
            break;

        std::optional<Clock::time_point> next;
        auto sooner = [&next](Clock::time_point when) {
            if (!next || when < *next)
                next = when;
        };
        if (endAsked && !killed)
            sooner(*endAsked + kEndGrace);
        if (drainEnd)
            sooner(*drainEnd);
        if (!drainEnd && pidFd < 0)
            sooner(now + std::chrono::milliseconds(100));

        pollfd fds[5] = {{out.Fd(), POLLIN, 0},
                         {err.Fd(), POLLIN, 0},
                         {drainEnd ? -1 : pidFd, POLLIN, 0},
                         {endAsked ? -1 : wakeFd, POLLIN, 0},
                         {endAsked ? -1 : ClosingReadFd(), POLLIN, 0}};
        const int ready = ::poll(fds, 5, next ? MillisecondsUntil(*next) : -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            wxLogMessage("Waiting for the tool failed: %s", wxString(strerror(errno)));
            askEnd();
            SignalTool(pid, pidFd, SIGKILL);
            killed = true;
            break;
        }
        if (fds[0].revents)
            out.Read(buffer);
        if (fds[1].revents)
            err.Read(buffer);
        if (fds[2].revents)
            noteExit();
        if (fds[3].revents || fds[4].revents)
            askEnd();
    }
    if (!endAsked) {
        EndWhatTheToolLeft(pid, pidFd, out.Fd() >= 0 || err.Fd() >= 0);
        return false;
    }
    // The tool itself has gone; so goes what it left in its group, which
    // was asked to end with it.
    if (!killed)
        SignalTool(pid, pidFd, SIGKILL);
    return true;
}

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

    void OpenFile(const wxString& path) override;
    void OpenURL(const wxString& url) override;
    void SendMail(const wxString& to, const wxString& subject, const wxString& body,
                  const wxFileName& attachment) override;
    void OpenApplication(const wxString& nameOrPath) override;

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

std::vector<std::string> BuildEnvironment(const ShellEnvironment& additions)
{
    std::map<std::string, std::string> overrides;
    for (const ShellVariable& variable : additions)
        overrides[TWNative(variable.name)] = TWNative(variable.value);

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
    // Where close_range cannot serve (kernels before 5.11, a seccomp
    // profile that refuses it): every descriptor below this is marked
    // close-on-exec, or, where the limit is too high to walk, those listed.
    int descriptorLimit = 0;
    std::vector<int> openDescriptors;
};

// Walking more descriptors than this would cost more than the tool.
constexpr rlim_t kWalkedDescriptors = 65536;

// What the child needs to close the program's descriptors without
// close_range, read before the fork.
void PlanDescriptorFallback(StartPlan& plan)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur <= kWalkedDescriptors) {
        plan.descriptorLimit = static_cast<int>(limit.rlim_cur);
        return;
    }
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return;
    const int own = ::dirfd(folder);
    while (dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (*end == '\0' && end != entry->d_name && fd > 2 && fd != own && fd <= INT_MAX)
            plan.openDescriptors.push_back(static_cast<int>(fd));
    }
    ::closedir(folder);
}

// In the child: marks fd close-on-exec.  Async-signal-safe.
void CloseAtExec(int fd)
{
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC))
        ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// In the child: tells the program why the tool did not start.
[[noreturn]] void ReportAndExit(int reportFd, int error)
{
    ssize_t ignored = ::write(reportFd, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
}

// fd itself when it lies above the standard three, else a copy that does
// (closed at the exec); -1 when none can be made.
int AboveStandardDescriptors(int fd)
{
    return fd > 2 ? fd : ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

[[noreturn]] void ExecInChild(const StartPlan& plan, pid_t parent, int reportFd, int gateFd)
{
    // In a program started with one of the standard descriptors closed, a
    // pipe may have got its number; the dup2 calls below would overwrite it.
    reportFd = AboveStandardDescriptors(reportFd);
    if (reportFd < 0)
        ::_exit(127);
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

    const int outFd = plan.outFd >= 0 ? AboveStandardDescriptors(plan.outFd) : -1;
    const int errFd = plan.errFd >= 0 ? AboveStandardDescriptors(plan.errFd) : -1;
    const int null = AboveStandardDescriptors(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (null < 0 || (plan.outFd >= 0 && outFd < 0) || (plan.errFd >= 0 && errFd < 0) ||
        ::dup2(null, 0) < 0 || ::dup2(outFd >= 0 ? outFd : null, 1) < 0 ||
        (errFd >= 0 && ::dup2(errFd, 2) < 0))
        fail(errno);
    // The tool gets the three standard descriptors and nothing else of the
    // program's: not its pipes, sockets and files, nor those of its other
    // threads and libraries.  Closed at the exec, so that the report pipe
    // still tells of a failed one.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        if (plan.descriptorLimit > 0) {
            for (int fd = 3; fd < plan.descriptorLimit; ++fd)
                CloseAtExec(fd);
        } else {
            for (int fd : plan.openDescriptors)
                CloseAtExec(fd);
        }
    }
    if (plan.folder && ::chdir(plan.folder) != 0)
        fail(errno);
    // The program lists the tool before it runs, so that an end asked for
    // from the tool's first moment finds it.
    if (gateFd >= 0) {
        char go = 0;
        ssize_t got;
        while ((got = ::read(gateFd, &go, 1)) < 0 && errno == EINTR) {
        }
        if (got != 1)
            fail(ECANCELED);
    }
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
// running (ENOENT for a tool that is not there).  listed, when given, is
// called with the process id once the child is in its own group and
// before it runs the tool; unlisted before a child that ran no tool is
// reaped.
int StartTool(const StartPlan& plan, pid_t& pid, const std::function<void(pid_t)>& listed = {},
              const std::function<void(pid_t)>& unlisted = {})
{
    int report[2];
    if (!MakePipe(report))
        return errno;
    // A socket pair, not a pipe: the go-ahead is sent without SIGPIPE to a
    // child that was ended before it came.
    int gate[2] = {-1, -1};
    if (listed && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gate) != 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return error;
    }
    const pid_t parent = ::getpid();
    // Until the child has put its handlers back to the defaults, a signal
    // would run the program's handler in it: it waits, blocked, until then.
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &previous);
    pid = ::fork();
    if (pid == 0) {
        // The child keeps no sending end of its own: should the go-ahead
        // never come, it reads the pair's end and runs nothing.
        if (gate[1] >= 0)
            ::close(gate[1]);
        ExecInChild(plan, parent, report[1], gate[0]);
    }
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(report[1]);
    if (gate[0] >= 0)
        ::close(gate[0]);
    if (pid < 0) {
        ::close(report[0]);
        if (gate[1] >= 0)
            ::close(gate[1]);
        return forkError;
    }
    ::setpgid(pid, pid); // the child does the same: whichever runs first
    if (listed) {
        listed(pid);
        ssize_t ignored = ::send(gate[1], "g", 1, MSG_NOSIGNAL);
        (void)ignored;
        ::close(gate[1]);
    }
    // The pipe closes at the exec; before that, the child writes why not.
    int error = 0;
    ssize_t got;
    while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof error)) {
        if (unlisted)
            unlisted(pid);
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

// A file in memory for a tool's standard error that never holds more than
// limit bytes: it is made that long and sealed, so a write past its end
// fails (EPERM) instead of growing it.  The tool is gone long before what
// it started (the mail program, which keeps the file for its whole life).
// -1 when no such file can be made.
int BoundedMemoryFile(const char* name, size_t limit)
{
    const int fd = ::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    if (::ftruncate(fd, static_cast<off_t>(limit)) != 0 ||
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What was written into a file made by BoundedMemoryFile: its first bytes,
// up to the offset its writers share.
std::string ReadWritten(int fd, size_t limit)
{
    const off_t written = ::lseek(fd, 0, SEEK_CUR);
    if (written <= 0)
        return std::string();
    limit = std::min(limit, static_cast<size_t>(written));
    std::string head(limit, '\0');
    head.resize(TWReadAt(fd, head.data(), limit, 0));
    return head;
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

// A file URI with every byte outside the unreserved set percent-encoded, so
// that the text handed to D-Bus holds no quote, bracket or blank whatever
// the file is called.
wxString FileURI(const wxString& path)
{
    wxFileName name(path);
    name.MakeAbsolute();
    return "file://" + TWPercentEncode(name.GetFullPath(), "/");
}

// Desktop work that waits for a tool runs on a detached toolkit thread of
// its own (the toolkit's log expects its threads), so a window never waits.
class DesktopThread : public TWWorkerThread
{
public:
    explicit DesktopThread(std::function<void()> work) : work(std::move(work)) {}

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

// Whether a desktop tool's wait status says that no program was there to
// take the request: xdg-utils end with 3 where a tool they need is missing
// and with 4 where the action failed (no handler for the address, file or
// mail); 126 and 127 are a tool that cannot run or is not there.
bool NoProgramWasThere(int status)
{
    if (status == -1)
        return true;
    if (!WIFEXITED(status))
        return false;
    const int code = WEXITSTATUS(status);
    return code == 3 || code == 4 || code == 126 || code == 127;
}

// What a desktop tool that refused a request said, as a message may show
// it: its standard error line by line, masked and without controls; its
// status when it said nothing.
wxString ToolAnswer(ShellCommand& command, int status)
{
    wxString answer;
    wxStringTokenizer lines(DecodeOutput(command.GetErrorMessage()), "\n");
    while (lines.HasMoreTokens()) {
        wxString line = ShellCommand::MaskSecrets(TWShowableText(lines.GetNextToken())).Trim();
        if (!line.empty())
            answer << (answer.empty() ? "" : "\n") << line;
    }
    if (!answer.empty())
        return answer;
    if (WIFSIGNALED(status))
        return wxString::Format("(ended by signal %d)", WTERMSIG(status));
    return wxString::Format("(status %d)", WIFEXITED(status) ? WEXITSTATUS(status) : status);
}

// Hands a request to a desktop tool and watches it until it ends: a tool
// that ended with a failure took nothing.  The failure, or nothing when the
// tool took the request (or still ran when the program began to end).
std::optional<ShellCommand::HandOffFailed> HandOffWatched(ShellCommand& command, const char* tool,
                                                          const ShellArguments& args,
                                                          ShellCommand::HandOffFailed failed)
{
    const int status = command.StartAndWatch(ShellCommand::FindTool(tool), args);
    if (status == 0)
        return std::nullopt;
    if (NoProgramWasThere(status)) {
        wxLogMessage("No program took the hand-off to %s: %s", tool, failed.target);
    } else {
        failed.toolAnswer = ToolAnswer(command, status);
        wxLogMessage("%s refused the hand-off of %s: %s", tool, failed.target, failed.toolAnswer);
    }
    return failed;
}

// A hand-off of what to target (and, for a mail, the attachment), for
// HandOffWatched to fill in when it fails.  An address is kept as it may be
// logged and shown: without its password.
ShellCommand::HandOffFailed Request(ShellCommand::HandOff what, const wxString& target,
                                    const wxString& attachment = wxString())
{
    const wxString shown = what == ShellCommand::HandOff::OpenAddress ? TWMaskedAddress(target) : target;
    return {what, shown, attachment, wxString()};
}

// Tells the user of a failed hand-off, unless the program is ending.
void ReportUnlessClosing(const ShellCommand::HandOffFailed& failed)
{
    if (!TWAllWorkStopped())
        TWReportHandOffFailure(failed);
}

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
            const bool isFolder = wxFileName::DirExists(full);
            wxString folder = isFolder ? full : wxFileName(full).GetPath();
            if (auto failed = HandOffWatched(
                    *command, "xdg-open", {FileURI(folder)},
                    Request(isFolder ? ShellCommand::HandOff::ShowFolder
                                     : ShellCommand::HandOff::ShowFile,
                            full)))
                ReportUnlessClosing(*failed);
        }
    });
}

void LinuxShellCommand::OpenURL(const wxString& url)
{
    // An address that begins with a dash would be read as an option.
    if (url.empty() || url.StartsWith("-")) {
        wxLogMessage("Not opening the address %s", TWMaskedAddress(url));
        return;
    }
    // The tool is handed the address whole.  Its password is masked by the
    // address's form in the logged command line and in whatever the tool
    // says about it, not registered as a secret: a short one would be
    // masked in every later line of the log.
    // Watched for a failure on a thread of its own: the caller (a window)
    // does not wait.
    DesktopThread::Start([url] {
        std::unique_ptr<ShellCommand> command(ShellCommand::CreateCommand());
        if (auto failed =
                HandOffWatched(*command, "xdg-open", {url}, Request(ShellCommand::HandOff::OpenAddress, url)))
            ReportUnlessClosing(*failed);
    });
}

void LinuxShellCommand::OpenApplication(const wxString& nameOrPath)
{
    if (nameOrPath.empty())
        return;
    std::unique_ptr<ShellCommand> command(ShellCommand::CreateCommand());
    command->Run(ShellCommand::FindTool(nameOrPath), {}, false);
}

// Set while a mail is being handed off and once a mail program took one.
std::atomic<bool> isSend{false};

class SendMailThread : public TWWorkerThread
{
public:
    SendMailThread(const wxString& to, const wxString& subject, const wxFileName& attachment)
        : to(to), subject(subject), attachment(attachment)
    {
    }

protected:
    ExitCode Entry() override
    {
        // xdg-email refuses an empty subject ("text argument missing").
        ShellArguments args;
        if (!subject.empty())
            args.insert(args.end(), {"--subject", subject});
        const bool attached = attachment.FileExists();
        if (attached)
            args.insert(args.end(), {"--attach", attachment.GetFullPath()});
        args.push_back(to);
        // Handed off, not waited for by the caller: xdg-email may run the
        // mail program itself, and the draft in it is the user's, to
        // outlive the program.  Only the hand-off's failure is waited for.
        std::unique_ptr<ShellCommand> command(ShellCommand::CreateCommand());
        if (auto failed =
                HandOffWatched(*command, "xdg-email", args,
                               Request(ShellCommand::HandOff::SendMail, to,
                                       attached ? attachment.GetFullPath() : wxString()))) {
            // No mail program has the message: the next request may try.
            isSend = false;
            ReportUnlessClosing(*failed);
        }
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
    // A recipient that begins with a dash would be read as an option.
    if (to.empty() || to.StartsWith("-")) {
        wxLogMessage("Not sending mail to %s", to);
        return;
    }
    if (isSend.exchange(true))
        return;
    auto* thread = new SendMailThread(to, subject, attachment);
    if (thread->Run() != wxTHREAD_NO_ERROR) {
        wxLogMessage("Can not start the mail hand-off");
        delete thread;
        isSend = false;
    }
}

} // namespace

void (*g_toolMomentHook)(ToolMoment moment) = nullptr;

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
    if (signal <= 0 || signal >= NSIG)
        return;
    ClosingReadFd(); // the handler may write it from now on
    struct sigaction previous;
    if (::sigaction(signal, nullptr, &previous) != 0)
        return;
    if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction == EndToolsFromSignal)
        return;
    g_previousHandlers[signal] = previous;
    struct sigaction ours;
    std::memset(&ours, 0, sizeof ours);
    ours.sa_sigaction = EndToolsFromSignal;
    ours.sa_mask = previous.sa_mask;
    ours.sa_flags = SA_SIGINFO | (previous.sa_flags & SA_RESTART);
    ::sigaction(signal, &ours, nullptr);
}
