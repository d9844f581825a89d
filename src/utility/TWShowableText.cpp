#include "TWShowableText.h"

namespace {

constexpr wxUint32 kEscape = 0x1b;
constexpr wxUint32 kBell = 0x07;
constexpr wxUint32 kStringTerminator = 0x9c;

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

bool IsC1(wxUint32 code)
{
    return code >= 0x80 && code <= 0x9f;
}

} // namespace

bool TWEscapeSequence::Begins(wxUint32 code)
{
    return code == kEscape || IsC1(code);
}

TWEscapeSequence::TWEscapeSequence(wxUint32 code)
    : state(code == kEscape ? State::Escape : AfterIntroducer(code))
{
}

TWEscapeSequence::State TWEscapeSequence::AfterIntroducer(wxUint32 c1)
{
    switch (c1) {
    case 0x9b: return State::Control; // CSI
    case 0x90:                        // DCS
    case 0x98:                        // SOS
    case 0x9d:                        // OSC
    case 0x9e:                        // PM
    case 0x9f:                        // APC
        return State::String;
    default: return State::Ended; // a C1 control alone
    }
}

bool TWEscapeSequence::Takes(wxUint32 code)
{
    switch (state) {
    case State::Escape:
        if (code >= 0x40 && code <= 0x5f) {
            // ESC [ is CSI, ESC ] is OSC, ESC \ is ST, ...
            state = AfterIntroducer(code + 0x40);
            return true;
        }
        [[fallthrough]];
    case State::Intermediate:
        if (code >= 0x20 && code <= 0x2f) {
            state = State::Intermediate;
            return true;
        }
        state = State::Ended;
        return code >= 0x30 && code <= 0x7e;
    case State::Control:
        if (code >= 0x20 && code <= 0x3f)
            return true;
        state = State::Ended;
        return code >= 0x40 && code <= 0x7e;
    case State::String:
        if (code == kBell || code == kStringTerminator) {
            state = State::Ended;
            return true;
        }
        if (code == '\n' || code == kEscape || IsC1(code)) {
            state = State::Ended;
            return false;
        }
        return true;
    case State::Ended: break;
    }
    return false;
}

wxString TWShowableText(const wxString& text)
{
    wxString shown;
    shown.reserve(text.length());
    const wxString::const_iterator end = text.end();
    for (wxString::const_iterator at = text.begin(); at != end;) {
        const wxUint32 code = (*at).GetValue();
        ++at;
        if (TWEscapeSequence::Begins(code)) {
            // It goes whole, or with the rest of the text when cut by its end.
            TWEscapeSequence sequence(code);
            while (!sequence.Ended() && at != end && sequence.Takes((*at).GetValue()))
                ++at;
            continue;
        }
        if (code == '\n' || code == '\r' || code == '\t')
            shown += ' ';
        else if (!IsControl(code) && !IsBidiControl(code))
            shown += wxUniChar(code);
    }
    return shown;
}
