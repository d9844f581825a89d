#include "TWLog.h"

#include <wx/convauto.h>
#include <wx/file.h>
#include <wx/filename.h>

#include <cstdio>
#include <string>

#include "ShellCommand.h"
#include "TWConfig.h"
#include "TWFileUtil.h"

TWLog::TWLog() : TWLog(GetLogFile(), [] { return wxDateTime::Now(); })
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
    Rewrite();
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

    text = std::make_unique<wxTextFile>(path);
    if (!wxFileExists(path)) {
        wxSaveFileAtomically(path, std::string());
        return;
    }
    bool tooLarge = false;
    {
        wxFile probe;
        if (probe.Open(path, wxFile::read))
            tooLarge = probe.Length() >= kResetSize;
    }
    // A file that cannot be read is left as it is until the first rewrite,
    // which replaces it with the lines of this run.
    if (!text->Open(wxConvAuto()))
        return;
    if (tooLarge) {
        text->Clear();
        dirty = true;
        Rewrite();
    }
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
    line << " - " << (level == wxLOG_Error ? "TWError " : "") << masked;
    text->AddLine(line, wxTextFileType_Unix);
    dirty = true;
    return line;
}

void TWLog::Record(unsigned long level, const wxString& message)
{
    const wxString line = AddMaskedLine(level, ShellCommand::MaskSecrets(message));
    if (toStderr) {
        // The copy is the file's line itself: its date is already made.
        const wxScopedCharBuffer bytes = line.utf8_str();
        std::fwrite(bytes.data(), 1, bytes.length(), stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
}

bool TWLog::Rewrite()
{
    if (!dirty || writing)
        return true;
    // A failed write logs an error, which comes back here as a new line:
    // that line waits for the next rewrite instead of recursing.
    writing = true;
    std::string bytes;
    for (size_t i = 0; i < text->GetLineCount(); ++i) {
        const wxScopedCharBuffer line = text->GetLine(i).utf8_str();
        bytes.append(line.data(), line.length());
        bytes += wxString(wxTextFile::GetEOL(text->GetLineType(i))).ToStdString();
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
