#include "ShellToolOutput.h"

#include <wx/log.h>
#include <wx/strconv.h>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace tw::shell {

namespace {

// The character that begins at bytes[at], as the escape rule reads it, and
// its length: a byte below 0x80 as itself, a C1 control from its UTF-8 form
// (C2 80 to C2 9F), any other UTF-8 form as one character that is no
// control, and a byte that begins none (the record is then shown with
// escapes, DecodeOutput) as one such character.  0 when the end of bytes
// cuts the character: more may follow.
size_t CharacterAt(const std::string& bytes, size_t at, wxUint32& code)
{
    const unsigned char lead = static_cast<unsigned char>(bytes[at]);
    code = lead;
    if (lead < 0x80)
        return 1;
    code = 0xfffd;
    size_t length = 1;
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef)
        length = 3;
    else if (lead >= 0xf0 && lead <= 0xf4)
        length = 4;
    size_t got = 1;
    while (got < length && at + got < bytes.size() &&
           (static_cast<unsigned char>(bytes[at + got]) & 0xc0) == 0x80)
        ++got;
    if (got < length && at + got == bytes.size())
        return 0;
    if (got == 2 && lead == 0xc2 && static_cast<unsigned char>(bytes[at + 1]) <= 0x9f)
        code = static_cast<unsigned char>(bytes[at + 1]);
    return got;
}

} // namespace

wxString DecodeOutput(const std::string& bytes)
{
    wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
    if (text.empty() && !bytes.empty())
        text = wxString(bytes.data(), wxMBConvUTF8(wxMBConvUTF8::MAP_INVALID_UTF8_TO_OCTAL),
                        bytes.size());
    return text;
}

size_t RecordCutter::Next(const std::string& pending, bool atEnd)
{
    while (scanned < pending.size()) {
        wxUint32 code = 0;
        const size_t width = CharacterAt(pending, scanned, code);
        if (width == 0)
            break;
        if (sequence) {
            if (sequence->Takes(code)) {
                scanned += width;
                if (sequenceStart > 0 && scanned > kMaxLoggedChunk)
                    return Cut(sequenceStart);
                if (sequence->Ended())
                    sequence.reset();
                continue;
            }
            // It ended before this character, which is read anew.
            sequence.reset();
        }
        if (code == '\n')
            return Cut(scanned + 1);
        // A long line is cut after its last blank, where there is one:
        // an address is masked by its form (TWMaskedAddresses), which a
        // cut inside it would hide.
        if (scanned + width > kMaxLoggedChunk)
            return Cut(afterBlank > 0 ? afterBlank : scanned);
        if (code == ' ' || code == '\t')
            afterBlank = scanned + 1;
        if (TWEscapeSequence::Begins(code)) {
            sequence.emplace(code);
            sequenceStart = scanned;
            if (sequence->Ended())
                sequence.reset();
        }
        scanned += width;
    }
    return atEnd ? Cut(pending.size()) : 0;
}

size_t RecordCutter::Cut(size_t length)
{
    scanned = 0;
    afterBlank = 0;
    sequence.reset();
    return length;
}

void OutputLogger::Add(const char* data, size_t size)
{
    pending += masking.Add(data, size);
    Flush(false);
}

void OutputLogger::End()
{
    pending += masking.End();
    Flush(true);
}

void OutputLogger::Flush(bool atEnd)
{
    for (size_t length; (length = cutter.Next(pending, atEnd)) > 0;) {
        std::string chunk = pending.substr(0, length);
        pending.erase(0, length);
        // The log target ends every record with a line end of its own:
        // the tool's would leave an empty line after each record.
        if (!chunk.empty() && chunk.back() == '\n')
            chunk.pop_back();
        if (!chunk.empty() && chunk.back() == '\r')
            chunk.pop_back();
        // Masked once more: a control inside a secret, now gone, must
        // not leave the secret whole.
        wxString text = ShellCommand::MaskSecrets(TWShowableText(DecodeOutput(chunk)));
        if (!text.empty())
            wxLogMessage("%s%s", prefix, text);
    }
}

void ToolStream::Read(std::vector<char>& buffer)
{
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (got <= 0) {
        Close();
        return;
    }
    const size_t size = static_cast<size_t>(got);
    total += size;
    kept.append(buffer.data(), std::min(size, kMaxKeptOutput - kept.size()));
    log.Add(buffer.data(), size);
}

void ToolStream::Close()
{
    if (fd < 0)
        return;
    log.End();
    ::close(fd);
    fd = -1;
}

void ToolStream::LogWhatWasLeftOut() const
{
    if (total > kept.size() || total > log.Logged())
        wxLogMessage("Tool output cut, %s: %llu bytes, of which the first %llu are kept and "
                     "the first %llu logged",
                     name, total, static_cast<unsigned long long>(kept.size()),
                     static_cast<unsigned long long>(log.Logged()));
}

} // namespace tw::shell
