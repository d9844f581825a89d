// Keep-aside: a file that could not be read is renamed beside itself, never
// over a name that is taken, before a new one is saved in its place.
#pragma once

#include <wx/string.h>

#include <string>

// A free name beside path for a copy of a file that could not be read and
// is kept instead of being overwritten: path + ".bad-YYYYMMDD-HHMMSS", with
// "-2", "-3", ... when that is taken.
wxString wxAsideName(const wxString& path);

// Renames from in fromFolder to to in toFolder (folder descriptors, or
// AT_FDCWD with paths) as every keep-aside of the program does: never over
// an existing name, so a name taken since it was chosen is not lost.  0, or
// the system's error (EEXIST when to is taken).
int TWRenameAside(int fromFolder, const std::string& from, int toFolder, const std::string& to);

// Keeps the unreadable file at path aside before a new one is saved at
// path, at the cost of a rename whatever its size.  A regular file at path
// is renamed to aside (a free name beside it, from wxAsideName).  When path
// is a link the user made (to a data folder synced elsewhere) to a regular
// file, the file it leads to is renamed in its own folder instead (aside
// then holds that name) and an empty file put in its place, so that the
// link stays and the next save replaces that file through it.  Anything
// else (a FIFO, a device, a folder, a link that leads nowhere or into a
// loop) is nobody's damaged file and is left as it is: false, nothing
// moved, as when the rename fails.
bool wxKeepAside(const wxString& path, wxString& aside);
// Why a file that could not be read stays where it stands, after
// wxKeepAside has left it there, which decides what brings it back: a link
// that leads nowhere or into a loop, or something that is no file (a
// folder, a FIFO, a device, a socket), both left there on purpose with
// nothing tried; or a file whose rename failed.
enum class TWLeftInPlace { LinkLeadsNowhere, NoFile, RenameFailed };
TWLeftInPlace TWWhyLeftInPlace(const wxString& path);

// Takes every permission of group and others from path (a file or folder of
// this user, not a link), so that it keeps mode at most; logs the change.
// False when path is missing or could not be changed.
bool wxKeepPrivate(const wxString& path, int mode);
