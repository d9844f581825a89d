#include "TWLog.h"

#include <wx/convauto.h>
#include <wx/filename.h>
#include <wx/log.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include "ShellCommand.h"
#include "TWAtomicSave.h"
#include "TWConfig.h"
#include "TWInputFile.h"
#include "TWPath.h"

namespace {

// Adds the lines of all with the ends each had (LF, CR LF or CR; the last
// one may have none), as a text file is read.
void AddLines(wxTextBuffer& lines, const wxString& all)
{
    const std::wstring wide = all.ToStdWstring();
    size_t start = 0;
    for (size_t i = 0; i < wide.size(); ++i) {
        if (wide[i] != L'\n' && wide[i] != L'\r')
            continue;
        wxTextFileType type = wxTextFileType_Unix;
        const size_t end = i;
        if (wide[i] == L'\r') {
            type = wxTextFileType_Mac;
            if (i + 1 < wide.size() && wide[i + 1] == L'\n') {
                type = wxTextFileType_Dos;
                ++i;
            }
        }
        lines.AddLine(wide.substr(start, end - start), type);
        start = i + 1;
    }
    if (start < wide.size())
        lines.AddLine(wide.substr(start), wxTextFileType_None);
}

// The line in UTF-8 with its newline.  Log lines are nearly always ASCII,
// which is copied as it stands instead of through the toolkit's converter.
std::string ToUtf8Line(const wxString& line)
{
    const wchar_t* wide = line.wc_str();
    const size_t length = line.length();
    std::string bytes(length + 1, '\n');
    for (size_t i = 0; i < length; ++i) {
        if (static_cast<unsigned long>(wide[i]) >= 0x80) {
            bytes = line.utf8_string();
            bytes += '\n';
            return bytes;
        }
        bytes[i] = static_cast<char>(wide[i]);
    }
    return bytes;
}
} // namespace

// The lines are dated to the second: the clock reads just that, which costs
// far less than the toolkit's Now() at every line of a long burst.
TWLog::TWLog() : TWLog(GetLogFile(), [] { return wxDateTime(std::time(nullptr)); })
{
}

TWLog::TWLog(const wxString& file, Clock clock, bool stderrToo)
    : path(file), clock(std::move(clock)), toStderr(stderrToo), timer(this)
{
    Open();
    timer.Start(kRewriteMilliseconds, wxTIMER_CONTINUOUS);
}

TWLog::~TWLog()
{
    timer.Stop();
    // The program is ending and this target may no longer be the active one:
    // a failed last write is reported on standard error, never handed to a
    // target the toolkit would make on demand, which shows a box that
    // nobody is left to answer.
    wxLogStderr last;
    wxLog* before = wxLog::SetActiveTarget(&last);
    Rewrite();
    wxLog::SetActiveTarget(before == this ? nullptr : before);
}

wxString TWLog::GetLogFile()
{
    return TWConfig::GetLogPath() + "/Tomewright.log";
}

void TWLog::Open()
{
    // This target is not active yet: what the toolkit would log here goes
    // nowhere useful, and a log that cannot be read is handled below.
    wxLogNull quiet;
    wxFileName::Mkdir(wxFileName(path).GetPath(), 0777, wxPATH_MKDIR_FULL);

    text = std::make_unique<wxMemoryText>(path);
    text->Create();
    if (TWIsAbsent(path)) {
        wxSaveFileAtomically(path, std::string());
        return;
    }
    // A user silences the log with a link to /dev/null: a save would put a
    // file in place of the device.  Nothing is written there, nor to a FIFO
    // or through a link that leads nowhere.
    wxString why;
    if (!TWCanReplace(path, &why)) {
        unwritten = true;
        const std::string line = ("The log " + path + " is not written: " + why + "\n").utf8_string();
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        return;
    }
    // One read of the file opened, at most below the size at which the log
    // starts afresh.
    TWInputFile file(path, TWLinks::Follow);
    std::string bytes;
    if (!file.ReadAll(bytes, static_cast<size_t>(kResetSize) - 1)) {
        // Emptied unread: such a file may hold more than memory can.  Should
        // that fail, or the file be unreadable, the first rewrite replaces
        // it with the lines of this run.
        if (file.Error() == EFBIG) {
            wxSaveFileAtomically(path, std::string());
            dirty = true;
        }
        return;
    }
    AddLines(*text, wxString(bytes.data(), wxConvAuto(), bytes.size()));
}

wxString TWLog::FormatLine(const wxDateTime& when, unsigned long level, const wxString& message)
{
    return when.Format("%Y-%m-%d %H:%M:%S") + " - " + (level == wxLOG_Error ? "TWError " : "") +
           message;
}

wxString TWLog::Stamp(const wxDateTime& when)
{
    // Formatting a date is most of a line's cost, and a burst of lines shares
    // its second: the text is made again only when the second changes.
    const time_t second = when.GetTicks();
    if (stampSecond != second || stamp.empty()) {
        stamp = when.Format("%Y-%m-%d %H:%M:%S");
        stampSecond = second;
    }
    return stamp;
}

void TWLog::SaveLog(unsigned long level, const wxString& message)
{
    AddMaskedLine(level, ShellCommand::MaskSecrets(message));
}

wxString TWLog::AddMaskedLine(unsigned long level, const wxString& masked)
{
    wxString line = Stamp(clock());
    line << wxS(" - ") << (level == wxLOG_Error ? wxS("TWError ") : wxS("")) << masked;
    text->AddLine(line, wxTextFileType_Unix);
    dirty = true;
    return line;
}

void TWLog::Record(unsigned long level, const wxString& message)
{
    const wxString line = AddMaskedLine(level, ShellCommand::MaskSecrets(message));
    if (toStderr) {
        // The copy is the file's line itself: its date is already made.  It
        // goes out in one write, so that lines from two processes sharing the
        // stream never interleave and a burst of lines costs one call each.
        std::string bytes = ToUtf8Line(line);
        std::fwrite(bytes.data(), 1, bytes.size(), stderr);
        std::fflush(stderr);
    }
}

bool TWLog::Rewrite()
{
    if (unwritten)
        dirty = false;
    if (!dirty || writing)
        return true;
    // A failed write logs an error, which comes back here as a new line:
    // that line waits for the next rewrite instead of recursing.
    writing = true;
    std::string bytes;
    for (size_t i = 0; i < text->GetLineCount(); ++i) {
        const wxScopedCharBuffer line = text->GetLine(i).utf8_str();
        bytes.append(line.data(), line.length());
        bytes += wxString(wxTextBuffer::GetEOL(text->GetLineType(i))).ToStdString();
    }
    dirty = false;
    const bool saved = wxSaveFileAtomically(path, bytes);
    if (!saved)
        dirty = true;
    writing = false;
    return saved;
}

size_t TWLog::GetLineCount() const
{
    return text->GetLineCount();
}

wxString TWLog::GetLine(size_t index) const
{
    return text->GetLine(index);
}

void TWLog::DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo&)
{
    Record(level, message);
}

void TWLog::DoLogTextAtLevel(wxLogLevel level, const wxString& message)
{
    Record(level, message);
}

void TWLog::DoLogText(const wxString& message)
{
    Record(wxLOG_Message, message);
}

bool TWLog::ProcessEvent(wxEvent& event)
{
    Rewrite();
    return true;
}
