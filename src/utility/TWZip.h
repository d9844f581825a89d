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

#include <sys/stat.h>

#include <functional>
#include <string>

class wxZipOutputStream;
class wxDir;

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

// The free bytes below a folder, as the extraction asks for them: the file
// system's figure unless a test sets a probe of its own.
using TWFreeSpaceProbe = std::function<unsigned long long(const std::string& folder)>;
void TWSetFreeSpaceProbe(TWFreeSpaceProbe probe); // empty: the file system's figure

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

// Whether the entry of a file of size bytes is written in the ZIP64 form.
// Its local header is written before its data, so the room for 64-bit
// sizes is kept in it for a file whose size, or compressed size (deflate
// adds a little to data it cannot compress), may reach 4 GiB; the toolkit
// refuses such an entry without it.  Smaller entries keep the plain form
// every reader knows.
bool TWZipNeedsZip64(unsigned long long size);

// The tree walk every packer shares, so that an archive repacked from an
// earlier one lays out its entries exactly as a fresh one: names relative
// to the top folder, sorted byte-wise, folders as entries of their own
// (empty ones included), links stored as links, Unix modes kept.
class TWZipTreeWriter
{
public:
    explicit TWZipTreeWriter(wxZipOutputStream& zip) : zip(zip) {}
    virtual ~TWZipTreeWriter() = default;

    enum class Result { Done, Empty, Failed };
    // Adds the tree of folder with entry names prefix + "/" + name (just
    // name when prefix is empty).  Empty when folder holds nothing; an empty
    // folder below it is an entry of its own, not a failure.
    Result Append(const std::string& folder, const std::string& prefix);

    std::string skip;       // a path in the tree not to pack: the archive being written
    bool logEntries = true; // a log line for every entry

protected:
    // Writes the entry of the regular file at path; this one compresses it.
    virtual bool AddFile(const std::string& path, const std::string& entryName,
                         const struct stat& info);

    wxZipOutputStream& zip;
};

// Writes the archive at archive through fill, which is given the ZIP stream
// and the temporary file's path (to skip, should it lie in the packed tree).
// The file is written under a temporary name beside archive, synced and
// renamed over it only when fill and every write succeeded; otherwise the
// temporary file is removed and an existing archive stays as it was.
// packed, when given, receives whether fill succeeded (to tell a packing
// failure, already reported, from a write failure).
bool WriteZipAtomically(const wxString& archive,
                        const std::function<bool(wxZipOutputStream&, const std::string&)>& fill,
                        bool* packed = nullptr);
