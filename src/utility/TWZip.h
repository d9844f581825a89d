// Packing a folder tree into a ZIP archive and unpacking one into a folder,
// on the toolkit's ZIP streams.
//
// Both directions keep Unix file modes and symbolic links, so an app's
// executable stays executable and a framework's links stay links.  A
// damaged or truncated archive, a CRC mismatch or a write error gives false:
// callers pack back over the user's own file and must never take a broken
// result for a good one.
#pragma once

#include <wx/string.h>

class wxZipOutputStream;
class wxDir;

// Extracts every entry of archive below folder (created with its parents
// when missing).  An entry that would land outside folder, directly or
// through a symbolic link, is refused: nothing is written for it and the
// result is false.  Existing files of the same name are replaced.
bool ExtractZipFiles(wxString archive, wxString folder);

// Writes a new archive holding folder's whole tree (hidden entries
// included, names relative to folder, UTF-8).  The archive is written under
// a temporary name beside it and renamed over archive only when complete,
// so a failure leaves an existing file at archive untouched.  False when
// folder is missing or empty, or on any read or write error.
bool CreateZipFromDir(const wchar_t* folder, const wchar_t* archive);

// Adds the tree of dir to zip with entry names prefix + "/" + name (the
// writer drops a leading "/").  Symbolic links are stored as links, not
// followed.  False when dir is empty or cannot be read, or on a read or
// write error anywhere below it.
bool AppendZipFile(wxZipOutputStream& zip, wxDir& dir, wxString prefix);
