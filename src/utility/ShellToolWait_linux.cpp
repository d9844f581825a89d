#include "ShellToolWait_linux.h"

#include <wx/log.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "ShellToolRegistry_linux.h"
#include "TWStop.h"

namespace tw::shell {

namespace {

using Clock = std::chrono::steady_clock;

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

} // namespace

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

int WaitFor(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

} // namespace tw::shell
