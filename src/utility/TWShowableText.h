// Text that comes from outside the program (a tool's output, a server's
// reply) as a log line or a message may show it.
#pragma once

#include <wx/string.h>

// text without what would change how the rest of a log line or a message
// reads: line breaks and tabs become blanks; terminal escape sequences
// (ESC or the C1 introducers, with their parameters and strings, such as
// "\x1b[31m" or an operating-system command up to its terminator) go whole;
// the remaining C0 and C1 controls, DEL, and the marks, embeddings,
// overrides and isolates of bidirectional text (U+202E among them) go too.
// A sequence cut off by the end of the text goes with it.
wxString TWShowableText(const wxString& text);
