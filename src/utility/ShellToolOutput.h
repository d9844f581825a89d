// A tool's output as the program reads and logs it: decoded for the log,
// cut into records of one line each, masked, and bounded in what is kept
// and what is logged.
#pragma once

#include "ShellCommandPlatform.h"
#include "TWShowableText.h"

#include <wx/string.h>

#include <optional>
#include <string>
#include <vector>

namespace tw::shell {

// The longest piece of output logged as one record (a longer line arrives
// as several records).
constexpr size_t kMaxLoggedChunk = 999;
// Of each stream of a tool the head is kept and logged; the rest is read
// and only counted, so that a tool that floods its output neither blocks on
// a full pipe nor fills the memory and the log.
constexpr size_t kMaxKeptOutput = size_t(4) << 20;
constexpr size_t kMaxLoggedOutput = size_t(1) << 20;

// Decodes tool output for the log; bytes that are not UTF-8 are shown as
// escapes instead of making the whole record vanish.
wxString DecodeOutput(const std::string& bytes);

// Cuts a stream into records: each up to and including its first line end,
// at most kMaxLoggedChunk bytes (cut after its last blank, if it has one),
// never inside a UTF-8 character, and never
// inside an escape sequence, read by the rule TWShowableText reads it by
// (TWEscapeSequence), so that no part of one shows in the record after it.
// A sequence that would reach past the record's bound begins the next
// record; one that begins a record is held in it until its end (a string
// ends at a line end at the latest) or the stream's.  The stream is read
// once: the scan goes on where it stopped as more arrives.
class RecordCutter
{
public:
    // The length of the first record of pending, which begins where the
    // last record ended; 0 when it is not complete yet and more may follow.
    size_t Next(const std::string& pending, bool atEnd);

private:
    size_t Cut(size_t length);

    size_t scanned = 0; // bytes of the record read so far
    size_t afterBlank = 0; // where a record cut after its last blank ends
    std::optional<TWEscapeSequence> sequence; // open, begun at sequenceStart
    size_t sequenceStart = 0;
};

// Logs a tool's output stream as records of one line each (a longer line as
// several), its secrets masked over the whole stream, and what would change
// how a log line reads (escape sequences, controls, bidirectional overrides)
// taken out.
class OutputLogger
{
public:
    explicit OutputLogger(const char* prefix) : prefix(prefix), masking(kMaxLoggedOutput) {}

    // Bytes beyond the bound are not logged.
    void Add(const char* data, size_t size);
    void End();
    size_t Logged() const { return masking.Covered(); }

private:
    void Flush(bool atEnd);

    const char* prefix;
    SecretMaskingStream masking;
    std::string pending;
    RecordCutter cutter;
};

// One output stream of a tool the program waits for: the read end of its
// pipe (owned), the head kept, the head logged.
class ToolStream
{
public:
    ToolStream(int fd, const char* name, const char* logPrefix) : fd(fd), name(name), log(logPrefix)
    {
    }
    ~ToolStream() { Close(); }
    ToolStream(const ToolStream&) = delete;
    ToolStream& operator=(const ToolStream&) = delete;

    int Fd() const { return fd; }

    // Reads what the pipe holds; closes it at its end.
    void Read(std::vector<char>& buffer);
    void Close();
    // Says in the log how much of the stream was left out, if any was.
    void LogWhatWasLeftOut() const;

    std::string TakeKept() { return std::move(kept); }

private:
    int fd;
    const char* name;
    std::string kept;
    unsigned long long total = 0;
    OutputLogger log;
};

} // namespace tw::shell
