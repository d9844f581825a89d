#include "ShellToolRegistry_linux.h"

#include <wx/log.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "TWStop.h"

void (*g_toolMomentHook)(ToolMoment moment) = nullptr;

namespace tw::shell {

namespace {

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

std::atomic<int> g_closingWriteFd{-1};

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

} // namespace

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

void AnnounceClosing()
{
    const int fd = g_closingWriteFd.load();
    if (fd >= 0) {
        ssize_t ignored = ::write(fd, "x", 1);
        (void)ignored;
    }
}

ToolRegistry& ToolRegistry::Get()
{
    static ToolRegistry registry;
    return registry;
}

void ToolRegistry::Add(const RunningTool& tool)
{
    std::lock_guard<std::mutex> lock(mutex);
    tools.push_back(tool);
}

void ToolRegistry::Name(std::uint64_t serial, pid_t group, int pidFd)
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

bool ToolRegistry::Remove(std::uint64_t serial, pid_t group)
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

void ToolRegistry::End(const std::function<bool(const RunningTool&)>& chosen)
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

void EndToolsOnSignal(int signal)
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

} // namespace tw::shell
