// The wait for a tool: its output read while it runs, its exit seen, an
// end asked for carried out, and what it left running in its group ended.
#pragma once

#include <sys/types.h>

#include "ShellToolOutput.h"

namespace tw::shell {

// Once the tool has exited by itself: what it left running in its group is
// part of its work, which is over, and goes as it would at the end of the
// program, while the tool's unreaped exit still keeps the group's number
// from being reused.  SIGTERM, and SIGKILL for what remains after the grace.
void EndWhatTheToolLeft(pid_t pid, int pidFd, bool holdingOutput);

// Reads the tool's two streams while it runs and waits for the tool's own
// exit, then reads on until both pipes end or for kDrainAfterExit at most;
// what the tool left in its group, holding the pipes open or not, is then
// ended too.  An end asked for through wakeFd or the closing pipe (or
// already due when the wait begins) sends the tool and its group SIGTERM,
// and SIGKILL after kEndGrace.  Leaves the tool unreaped; true when it was
// ended on request.
bool WaitForTool(pid_t pid, int pidFd, int wakeFd, ToolStream& out, ToolStream& err);

// Reaps the tool: its wait status, or -1 when it cannot be had.
int WaitFor(pid_t pid);

} // namespace tw::shell
