// Text that comes from outside the program (a tool's output, a server's
// reply) as a log line or a message may show it.
#pragma once

#include <wx/string.h>

#include <string>

// text without what would change how the rest of a log line or a message
// reads: line breaks (the line and paragraph separators too) and tabs
// become blanks; terminal escape sequences (TWEscapeSequence: ESC or the C1
// introducers, with their parameters and strings, such as "\x1b[31m" or an
// operating-system command up to its terminator) go whole; every other
// hidden character (TWIsHiddenCharacter: the remaining controls, the
// bidirectional overrides such as U+202E, the zero-width characters) goes
// too.  A sequence cut off by the end of the text goes with it.
wxString TWShowableText(const wxString& text);

// Whether bytes are UTF-8 as the standard has it: no overlong form, no
// surrogate, nothing past U+10FFFF.  The toolkit decodes such forms too,
// into characters that go back out as other bytes, and that it refuses
// (with an assertion) to encode again for a log line.
bool TWIsWellFormedUTF8(const std::string& bytes);

// Whether code is a character that shows nothing of its own or changes how
// what stands around it reads: a C0 or C1 control, DEL, a mark, embedding,
// override or isolate of bidirectional text, or a zero-width or other
// format character (U+200B to U+200D, U+2060, the byte-order mark U+FEFF,
// the soft hyphen, the line and paragraph separators, fillers, tags).
bool TWIsHiddenCharacter(wxUint32 code);

// Whether a name from outside the program (a server's listing, the file of
// an address) can be shown and used as it stands: it holds no hidden
// character (TWIsHiddenCharacter).  One that does could pass for another
// name ("abc\u202Elmx.exe" shows as "abcexe.xml") or shows as less than it
// is; such names are left out, logged with TWEscapedBytes.
bool TWIsShowableName(const wxString& name);

// bytes as a log line can show them whatever they are: printable ASCII as
// it stands, every other byte (a backslash too) as \xHH.
wxString TWEscapedBytes(const std::string& bytes);

// Reads one terminal escape sequence a character at a time: the one rule by
// which TWShowableText takes sequences out and the runner keeps its log
// records from ending inside one.
//   ESC [ (or CSI, U+009B): parameters and intermediates (0x20-0x3F), then
//     one final character (0x40-0x7E).
//   ESC ] (OSC, U+009D), and DCS, SOS, PM, APC in either form: a string up
//     to BEL or ST (U+009C, or ESC \, whose ESC ends the string and begins
//     a short sequence of its own); a line break, an ESC or another C1
//     control ends the string before itself.
//   ESC, intermediates (0x20-0x2F), one final character (0x30-0x7E).
//   Another C1 control: alone.
// A character that cannot continue a sequence ends it before itself.
class TWEscapeSequence
{
public:
    // Whether a sequence begins with code: ESC or a C1 control.
    static bool Begins(wxUint32 code);
    // The sequence that begins with code (Begins(code) holds).
    explicit TWEscapeSequence(wxUint32 code);
    // Reads the next character: true when it belongs to the sequence,
    // false when the sequence ended before it (it is then Ended).
    bool Takes(wxUint32 code);
    // Whether the sequence is whole: no character after it belongs to it.
    bool Ended() const { return state == State::Ended; }

private:
    enum class State
    {
        Escape,       // after ESC
        Intermediate, // after ESC and an intermediate
        Control,      // CSI: parameters up to the final character
        String,       // up to the string terminator
        Ended
    };
    static State AfterIntroducer(wxUint32 c1);

    State state;
};
