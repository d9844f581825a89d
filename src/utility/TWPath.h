// Paths as the system reads them: the bytes of a name, real and absolute
// paths, the same place under two names, and where a link leads.
#pragma once

#include <wx/string.h>

#include <string>
#include <vector>

// Whether nothing at all stands at path, not even a link that leads
// nowhere: the one case in which a file of the program is new (a first
// start) rather than out of reach or unreadable.  A link that leads nowhere
// (a synced folder not mounted yet) or into a loop, and a FIFO, are out of
// reach, not absent: no default is made and no save replaces them.
bool TWIsAbsent(const wxString& path);

// The names in folder but "." and "..", sorted, added to names; false when
// the folder cannot be opened or its listing fails part way (errno says
// why).
bool TWSortedNames(const std::string& folder, std::vector<std::string>& names);

// The bytes of text as the system's calls take them: paths, arguments and
// environment values are UTF-8 in this program.
std::string TWNative(const wxString& text);

// The real path of path (every link resolved), or empty when it cannot be
// resolved.
std::string TWRealPath(const std::string& path);

// A path as typed in this run, as the place it names: relative to the
// working folder of this run only, it is made absolute.  The longest
// leading part that is there is the kernel's real path of it (a link on
// the way resolved, and ".." after it leading where the system takes it);
// the rest, which is not there (yet), is its text without "." and ".."
// and repeated or trailing separators.  A path is compared and stored in
// that form, so a later run from another folder finds the same book.  A
// working folder whose name is not UTF-8 text leaves the path as typed.
wxString TWAbsolutePath(const wxString& typed);

// Whether the two paths name the same place: the same file or folder (its
// device and inode) where both are there, however each was written (through
// a link, with a trailing separator, with "..").  Where either is not
// there, or cannot be looked at, their TWAbsolutePath texts decide.
bool TWSamePlace(const wxString& a, const wxString& b);

// True when path (a real path, without links) is folder or lies below it.
bool TWIsInsideFolder(const std::string& path, const std::string& folder);

// Where the symbolic link at link leads, judged the way the system resolves
// it: one component at a time from the link's own folder, every link met on
// the way followed in turn (at most 40, as the system allows).  root is a
// real path.  Inside: it reaches an existing entry in root.  Outside: it
// reaches a place outside root, or a missing name whose remaining
// components, read as text, climb out of root.  Unresolved: it reaches
// nothing (a missing name that stays inside root, a loop, a file used as a
// folder, a link that cannot be read).
enum class TWLinkTarget { Inside, Outside, Unresolved };
TWLinkTarget TWResolveLink(const std::string& link, const std::string& root);
