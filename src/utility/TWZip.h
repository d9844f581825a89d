// Packing a folder tree into a ZIP archive and unpacking one into a folder,
// on the toolkit's ZIP streams.
//
// Both directions keep Unix file modes and symbolic links, so an app's
// executable stays executable and a framework's links stay links.  A
// damaged or truncated archive, a CRC mismatch or a write error gives false:
// callers pack back over the user's own file and must never take a broken
// result for a good one.
//
// The two functions here stand on the reading of an archive (TWZipReader.h)
// and on its writing (TWZipWriter.h).
#pragma once

#include <wx/string.h>

// Extracts every entry of archive below folder (created with its parents
// when missing).  An entry that would land outside folder, directly or
// through a symbolic link, is refused: nothing is written for it and the
// result is false; so is an entry whose name has a "." or ".." component
// (past a leading "./") and a link whose target is empty or absolute.  A
// link is judged by where it really leads once every entry is out, through
// the links on its way: one that leads outside folder, or to nothing, is
// removed and the result is false.  Names without the format's UTF-8 flag
// are CP437; a name that cannot be read as text fails the whole
// extraction, as does an archive whose end record gives a directory the
// file does not hold and an entry that inflates past its declared size
// (its data is not kept).  Nothing at all is written for an archive whose
// entries' local headers and data overlap or are not where the directory
// puts them, that has an entry in a method other than stored or deflated
// (refused by its method, before any size is judged), that stores one name
// twice or has two entries that land on one file through a link it holds
// ("l" leading to "d", then "l/f" and "d/f"), that has an entry declaring
// more than its compressed bytes could give (deflate's ratio at most, one
// for one when stored), or whose entries declare more bytes in all than
// folder's file system has free; declared sizes are read as the unsigned
// 64-bit values they are.  Every refusal is logged with the entry and what
// is wrong with it.  Existing files of the same name are replaced.
bool ExtractZipFiles(wxString archive, wxString folder);

// Writes a new archive holding folder's whole tree (hidden entries
// included, names relative to folder, UTF-8).  The archive is written under
// a temporary name beside it and renamed over archive only when complete,
// so a failure leaves an existing file at archive untouched.  False when
// folder is missing or empty, or on any read or write error.
bool CreateZipFromDir(const wchar_t* folder, const wchar_t* archive);
