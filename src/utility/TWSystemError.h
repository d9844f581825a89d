// The system's reason for a failure, in the log: every failed write of the
// program's own is logged with it, and a worker's log keeps the last one for
// the box that tells of the failure.
#pragma once

#include <wx/log.h>
#include <wx/string.h>

// Logs text as an error with the system's reason for error (an errno value)
// after it: "Cannot save X: No space left on device".  Every failed write
// of the program's own (a temporary file, the writing, the sync, the
// rename, a copy, a folder) is logged through here.  The record carries
// error under kLogKeyWriteError, as the toolkit's own failed file
// operations carry theirs under wxLOG_KEY_SYS_ERROR_CODE: by either the
// export thread knows the reason a failing step gives.  An error of 0 logs
// text alone, without the key.  ECANCELED at a stop (TWStopRequested) logs
// nothing: the step was stopped, not failed, and its job says so once.
void TWLogSystemError(int error, const wxString& text);
constexpr const char* kLogKeyWriteError = "tw.write_error";

// A worker thread's own log target while it lives (made and destroyed on
// that thread).  It keeps the last record that carries a system error (the
// toolkit's failed file operations log one, "... (error 28: No space left
// on device)", and so does TWLogSystemError), which a failure dialog shows
// under its own text, and hands every record on the way records of other
// worker threads go: queued for the main thread's log.
class TWSystemReasonLog : public wxLog
{
public:
    TWSystemReasonLog();
    ~TWSystemReasonLog() override;

    const wxString& Last() const { return last; }
    // The first record of message level or worse since the start or the
    // last Forget(): what a step that logs nothing but its refusals said.
    const wxString& First() const { return first; }
    void Forget()
    {
        last.clear();
        first.clear();
    }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo& info) override;

private:
    wxString last;
    wxString first;
};
