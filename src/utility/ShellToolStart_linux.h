// The start of a tool: its environment, the search for its executable, the
// descriptors it gets, and the fork and exec.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "ShellCommand.h"

namespace tw::shell {

// Sets O_CLOEXEC on both ends so that no other child of the program holds
// a pipe open (which would keep our read from ever seeing its end).
bool MakePipe(int fds[2]);

// The program's environment with additions set over it.
std::vector<std::string> BuildEnvironment(const ShellEnvironment& additions);

// The texts as the null-ended list exec takes; they must outlive it.
std::vector<char*> PointersTo(std::vector<std::string>& texts);

// Where the tool may be: its path as given when it names a folder, else
// each folder of the program's PATH in turn (as a shell looks it up).
std::vector<std::string> ExecutableCandidates(const std::string& tool);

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

// What the child needs to close the program's descriptors without
// close_range, read before the fork.
void PlanDescriptorFallback(StartPlan& plan);

// Starts the tool; 0 and its process id, or the error that kept it from
// running (ENOENT for a tool that is not there).  listed, when given, is
// called with the process id once the child is in its own group and
// before it runs the tool; unlisted before a child that ran no tool is
// reaped.
int StartTool(const StartPlan& plan, pid_t& pid, const std::function<void(pid_t)>& listed = {},
              const std::function<void(pid_t)>& unlisted = {});

// A file in memory for a tool's standard error that never holds more than
// limit bytes: it is made that long and sealed, so a write past its end
// fails (EPERM) instead of growing it.  The tool is gone long before what
// it started (the mail program, which keeps the file for its whole life).
// -1 when no such file can be made.
int BoundedMemoryFile(const char* name, size_t limit);

// What was written into a file made by BoundedMemoryFile: its first bytes,
// up to the offset its writers share.
std::string ReadWritten(int fd, size_t limit);

} // namespace tw::shell
