// The program's log target: every log record, of the program and of the
// toolkit, becomes one dated line of <document folder>/Log/Tomewright.log and
// is also written to standard error.  Registered secrets are masked in every
// line.  The file is rewritten from memory every 5 seconds and at exit.
#pragma once

#include <wx/datetime.h>
#include <wx/event.h>
#include <wx/log.h>
#include <wx/textbuf.h>
#include <wx/memtext.h>
#include <wx/timer.h>

#include <functional>
#include <memory>

class TWLog : public wxLog, public wxEvtHandler
{
public:
    // The clock that dates each line; tests replace it.
    using Clock = std::function<wxDateTime()>;

    // Opens (or creates) the log file; a file of 10 MiB or more is emptied.
    TWLog();
    // The same on another file and clock (tests).  With stderrToo false the
    // records are not copied to standard error.
    TWLog(const wxString& file, Clock clock, bool stderrToo = true);
    ~TWLog() override;

    // The full path of the log file of the program.
    static wxString GetLogFile();

    // One line for a record, in memory only; secrets are masked.
    void SaveLog(unsigned long level, const wxString& message);

    // Writes the lines held in memory to the file (atomically) when they
    // changed since the last write.  Returns false when the write failed; the
    // next rewrite tries again with the whole text.  A log whose name leads
    // at start to anything but a regular file (a link to /dev/null) is not
    // written at all: standard error says so once.
    bool Rewrite();

    // The lines held in memory (tests, the failure dialog).
    size_t GetLineCount() const;
    wxString GetLine(size_t index) const;

    // The line for one record, as the file holds it: "YYYY-MM-DD HH:MM:SS - "
    // then "TWError " for an error record, then the message.
    static wxString FormatLine(const wxDateTime& when, unsigned long level,
                               const wxString& message);

    // The size at which the file is emptied at start.
    static constexpr wxFileOffset kResetSize = 10 * 1024 * 1024;
    static constexpr int kRewriteMilliseconds = 5000;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& message,
                     const wxLogRecordInfo& info) override;
    void DoLogTextAtLevel(wxLogLevel level, const wxString& message) override;
    void DoLogText(const wxString& message) override;

public:
    // Every event that reaches the log's handler (the timer's ticks)
    // rewrites the file.
    bool ProcessEvent(wxEvent& event) override;

private:
    void Open();
    // Masks the record once, keeps its line and copies it to standard error.
    void Record(unsigned long level, const wxString& message);
    // Keeps the line of an already masked message and returns it.
    wxString AddMaskedLine(unsigned long level, const wxString& masked);
    // The date part of a line, made once per second.
    wxString Stamp(const wxDateTime& when);

    wxString path;
    Clock clock;
    bool toStderr = true;
    time_t stampSecond = -1;
    wxString stamp;
    // The file's lines as read at start and added since.
    std::unique_ptr<wxMemoryText> text;
    wxTimer timer;
    bool dirty = false;
    bool writing = false;
    // The name leads to something no save may replace (a link to /dev/null
    // that silences the log, a FIFO, a link that leads nowhere): the lines
    // are kept in memory only.
    bool unwritten = false;
};
