// What the reader fuzz targets share: the toolkit set up without a window,
// its log records formatted and dropped (a format that does not fit its
// arguments still asserts), and every assertion a crash.
#pragma once

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdlib>

namespace tw::fuzz {

class DropLog : public wxLog
{
protected:
    void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo& info) override
    {
        (void)level;
        (void)message;
        (void)info;
    }
};

inline void AbortOnAssert(const wxString&, int, const wxString&, const wxString&, const wxString&)
{
    std::abort();
}

inline void SetUp()
{
    static wxInitializer initializer;
    if (!initializer.IsOk())
        std::abort();
    wxSetAssertHandler(AbortOnAssert);
    delete wxLog::SetActiveTarget(new DropLog);
}

} // namespace tw::fuzz
