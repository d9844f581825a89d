/*
 * Sends wxWidgets logging to an in-memory target while a capture lives, then restores the previous
 * target and level. The target stores the UTF-8 text of every record, and error-level records also
 * in a second list. A mutex guards both lists, which are written as records are logged. Every
 * reader flushes the active log first and then copies a list under the lock.
 */
#include "LogCapture.h"

namespace tw::test {

class LogCapture::Target : public wxLog
{
public:
    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<std::string> errors;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& text, const wxLogRecordInfo&) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        wxScopedCharBuffer utf8 = text.utf8_str();
        lines.emplace_back(utf8.data(), utf8.length());
        // Lower levels are more severe, so both fatal errors and errors land in errors.
        if (level <= wxLOG_Error)
            errors.push_back(lines.back());
    }
};

LogCapture::LogCapture() : target(new Target)
{
    // Flushing before the swap sends records that were already pending to the previous target
    // instead of this capture.
    wxLog::FlushActive();
    previous = wxLog::SetActiveTarget(target);
    previousLevel = wxLog::GetLogLevel();
    // wxLOG_Max lets records of every level reach the target.
    wxLog::SetLogLevel(wxLOG_Max);
}

LogCapture::~LogCapture()
{
    wxLog::FlushActive();
    wxLog::SetActiveTarget(previous);
    wxLog::SetLogLevel(previousLevel);
    // The target is deleted only after wx has been pointed back at the previous target.
    delete target;
}

std::vector<std::string> LogCapture::Lines()
{
    // Records of other threads wait in the toolkit's buffer until the main
    // thread flushes it.
    wxLog::FlushActive();
    std::lock_guard<std::mutex> lock(target->mutex);
    return target->lines;
}

bool LogCapture::Contains(const std::string& text)
{
    // Contains matches any substring, while HasLine requires a whole record to match exactly.
    for (const std::string& line : Lines())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

bool LogCapture::HasLine(const std::string& line)
{
    for (const std::string& record : Lines())
        if (record == line)
            return true;
    return false;
}

std::string LogCapture::All()
{
    std::string all;
    for (const std::string& line : Lines())
        all += line + "\n";
    return all;
}

std::vector<std::string> LogCapture::Errors()
{
    wxLog::FlushActive();
    std::lock_guard<std::mutex> lock(target->mutex);
    return target->errors;
}

void LogCapture::Clear()
{
    wxLog::FlushActive();
    std::lock_guard<std::mutex> lock(target->mutex);
    target->lines.clear();
    target->errors.clear();
}

} // namespace tw::test
