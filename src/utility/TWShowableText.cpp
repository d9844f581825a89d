#include "TWShowableText.h"

namespace {

constexpr wxUint32 kEscape = 0x1b;
constexpr wxUint32 kBell = 0x07;
constexpr wxUint32 kStringTerminator = 0x9c;
constexpr wxUint32 kLineSeparator = 0x2028;
constexpr wxUint32 kParagraphSeparator = 0x2029;

bool IsControl(wxUint32 code)
{
    return code < 0x20 || (code >= 0x7f && code <= 0x9f);
}

// Format characters (general category Cf) and the others that the
// standard marks as ignorable by default where they show no glyph: the
// soft hyphen, the combining grapheme joiner, fillers, zero-width spaces
// and joiners, separators, invisible operators, annotations and tags.  The
// marks, embeddings, overrides and isolates of bidirectional text are
// among them (U+061C, U+200E and U+200F, U+202A to U+202E, U+2066 to
// U+2069).
bool IsFormatCharacter(wxUint32 code)
{
    static const wxUint32 ranges[][2] = {
        {0x00ad, 0x00ad},   {0x034f, 0x034f},   {0x0600, 0x0605},   {0x061c, 0x061c},
        {0x06dd, 0x06dd},
        {0x070f, 0x070f},   {0x0890, 0x0891},   {0x08e2, 0x08e2},   {0x115f, 0x1160},
        {0x17b4, 0x17b5},   {0x180e, 0x180e},   {0x200b, 0x200f},   {0x2028, 0x202e},
        {0x2060, 0x206f},   {0x3164, 0x3164},   {0xfeff, 0xfeff},   {0xffa0, 0xffa0},
        {0xfff9, 0xfffb},   {0x110bd, 0x110bd}, {0x110cd, 0x110cd}, {0x13430, 0x1343f},
        {0x1bca0, 0x1bca3}, {0x1d173, 0x1d17a}, {0xe0000, 0xe0fff},
    };
    for (const auto& range : ranges)
        if (code >= range[0] && code <= range[1])
            return true;
    return false;
}

bool IsC1(wxUint32 code)
{
    return code >= 0x80 && code <= 0x9f;
}

} // namespace

bool TWIsWellFormedUTF8(const std::string& bytes)
{
    for (size_t i = 0; i < bytes.size();) {
        const auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
        const unsigned char lead = at(i);
        size_t length;
        unsigned char low = 0x80, high = 0xBF; // the second byte's range
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0; // overlong below
            else if (lead == 0xED)
                high = 0x9F; // surrogates above
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F; // past U+10FFFF above
        } else {
            return false;
        }
        if (bytes.size() - i < length || at(i + 1) < low || at(i + 1) > high)
            return false;
        for (size_t k = 2; k < length; ++k)
            if (at(i + k) < 0x80 || at(i + k) > 0xBF)
                return false;
        i += length;
    }
    return true;
}

bool TWIsHiddenCharacter(wxUint32 code)
{
    return IsControl(code) || IsFormatCharacter(code);
}

bool TWIsShowableName(const wxString& name)
{
    for (wxUniChar c : name)
        if (TWIsHiddenCharacter(c.GetValue()))
            return false;
    return true;
}

wxString TWEscapedBytes(const std::string& bytes)
{
    wxString shown;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f && c != '\\')
            shown += wxUniChar(c);
        else
            shown += wxString::Format("\\x%02x", c);
    }
    return shown;
}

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
        if (code == '\n' || code == '\r' || code == '\t' || code == kLineSeparator ||
            code == kParagraphSeparator)
            shown += ' ';
        else if (!TWIsHiddenCharacter(code))
            shown += wxUniChar(code);
    }
    return shown;
}
