// The platform's implementation of ShellCommand, for ShellCommand.cpp.
#pragma once

#include "ShellCommand.h"

#include <string>

ShellCommand* NewPlatformShellCommand(ShellCommandEventHandler* handler);

// How an argument is shown in a logged command line: as it is when it holds
// only characters a shell reads plainly, otherwise in single quotes, with
// control characters written out ($'...\n...') so that one record stays one
// line.  Only for showing: nothing runs through a shell.
wxString QuoteArgumentForLog(const wxString& argument);

// Masks the registered secrets in a stream of bytes that arrives in pieces
// (a tool's output), so that a secret split between two pieces is masked as
// one: what may still be the beginning of a secret is held back until the
// bytes after it have come, or the stream has ended.  Of the stream only
// the bytes up to limit are given out, but a secret that begins before the
// limit is masked whole.
class SecretMaskingStream
{
public:
    explicit SecretMaskingStream(size_t limit) : limit(limit) {}

    // Adds bytes and returns what of the stream is settled: masked, and up
    // to the limit.
    std::string Add(const char* data, size_t size);
    // The rest, once the stream has ended.
    std::string End();
    // How many bytes of the stream the given-out text stands for.
    size_t Covered() const { return covered < limit ? covered : limit; }

private:
    std::string Settle(bool atEnd);

    size_t limit;
    std::string held;   // bytes not yet settled, starting at offset covered
    size_t covered = 0; // bytes of the stream settled so far
};

// Hands a failed desktop hand-off to the report SetHandOffFailure installed
// (none: nothing more than the log line the platform writes).
void TWReportHandOffFailure(const ShellCommand::HandOffFailed& failed);

// The moments of a tool's start and end at which a test may hold the run to
// meet it there with an end; nullptr, the rule, holds nothing.
enum class ToolMoment {
    Forked, // on the Run's thread: the child is made, not yet listed
    Asked,  // on the ender's thread: the tool is signalled, its Run not yet woken
    Waited, // on the Run's thread: the tool's exit is seen, it is still listed
};
extern void (*g_toolMomentHook)(ToolMoment moment);
