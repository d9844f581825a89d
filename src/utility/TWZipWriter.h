// The writing of a ZIP archive: its entries with their Unix modes and links,
// the ZIP64 form for large files, the tree walk every packer shares and the
// archive's file written beside its place and renamed over it.
#pragma once

#include <wx/string.h>

#include <sys/stat.h>

#include <functional>
#include <string>

class wxZipOutputStream;
class wxDir;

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
