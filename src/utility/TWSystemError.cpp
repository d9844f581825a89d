#include "TWSystemError.h"

#include <wx/thread.h>

#include <cerrno>
#include <cstring>

#include "TWStop.h"

void TWLogSystemError(int error, const wxString& text)
{
    // A step a stop cut short (a copy ends between its chunks) did not fail:
    // the work was stopped, which the job tells once.
    if (error == ECANCELED && TWStopRequested())
        return;
    if (error == 0) {
        wxLogError("%s", text);
        return;
    }
    wxLogger(wxLOG_Error, __FILE__, __LINE__, __WXFUNCTION__, wxLOG_COMPONENT)
        .MaybeStore(kLogKeyWriteError, static_cast<wxUIntPtr>(error))
        .Log("%s: %s", text, wxSysErrorMsgStr(static_cast<unsigned long>(error)));
}

TWSystemReasonLog::TWSystemReasonLog()
{
    wxLog::SetThreadActiveTarget(this);
}

TWSystemReasonLog::~TWSystemReasonLog()
{
    wxLog::SetThreadActiveTarget(nullptr);
}

void TWSystemReasonLog::DoLogRecord(wxLogLevel level, const wxString& message,
                                    const wxLogRecordInfo& info)
{
    wxUIntPtr code = 0;
    // Either message carries the system's text already.
    if (info.GetNumValue(wxLOG_KEY_SYS_ERROR_CODE, &code) ||
        info.GetNumValue(kLogKeyWriteError, &code))
        last = message;
    if (first.empty() && level <= wxLOG_Message)
        first = message;
    // The message already carries that text: the record handed on leaves
    // out the code, or it would be appended twice.
    wxLogRecordInfo plain(info.filename, info.line, info.func, info.component);
    plain.timestampMS = info.timestampMS;
    plain.threadId = info.threadId;
    wxLog::SetThreadActiveTarget(nullptr);
    wxLog::OnLog(level, message, plain);
    wxLog::SetThreadActiveTarget(this);
}
