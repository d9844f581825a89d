// The tools the program waits for, listed where an end asked for from any
// thread, or from a signal handler, can reach them.
#pragma once

#include "ShellCommandPlatform.h"

#include <wx/thread.h>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace tw::shell {

// How long a tool asked to end may take before its group is killed, and how
// long its output is still read once the tool itself has exited: what it
// left running may hold the pipe open for ever.
constexpr std::chrono::milliseconds kEndGrace(2000);
constexpr std::chrono::milliseconds kDrainAfterExit(2000);

// Sends signal to the tool through its pidfd, which names that very
// process whatever became of its number, and to the rest of its group.
// Only while the tool is unreaped: its exit status, not yet collected,
// keeps the group's number from going to another group.  Async-signal-safe.
void SignalTool(pid_t pid, int pidFd, int signal);

// Holds the run where a test asked to meet it (g_toolMomentHook).
void MeetMoment(ToolMoment moment);

// A pipe that becomes readable, for good, once the program ends: every Run
// that waits for a tool watches it.
int ClosingReadFd();
// Makes the closing pipe readable.  Async-signal-safe.
void AnnounceClosing();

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
    static ToolRegistry& Get();

    void Add(const RunningTool& tool);
    // The process of a tool added before it was made.
    void Name(std::uint64_t serial, pid_t group, int pidFd);
    // After it no one signals the tool: it may be reaped.  Whether End
    // asked the tool to end.
    bool Remove(std::uint64_t serial, pid_t group);
    // Asks the chosen tools to end and wakes their Runs, which kill what
    // has not ended after the grace; returns when those Runs have let their
    // tools go, or after a bound in which they should have.  A tool is
    // signalled only while it is listed, and so unreaped.
    void End(const std::function<bool(const RunningTool&)>& chosen);

    std::uint64_t NextSerial() { return ++serials; }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<RunningTool> tools;
    std::atomic<std::uint64_t> serials{0};
};

// Installs the handler that ends every listed tool when signal comes, in
// front of the handler the program had for it.
void EndToolsOnSignal(int signal);

} // namespace tw::shell
