// The atomic save that every persistent file of the program goes through:
// the new bytes beside the file, synced, then renamed over it.
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <string>

// Writes bytes to path atomically: a temporary file in the same folder,
// flushed and synced, then renamed over path.  Either the old file stays
// whole or the new one is there whole.  New files get mode 0666 & ~umask
// unless mode says otherwise.  Only a regular file is replaced, or a new one
// made where nothing stands: a link at path (the user's own) is kept, and
// the file it leads to is replaced in that file's folder.  Anything else at
// path, or where its link leads, is left as it is and the save fails: a
// device or a FIFO (a rename would put a file in place of /dev/null), a
// folder, a socket, a link that leads nowhere or into a loop (out of reach,
// TWIsAbsent).  Returns false (and logs why) on any failure; the temporary
// file is removed then.  Temporary files of path that an interrupted save
// left behind (untouched for a minute) are removed first.
bool wxSaveFileAtomically(const wxString& path, const void* data, size_t length, int mode = -1);
bool wxSaveFileAtomically(const wxString& path, const std::string& bytes, int mode = -1);

// Whether wxSaveFileAtomically would save at path (a regular file there,
// through a link or not, or nothing at all); when not, why says what stands
// there ("it is a symbolic link to a device").
bool TWCanReplace(const wxString& path, wxString* why = nullptr);

// Copies source over target through a temporary name beside it, so that
// target is either the old file or the whole new one: a full disk or a copy
// that breaks off never leaves a truncated file under target's name.  The
// name is replaced, never written through: a link standing at target (in a
// tree unpacked from somebody's archive) is replaced by the copy.  The copy
// gets source's permission bits.  source is opened as a TWInputFile that
// follows a link (a file the user or the program names).  False
// when source is missing or no regular file, or on any failure (the
// temporary file is removed).
bool wxCopyFileAtomically(const wxString& source, const wxString& target);

// Whether files can be written into folder now: a small probe file is made,
// written, synced and removed.  False, with the system's reason ("Permission
// denied", "No space left on device"), when any of that fails.
bool wxCanWriteInFolder(const wxString& folder, wxString* reason = nullptr);
