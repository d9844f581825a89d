#include "TWShowableText.h"

namespace {

constexpr wxUint32 kEscape = 0x1b;
constexpr wxUint32 kBell = 0x07;

// The marks, embeddings, overrides and isolates of bidirectional text.
bool IsBidiControl(wxUint32 code)
{
    return code == 0x61c || code == 0x200e || code == 0x200f || (code >= 0x202a && code <= 0x202e) ||
           (code >= 0x2066 && code <= 0x2069);
}

bool IsControl(wxUint32 code)
{
    return code < 0x20 || (code >= 0x7f && code <= 0x9f);
}

// What an escape sequence is, once its introducer (ESC and the byte after
// it, or one C1 character) has been read.
enum class Sequence
{
    Control, // CSI: parameters and intermediates up to a final character
    String,  // OSC, DCS, SOS, PM, APC: anything up to the string terminator
    Short,   // ESC, intermediates, one final character
};

// The C1 introducer that ESC followed by c stands for (ESC [ is CSI, ...),
// or 0 when ESC c is a short sequence.
wxUint32 SevenBitIntroducer(wxUint32 c)
{
    return c >= 0x40 && c <= 0x5f ? c + 0x40 : 0;
}

Sequence KindOf(wxUint32 introducer)
{
    switch (introducer) {
    case 0x9b: return Sequence::Control;
    case 0x90: // DCS
    case 0x98: // SOS
    case 0x9d: // OSC
    case 0x9e: // PM
    case 0x9f: // APC
        return Sequence::String;
    default: return Sequence::Short;
    }
}

} // namespace

wxString TWShowableText(const wxString& text)
{
    wxString shown;
    shown.reserve(text.length());
    const wxString::const_iterator end = text.end();
    for (wxString::const_iterator at = text.begin(); at != end;) {
        wxUint32 code = (*at).GetValue();
        ++at;
        if (code == '\n' || code == '\r' || code == '\t') {
            shown += ' ';
            continue;
        }
        if (IsBidiControl(code))
            continue;
        if (!IsControl(code)) {
            shown += wxUniChar(code);
            continue;
        }
        // A control of its own, or the start of a sequence: it goes, and so
        // does the sequence it begins.
        wxUint32 introducer = 0;
        if (code == kEscape) {
            if (at == end)
                continue;
            introducer = SevenBitIntroducer((*at).GetValue());
            if (introducer)
                ++at;
        } else if (code >= 0x80 && code <= 0x9f) {
            introducer = code;
        } else {
            continue; // another C0 control or DEL
        }
        if (code == kEscape && !introducer) {
            // ESC, intermediates, a final character.
            while (at != end && (*at).GetValue() >= 0x20 && (*at).GetValue() <= 0x2f)
                ++at;
            if (at != end && (*at).GetValue() >= 0x30 && (*at).GetValue() <= 0x7e)
                ++at;
            continue;
        }
        switch (KindOf(introducer)) {
        case Sequence::Control:
            while (at != end && (*at).GetValue() >= 0x20 && (*at).GetValue() <= 0x3f)
                ++at;
            if (at != end && (*at).GetValue() >= 0x40 && (*at).GetValue() <= 0x7e)
                ++at;
            break;
        case Sequence::String:
            // Up to BEL, ST (U+009C) or ESC \ ; a line break ends it too, so
            // that a stray introducer cannot swallow the lines after it.
            while (at != end) {
                const wxUint32 c = (*at).GetValue();
                if (c == '\n')
                    break;
                ++at;
                if (c == kBell || c == 0x9c)
                    break;
                if (c == kEscape) {
                    if (at != end && (*at).GetValue() == '\\')
                        ++at;
                    break;
                }
            }
            break;
        case Sequence::Short:
            break; // a C1 control alone
        }
    }
    return shown;
}
