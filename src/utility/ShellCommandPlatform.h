// The platform's implementation of ShellCommand, for ShellCommand.cpp.
#pragma once

#include "ShellCommand.h"

ShellCommand* NewPlatformShellCommand(ShellCommandEventHandler* handler);

// How an argument is shown in a logged command line: as it is when it holds
// only characters a shell reads plainly, otherwise in single quotes, with
// control characters written out ($'...\n...') so that one record stays one
// line.  Only for showing: nothing runs through a shell.
wxString QuoteArgumentForLog(const wxString& argument);

// Hands a failed desktop hand-off to the report SetHandOffFailure installed
// (none: nothing more than the log line the platform writes).
void TWReportHandOffFailure(ShellCommand::HandOff what, const wxString& target,
                            const wxString& attachment = wxString());
