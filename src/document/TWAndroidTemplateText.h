// The text edits the Android export makes in the decoded template: how its
// three text files are read, joined and written back, and how values are
// escaped for the place they are inserted into.
#pragma once

#include <wx/string.h>

namespace TWAndroidTemplateText {

// How the lines of a file are joined after reading (line ends dropped).
enum class JoinForm
{
    // The manifest and the string resources: the first line runs straight
    // into the second (both are markup, so nothing changes in meaning),
    // every further line ends in LF, and one empty line ends the text.
    FirstTwoLinesJoined,
    // The apktool metadata (YAML, where lines matter): every line ends in
    // LF, and one empty line ends the text.
    EveryLine,
};

// Reads path as text (encoding from a byte-order mark, else UTF-8, else
// ISO-8859-1), splits it at LF, CR LF or CR and joins it in form.  False
// when the file cannot be read.
bool ReadTextFile(const wxString& path, JoinForm form, wxString& text);

// Splits and joins text the way ReadTextFile does after decoding.
wxString JoinLines(const wxString& text, JoinForm form);

// Replaces path by text in UTF-8 without a byte-order mark, atomically: a
// failure leaves the former file whole.
bool WriteTextFile(const wxString& path, const wxString& text);

// text as the content of an Android string resource that aapt takes
// literally: in double quotes, which keep every blank and make apostrophes,
// a leading '@' or '?' and everything else plain text, with only quotes and
// backslashes behind a backslash and XML's special characters as entities.
// The string must also be marked formatted="false", or aapt reads '%' as a
// format.
wxString QuoteAndroidString(const wxString& text);

// text inside a double-quoted XML attribute.
wxString EscapeXmlAttribute(const wxString& text);

// text inside a single-quoted YAML scalar.
wxString EscapeYamlQuoted(const wxString& text);

} // namespace TWAndroidTemplateText
