// Collects the log records a test provokes (from any thread) so that the
// test can look for a line or make sure a text appears in none.
#pragma once

#include <wx/log.h>

#include <mutex>
#include <string>
#include <vector>

namespace tw::test {

class LogCapture
{
public:
    // Installs itself as the active log target; the former one comes back
    // when the capture ends.
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every record so far, as UTF-8, records of worker threads included.
    std::vector<std::string> Lines();
    bool Contains(const std::string& text);     // some record holds text
    bool HasLine(const std::string& line);      // some record is exactly line
    std::string All();                          // every record, one a line
    std::vector<std::string> Errors();          // the records at error level
    void Clear();

private:
    class Target;
    Target* target;
    wxLog* previous;
    wxLogLevel previousLevel;
};

} // namespace tw::test
