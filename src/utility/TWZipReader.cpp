#include "TWZipReader.h"

#include <wx/log.h>
#include <wx/strconv.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "TWStop.h"
#include "TWDescriptor.h"
#include "TWInputFile.h"
#include "TWPath.h"

namespace {

TWFreeSpaceProbe freeSpaceProbe;

unsigned long long FreeSpace(const std::string& folder)
{
    if (freeSpaceProbe)
        return freeSpaceProbe(folder);
    struct statvfs info;
    if (statvfs(folder.c_str(), &info) != 0)
        return ULLONG_MAX; // unknown: the writes themselves will tell
    return static_cast<unsigned long long>(info.f_bavail) * info.f_frsize;
}

wxString FromNative(const std::string& bytes)
{
    return wxString::FromUTF8(bytes.data(), bytes.size());
}

// The components of an entry name after "", "." and ".." are resolved, or
// false when the name climbs above the folder it is unpacked into.
bool ResolveEntryName(const std::string& name, std::vector<std::string>& components)
{
    components.clear();
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        std::string part = name.substr(start, end - start);
        if (part == "..") {
            if (components.empty())
                return false;
            components.pop_back();
        } else if (!part.empty() && part != ".") {
            components.push_back(part);
        }
        start = end + 1;
    }
    return true;
}

// What is wrong with an entry's name as the archive stores it, or empty
// when it plainly names a place below the folder it is unpacked into.  A
// leading "./" is the one roundabout form taken (packers write it, and the
// toolkit drops it); a "." or ".." anywhere else gives one place two names
// or names no place to put a file, and an absolute name or a climb above
// the folder was meant for another place.
wxString NameProblem(const std::string& stored)
{
    if (!stored.empty() && stored[0] == '/')
        return "has an absolute name and lies outside the target folder";
    size_t start = 0;
    while (stored.compare(start, 2, "./") == 0)
        start += 2;
    long depth = 0;
    bool parent = false, current = false;
    for (size_t at = start; at <= stored.size();) {
        size_t end = std::min(stored.find('/', at), stored.size());
        const std::string part = stored.substr(at, end - at);
        if (part == "..") {
            parent = true;
            if (--depth < 0)
                return "names a parent folder ('..') outside the target folder";
        } else if (part == ".") {
            current = true;
        } else if (!part.empty()) {
            ++depth;
        }
        at = end + 1;
    }
    if (parent)
        return "names a parent folder ('..')";
    if (current)
        return "names the current folder ('.')";
    return wxString();
}

std::string Join(const std::vector<std::string>& components, size_t count)
{
    std::string path;
    for (size_t i = 0; i < count && i < components.size(); ++i) {
        if (i)
            path += "/";
        path += components[i];
    }
    return path;
}

// The toolkit keeps only a file's permission bits when it reads an entry
// and marks every entry as a file or a folder, so a symbolic link would come
// out as a small file holding its target.  The external attributes are
// therefore read from the central directory here, entry by entry in the
// order the toolkit reads them.
//
// Every size and offset this reader takes from the archive is held against
// the file's own length before anything is allocated for it: an end record
// that lies is a damaged archive, not a request for gigabytes.
class CentralAttributes
{
public:
    // Names without the format's UTF-8 flag are read with legacy (CP437),
    // as the toolkit reads them.
    // file is the archive's descriptor, read by position only: the stream
    // that reads the entries shares it.
    CentralAttributes(int file, const wxMBConv& legacy)
    {
        struct stat info;
        if (::fstat(file, &info) != 0 || info.st_size < 22)
            return;
        const auto length = static_cast<unsigned long long>(info.st_size);
        size_t tail = static_cast<size_t>(std::min<unsigned long long>(length, 22 + 65535));
        std::string end;
        if (!ReadAt(file, length - tail, tail, end))
            return;
        size_t at = std::string::npos;
        for (size_t i = tail - 22 + 1; i-- > 0;) {
            if (U32(end, i) == 0x06054b50) {
                at = i;
                break;
            }
        }
        if (at == std::string::npos)
            return;
        const unsigned long long endRecord = length - tail + at;
        unsigned long long size = U32(end, at + 12);
        unsigned long long offset = U32(end, at + 16);
        // Where the directory must end: at the end record, or at the ZIP64
        // end record that a locator just before it points to.  The locator
        // is looked for whatever the end record's figures are, as the
        // toolkit and unzip do: zip writes the ZIP64 records beside an entry
        // of 4 GiB or more and keeps the real figures in the end record, and
        // the directory then ends where the ZIP64 record begins.
        unsigned long long directoryEnd = endRecord;
        const char* record = "end record";
        if (endRecord >= 20) {
            std::string locator;
            if (!ReadAt(file, endRecord - 20, 20, locator))
                return;
            if (U32(locator, 0) == 0x07064b50) {
                const unsigned long long zip64At = U64(locator, 8);
                std::string zip64;
                if (zip64At > endRecord - 20 || endRecord - 20 - zip64At < 56 ||
                    !ReadAt(file, zip64At, 56, zip64) || U32(zip64, 0) != 0x06064b50) {
                    damage = wxString::Format("its ZIP64 end record is not found at offset %llu, "
                                              "where its locator puts it",
                                              zip64At);
                    return;
                }
                size = U64(zip64, 40);
                offset = U64(zip64, 48);
                directoryEnd = zip64At;
                record = "ZIP64 end record";
            }
        }
        if (size > directoryEnd || offset > directoryEnd - size) {
            damage = wxString::Format("its %s gives a directory of %llu bytes at offset %llu, "
                                      "where the file holds %llu bytes before that record",
                                      record, size, offset, directoryEnd);
            return;
        }
        // A directory that does not end where the end record begins has
        // data before the archive (a self-extracting stub); the toolkit
        // then looks for it just below the end record, and so does this.
        const unsigned long long start =
            offset + size == directoryEnd ? offset : directoryEnd - size;
        std::string directory;
        if (!ReadAt(file, start, static_cast<size_t>(size), directory))
            return;
        for (size_t p = 0; p + 46 <= directory.size() && U32(directory, p) == 0x02014b50;) {
            size_t nameLength = U16(directory, p + 28);
            size_t next = p + 46 + nameLength + U16(directory, p + 30) + U16(directory, p + 32);
            if (next > directory.size()) {
                damage = wxString::Format("its directory's record of entry %zu runs past the "
                                          "directory's end",
                                          rows.size() + 1);
                rows.clear();
                return;
            }
            Row row;
            row.system = static_cast<int>(directory[p + 5] & 0xff);
            row.attributes = U32(directory, p + 38);
            row.stored = directory.substr(p + 46, nameLength);
            wxString name = (U16(directory, p + 8) & wxZIP_LANG_ENC_UTF8)
                                ? wxString::FromUTF8(row.stored.data(), row.stored.size())
                                : wxString(row.stored.data(), legacy, row.stored.size());
            row.undecodable = name.empty() && !row.stored.empty();
            row.name = TWNative(name);
            row.method = U16(directory, p + 10);
            row.crc = U32(directory, p + 16);
            row.compressed = U32(directory, p + 20);
            row.size = U32(directory, p + 24);
            row.offset = U32(directory, p + 42);
            ReadZip64Fields(directory, p + 46 + nameLength, U16(directory, p + 30), row);
            rows.push_back(row);
            p = next;
        }
        // Where the entries really are: the offsets are counted from the
        // start of the archive, past any data before it.
        if (!CheckLayout(file, start - offset, start))
            rows.clear();
    }

    // What the directory declares of an entry, the sizes as the unsigned
    // 64-bit values they are.
    struct Declared
    {
        unsigned method = 0;
        unsigned long long compressed = 0, size = 0;
        wxUint32 crc = 0;
        unsigned long long data = 0; // where its compressed bytes begin in the file
    };

    // Empty when the directory could be read as its end record describes
    // it; otherwise what is wrong with it.
    const wxString& Damage() const { return damage; }

    // True when entry number index (its name as the toolkit gives it) is a
    // symbolic link made on a Unix system.
    bool IsLink(size_t index, const std::string& name) const
    {
        const Row* row = Find(index, name);
        return row && row->system == wxZIP_SYSTEM_UNIX &&
               ((row->attributes >> 16) & S_IFMT) == S_IFLNK;
    }

    // True when the entry's stored name could not be read as text (bytes
    // that are not UTF-8 under the UTF-8 flag): the toolkit gives it an
    // empty name, and the entry must not vanish in silence.
    bool IsUndecodable(size_t index, const std::string& name) const
    {
        const Row* row = Find(index, name);
        return row && row->undecodable;
    }

    // The entry's name as the archive stores it (decoded, with a leading
    // "/" or "./" and a folder's trailing "/"), or the toolkit's name where
    // the directory has no row for it.
    std::string StoredName(size_t index, const std::string& name) const
    {
        const Row* row = Find(index, name);
        return row ? row->name : name;
    }

    // True when the directory has a row for the entry: the toolkit's
    // reading and this one agree on it.
    bool Has(size_t index, const std::string& name) const { return Find(index, name) != nullptr; }

    // True when this reading has a row for each of the toolkit's entries,
    // in the same order, with the local header where the toolkit will look
    // for it: only then do the sizes and places checked here describe the
    // data that is extracted.
    bool Describes(const std::vector<std::unique_ptr<wxZipEntry>>& entries) const
    {
        if (rows.size() != entries.size())
            return false;
        for (size_t index = 0; index < entries.size(); ++index) {
            const wxZipEntry& entry = *entries[index];
            if (!Find(index, TWNative(entry.GetInternalName())) || entry.GetOffset() < 0 ||
                static_cast<unsigned long long>(entry.GetOffset()) != rows[index].local)
                return false;
        }
        return true;
    }

    // For an entry Describes vouched for.
    Declared DeclaredOf(size_t index) const
    {
        const Row& row = rows[index];
        return {row.method, row.compressed, row.size, row.crc, row.data};
    }

private:
    struct Row;
    const Row* Find(size_t index, const std::string& name) const
    {
        if (index >= rows.size())
            return nullptr;
        const Row& row = rows[index];
        // The toolkit drops a leading "/" and "./", and a folder's trailing
        // "/"; anything else means the two readings disagree (and the
        // extraction refuses the archive).
        auto endsWith = [&](const std::string& end) {
            return row.name.size() >= end.size() &&
                   row.name.compare(row.name.size() - end.size(), end.size(), end) == 0;
        };
        return endsWith(name) || endsWith(name + "/") ? &row : nullptr;
    }

    static wxUint32 U16(const std::string& b, size_t at)
    {
        return static_cast<wxUint32>(static_cast<unsigned char>(b[at])) |
               static_cast<wxUint32>(static_cast<unsigned char>(b[at + 1])) << 8;
    }
    static wxUint32 U32(const std::string& b, size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }
    static unsigned long long U64(const std::string& b, size_t at)
    {
        return U32(b, at) | static_cast<unsigned long long>(U32(b, at + 4)) << 32;
    }

    // Reads count bytes at offset; the caller has held both against the
    // file's length.
    static bool ReadAt(int file, unsigned long long offset, size_t count, std::string& bytes)
    {
        bytes.assign(count, '\0');
        return TWReadAt(file, bytes.data(), count, static_cast<off_t>(offset)) == count;
    }

    // A ZIP64 extra field holds, in this order, each of the uncompressed
    // size, the compressed size and the local header's offset whose 32-bit
    // field holds the escape value.
    static void ReadZip64Fields(const std::string& directory, size_t at, size_t length, Row& row)
    {
        for (size_t end = at + length; at + 4 <= end;) {
            const size_t id = U16(directory, at), size = U16(directory, at + 2);
            if (at + 4 + size > end)
                return;
            if (id == 0x0001) {
                size_t field = at + 4;
                for (unsigned long long* value : {&row.size, &row.compressed, &row.offset}) {
                    if (*value != 0xFFFFFFFF)
                        continue;
                    if (field + 8 > at + 4 + size)
                        return;
                    *value = U64(directory, field);
                    field += 8;
                }
                return;
            }
            at += 4 + size;
        }
    }

    // Every entry's local header must stand where its directory record
    // puts it, its data must end before the directory, and no two entries'
    // headers and data may share a byte: records that point into one
    // another's data would let a small archive inflate one stream many
    // times over, each entry passing every check on its own.  The data
    // starts after the LOCAL header's name and extra field, whose lengths
    // need not be the directory record's.
    bool CheckLayout(int file, unsigned long long shift, unsigned long long directory)
    {
        struct Span
        {
            unsigned long long begin, end;
            size_t row;
        };
        std::vector<Span> spans;
        for (size_t index = 0; index < rows.size(); ++index) {
            Row& row = rows[index];
            const wxString name = FromNative(row.name);
            std::string header;
            if (row.offset > directory - shift || directory - shift - row.offset < 30 ||
                !ReadAt(file, row.offset + shift, 30, header) || U32(header, 0) != 0x04034b50) {
                damage = wxString::Format("entry '%s' has no local header at offset %llu, where "
                                          "its directory record puts it",
                                          name, row.offset);
                return false;
            }
            row.local = row.offset + shift;
            const unsigned long long data = row.local + 30 + U16(header, 26) + U16(header, 28);
            if (data > directory || row.compressed > directory - data) {
                damage = wxString::Format("entry '%s' declares %llu compressed bytes at offset "
                                          "%llu, past the directory at offset %llu",
                                          name, row.compressed, data, directory);
                return false;
            }
            row.data = data;
            spans.push_back({row.local, data + row.compressed, index});
        }
        std::stable_sort(spans.begin(), spans.end(),
                         [](const Span& a, const Span& b) { return a.begin < b.begin; });
        // The span reaching furthest so far: a later one that starts before
        // its end shares bytes with it.
        const Span* reach = nullptr;
        for (const Span& span : spans) {
            if (reach && span.begin < reach->end) {
                damage = wxString::Format("entries '%s' and '%s' overlap (bytes %llu to %llu of "
                                          "the file)",
                                          FromNative(rows[reach->row].name),
                                          FromNative(rows[span.row].name), span.begin,
                                          std::min(span.end, reach->end));
                return false;
            }
            if (!reach || span.end > reach->end)
                reach = &span;
        }
        return true;
    }

    struct Row {
        int system = 0;
        wxUint32 attributes = 0;
        std::string stored; // the name's bytes as the archive holds them
        std::string name;   // decoded, as UTF-8
        bool undecodable = false;
        unsigned method = 0;
        wxUint32 crc = 0;
        unsigned long long compressed = 0, size = 0;
        unsigned long long offset = 0; // of the local header, as the record gives it
        unsigned long long local = 0;  // of the local header in the file
        unsigned long long data = 0;   // of the entry's data in the file
    };
    std::vector<Row> rows;
    wxString damage;
};

enum class EntryKind { File, Folder, Link };

EntryKind KindOf(const wxZipEntry& entry, bool link)
{
    if (entry.IsDir())
        return EntryKind::Folder;
    return link ? EntryKind::Link : EntryKind::File;
}

// The permission bits the archive gives an entry, or -1 when it gives none.
// Set-id bits are never applied from an archive.
int StoredMode(const wxZipEntry& entry)
{
    if (!entry.IsMadeByUnix())
        return -1;
    int mode = static_cast<int>((entry.GetExternalAttributes() >> 16) & 0777);
    return mode == 0 ? -1 : mode;
}

// An entry's data, read from where the directory puts it and judged by the
// directory's sizes and checksum, as unzip judges it.  The toolkit's reading
// takes the sizes from the local header, where a packer that writes a data
// descriptor after a ZIP64 entry leaves zeros, and reads a ZIP64 descriptor
// as the 32-bit one: it would call such an entry damaged.
class EntryData
{
public:
    EntryData(int file, const CentralAttributes::Declared& entry) : file(file), entry(entry) {}
    ~EntryData()
    {
        if (inflating)
            inflateEnd(&stream);
    }
    EntryData(const EntryData&) = delete;
    EntryData& operator=(const EntryData&) = delete;

    enum class Status { More, End, Damaged };
    // Up to capacity bytes of the data into buffer (got of them).  End once
    // the data is all read and both its size and its checksum are the
    // directory's; Damaged when the data cannot be read, ends early or
    // does not match.
    Status Read(char* buffer, size_t capacity, size_t& got)
    {
        got = 0;
        if (ended)
            return produced == entry.size && crc == entry.crc ? Status::End : Status::Damaged;
        if (entry.method == wxZIP_METHOD_STORE) {
            // The directory's check held the size within the stored bytes.
            got = static_cast<size_t>(std::min<unsigned long long>(capacity, entry.size - produced));
            if (TWReadAt(file, buffer, got, static_cast<off_t>(entry.data + produced)) != got)
                return Status::Damaged;
            ended = produced + got == entry.size;
        } else if (!Inflate(buffer, capacity, got)) {
            return Status::Damaged;
        }
        produced += got;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer), static_cast<uInt>(got));
        return got == 0 ? Read(buffer, capacity, got) : Status::More;
    }

private:
    bool Inflate(char* buffer, size_t capacity, size_t& got)
    {
        if (!inflating) {
            if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
                return false;
            inflating = true;
        }
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = static_cast<uInt>(capacity);
        while (stream.avail_out == capacity && !ended) {
            if (stream.avail_in == 0 && consumed < entry.compressed) {
                const size_t count = static_cast<size_t>(
                    std::min<unsigned long long>(input.size(), entry.compressed - consumed));
                if (TWReadAt(file, input.data(), count, static_cast<off_t>(entry.data + consumed)) !=
                    count)
                    return false;
                consumed += count;
                stream.next_in = reinterpret_cast<Bytef*>(input.data());
                stream.avail_in = static_cast<uInt>(count);
            }
            const int result = inflate(&stream, Z_NO_FLUSH);
            if (result == Z_STREAM_END)
                ended = true;
            else if (result != Z_OK)
                return false; // damaged, or its compressed bytes end before the stream
        }
        got = capacity - stream.avail_out;
        return true;
    }

    const int file;
    const CentralAttributes::Declared entry;
    z_stream stream{};
    bool inflating = false, ended = false;
    unsigned long long consumed = 0, produced = 0;
    uLong crc = crc32(0, Z_NULL, 0);
    std::vector<char> input = std::vector<char>(64 * 1024);
};

// Reads the whole of an entry of at most limit bytes; false when it is
// damaged or longer.
bool ReadEntry(EntryData& entry, std::string& data, size_t limit)
{
    char buffer[4096];
    while (data.size() <= limit) {
        size_t got = 0;
        const EntryData::Status status = entry.Read(buffer, sizeof buffer, got);
        data.append(buffer, got);
        if (status != EntryData::Status::More)
            return status == EntryData::Status::End && data.size() <= limit;
    }
    return false;
}

class Extractor
{
public:
    Extractor(const wxString& archive, const std::string& base) : archive(archive), base(base) {}

    bool Run()
    {
        // Opened once: the stream and the check of the directory read the
        // file that was judged.
        TWInputFile opened(archive, TWLinks::Follow);
        if (!opened.IsOpened()) {
            Note("Can not open zip file '%s'", archive);
            if (opened.Error() != ENOENT)
                Note("%s: %s", archive, opened.Reason());
            return false;
        }
        const int fd = opened.Descriptor();
        TWFileStream file(opened.Release()); // the stream closes it
        wxCSConv cp437(wxFONTENCODING_CP437);
        // The end records are judged before the toolkit's reader goes by
        // them.
        CentralAttributes central(fd, cp437);
        if (!central.Damage().empty()) {
            Note("Zip file '%s' is damaged: %s; nothing extracted", archive, central.Damage());
            return false;
        }
        wxZipInputStream zip(file, cp437);
        if (!zip.IsOk()) {
            Note("Zip file '%s' is damaged or is no zip archive", archive);
            return false;
        }
        std::vector<std::unique_ptr<wxZipEntry>> entries;
        while (wxZipEntry* entry = zip.GetNextEntry())
            entries.emplace_back(entry);
        if (zip.GetLastError() != wxSTREAM_EOF) {
            Note("Zip file '%s' is damaged: its entries can not all be read", archive);
            return false;
        }
        if (realBase().empty()) {
            Note("Can not find folder %s", FromNative(base));
            return false;
        }
        if (!central.Describes(entries)) {
            Note("Zip file '%s' is damaged: its entries do not match its directory's records; "
                 "nothing extracted",
                 archive);
            return false;
        }
        // Whatever can be refused from the directory alone is refused before
        // anything is written.
        if (!CheckNames(entries, central) || !CheckMethods(entries, central) ||
            !CheckDeclaredSizes(entries, central))
            return false;
        // So are two entries that land on one file, which takes the links'
        // targets: every link is read once, here, and extracted as read.
        std::vector<std::string> linkTargets(entries.size());
        if (!ReadLinkTargets(fd, entries, central, linkTargets) ||
            !CheckDuplicates(entries, central, linkTargets))
            return false;
        for (size_t index = 0; index < entries.size(); ++index) {
            wxZipEntry& entry = *entries[index];
            std::string name = TWNative(entry.GetInternalName());
            // Judged by the name the archive stores: the toolkit drops a
            // leading "/" and gives "." and ".." as empty names.
            const std::string stored = central.StoredName(index, name);
            const wxString problem = NameProblem(stored);
            if (!problem.empty()) {
                Note("Zip entry '%s' %s, not extracted", FromNative(stored), problem);
                CheckLinks();
                return false;
            }
            const bool link = central.IsLink(index, name);
            if (!Extract(fd, entry, link ? &linkTargets[index] : nullptr,
                         central.DeclaredOf(index))) {
                CheckLinks(); // what stays must not lead out either
                return false;
            }
        }
        if (!CheckLinks())
            return false;
        // Folders get their stored modes last: a read-only folder must not
        // keep its own entries from being written.
        for (auto it = folderModes.rbegin(); it != folderModes.rend(); ++it)
            chmod(it->first.c_str(), static_cast<mode_t>(it->second));
        return true;
    }

    using Line = TWZipNote;
    // Written once the toolkit's own error reports are no longer silenced.
    const std::vector<Line>& Notes() const { return notes; }

private:
    void Note(const wxString& text) { notes.push_back({text, 0}); }
    template <typename... Args> void Note(const wxString& format, Args... args)
    {
        notes.push_back({wxString::Format(format, args...), 0});
    }
    void WriteFailed(int error, const wxString& text) { notes.push_back({text, error}); }

    bool CheckNames(const std::vector<std::unique_ptr<wxZipEntry>>& entries,
                    const CentralAttributes& central)
    {
        for (size_t index = 0; index < entries.size(); ++index) {
            std::string name = TWNative(entries[index]->GetInternalName());
            if (central.IsUndecodable(index, name)) {
                Note("Zip entry %zu has a name that is not valid UTF-8, though the archive "
                     "says it is: the archive can not be extracted",
                     index + 1);
                return false;
            }
            // The toolkit gives a name it could not read, and "." and "..",
            // as empty; where our reader of the directory has no row for the
            // entry, that is all there is to see of it.
            if (name.empty() && !entries[index]->IsDir() && !central.Has(index, name)) {
                Note("Zip entry %zu has a name that comes out empty (not valid UTF-8, or only "
                     "'.' or '..'): the archive can not be extracted",
                     index + 1);
                return false;
            }
        }
        return true;
    }

    // Only stored and deflated data is read.  An entry in any other method
    // is refused by its method before its sizes are judged: held against
    // deflate's ratio, its sizes would say it is damaged or a bomb, which
    // it need not be.
    bool CheckMethods(const std::vector<std::unique_ptr<wxZipEntry>>& entries,
                      const CentralAttributes& central)
    {
        for (size_t index = 0; index < entries.size(); ++index) {
            const unsigned method = central.DeclaredOf(index).method;
            if (method == wxZIP_METHOD_STORE || method == wxZIP_METHOD_DEFLATE)
                continue;
            const char* name = MethodName(method);
            Note("Zip entry '%s' uses compression method %u%s, which is not supported: nothing "
                 "extracted",
                 entries[index]->GetInternalName(), method,
                 name ? wxString::Format(" (%s)", name) : wxString());
            return false;
        }
        return true;
    }

    // The methods packers use, as the format's note names them.
    static const char* MethodName(unsigned method)
    {
        switch (method) {
        case 1: return "shrink";
        case 6: return "implode";
        case 9: return "Deflate64";
        case 10: return "PKWARE implode";
        case 12: return "bzip2";
        case 14: return "LZMA";
        case 93: return "zstd";
        case 95: return "xz";
        case 98: return "PPMd";
        case 99: return "AES encryption";
        default: return method >= 2 && method <= 5 ? "reduce" : nullptr;
        }
    }

    // The target of every link entry, read before anything is written; a
    // link that cannot be read is a damaged archive.
    bool ReadLinkTargets(int file, const std::vector<std::unique_ptr<wxZipEntry>>& entries,
                         const CentralAttributes& central, std::vector<std::string>& targets)
    {
        for (size_t index = 0; index < entries.size(); ++index) {
            wxZipEntry& entry = *entries[index];
            if (entry.IsDir() || !central.IsLink(index, TWNative(entry.GetInternalName())))
                continue;
            const CentralAttributes::Declared declared = central.DeclaredOf(index);
            EntryData data(file, declared);
            if (!ReadEntry(data, targets[index],
                           std::min<unsigned long long>(declared.size, PATH_MAX))) {
                Note("Zip entry '%s' is damaged: nothing extracted", entry.GetInternalName());
                return false;
            }
        }
        return true;
    }

    // Where an entry lands below the folder, as a path relative to it, once
    // the links the archive itself holds are followed the way the system
    // will follow them: through every folder on the way, but not at the
    // entry's own last name (an entry replaces a link standing there), and
    // a folder entry all the way.  links maps where each link entry lands to
    // its target.  False when the way leads out of the folder, through an
    // absolute target or round a loop: such an entry is refused when its
    // turn comes.
    static bool Landing(const std::vector<std::string>& components, bool folder,
                        const std::map<std::string, std::string>& links, std::string& landing)
    {
        const size_t followed = folder ? components.size() : components.size() - 1;
        std::vector<std::string> done;
        std::vector<std::string> pending(components.rbegin() + (components.size() - followed),
                                         components.rend()); // the next one last
        int hops = 0;
        while (!pending.empty()) {
            const std::string part = pending.back();
            pending.pop_back();
            if (part.empty() || part == ".")
                continue;
            if (part == "..") {
                if (done.empty())
                    return false;
                done.pop_back();
                continue;
            }
            done.push_back(part);
            const auto link = links.find(Join(done, done.size()));
            if (link == links.end())
                continue;
            const std::string& target = link->second;
            if (++hops > 40 || target.empty() || target[0] == '/')
                return false;
            done.pop_back();
            std::vector<std::string> parts;
            for (size_t at = 0; at <= target.size();) {
                const size_t end = std::min(target.find('/', at), target.size());
                parts.push_back(target.substr(at, end - at));
                at = end + 1;
            }
            pending.insert(pending.end(), parts.rbegin(), parts.rend());
        }
        if (!folder)
            done.push_back(components.back());
        landing = Join(done, done.size());
        return true;
    }

    // Two entries that land on one place: the later would silently replace
    // the earlier, and a package repacked from the folder would lack it.
    // Only a folder stored twice loses nothing.  Judged by where each entry
    // lands, through the links the archive holds (a link "l" to "d" makes
    // "l/f" and "d/f" one file), as by its name.
    bool CheckDuplicates(const std::vector<std::unique_ptr<wxZipEntry>>& entries,
                         const CentralAttributes& central, const std::vector<std::string>& targets)
    {
        struct Seen
        {
            size_t index;
            bool throughLink; // lands elsewhere than its name says
        };
        std::map<std::string, Seen> seen;
        std::map<std::string, std::string> links; // where each link lands: its target
        std::vector<std::string> components;
        for (size_t index = 0; index < entries.size(); ++index) {
            const wxZipEntry& entry = *entries[index];
            const std::string name = TWNative(entry.GetInternalName());
            if (!ResolveEntryName(name, components) || components.empty())
                continue; // refused, or the folder itself, when its turn comes
            const std::string named = Join(components, components.size());
            std::string landing;
            if (!Landing(components, entry.IsDir(), links, landing))
                landing = named;
            if (!entry.IsDir() && central.IsLink(index, name))
                links.emplace(landing, targets[index]);
            const auto [it, added] = seen.emplace(landing, Seen{index, named != landing});
            if (added)
                continue;
            const size_t earlier = it->second.index;
            if (entry.IsDir() && entries[earlier]->IsDir())
                continue;
            if (!it->second.throughLink && named == landing)
                Note("Zip entry '%s' is stored twice (as entries %zu and %zu): nothing extracted",
                     FromNative(landing), earlier + 1, index + 1);
            else
                Note("Zip entry '%s' is stored twice (as entries %zu '%s' and %zu '%s', through a "
                     "link in the archive): nothing extracted",
                     FromNative(landing), earlier + 1, entries[earlier]->GetInternalName(),
                     index + 1, entry.GetInternalName());
            return false;
        }
        return true;
    }

    // Every declared size is an unsigned 64-bit value, held against what the
    // entry's compressed bytes (which lie in the file, apart from every other
    // entry's) could give: one byte for one when stored, at most deflate's
    // ratio when compressed.  The sum of all of them, which saturates rather
    // than wrapping, must fit in the free space.
    bool CheckDeclaredSizes(const std::vector<std::unique_ptr<wxZipEntry>>& entries,
                            const CentralAttributes& central)
    {
        // Deflate codes 258 repeated bytes in two bits at best.
        const unsigned long long deflateRatio = 1032;
        unsigned long long declared = 0;
        for (size_t index = 0; index < entries.size(); ++index) {
            const CentralAttributes::Declared sizes = central.DeclaredOf(index);
            const bool stored = sizes.method == 0;
            const unsigned long long most =
                stored ? sizes.compressed
                : sizes.compressed > ULLONG_MAX / deflateRatio ? ULLONG_MAX
                                                               : sizes.compressed * deflateRatio;
            if (sizes.size > most) {
                Note(stored ? "Zip entry '%s' declares %llu bytes but stores %llu: nothing extracted"
                            : "Zip entry '%s' declares %llu bytes, more than its %llu compressed "
                              "bytes can inflate to: nothing extracted",
                     entries[index]->GetInternalName(), sizes.size, sizes.compressed);
                return false;
            }
            declared = sizes.size > ULLONG_MAX - declared ? ULLONG_MAX : declared + sizes.size;
        }
        unsigned long long free = FreeSpace(realBase());
        if (declared > free) {
            Note("Zip file '%s' holds %llu bytes, more than the %llu bytes free in %s: "
                 "nothing extracted",
                 archive, declared, free, FromNative(base));
            return false;
        }
        return true;
    }

    enum class FolderResult { Made, Outside, Failed };

    // The real path of the folder base + the first count components, each
    // made where missing.  Each component is looked at before anything is
    // made below it, so that a link extracted earlier cannot lead a folder
    // (nor a file) out of the target folder.
    FolderResult OpenFolder(const std::vector<std::string>& components, size_t count,
                            std::string& folder)
    {
        folder = realBase();
        for (size_t i = 0; i < count; ++i) {
            std::string next = folder + "/" + components[i];
            struct stat info;
            if (lstat(next.c_str(), &info) != 0) {
                if (mkdir(next.c_str(), 0777) != 0) {
                    folderError = errno;
                    return FolderResult::Failed;
                }
            } else if (S_ISLNK(info.st_mode)) {
                std::string real = TWRealPath(next);
                if (real.empty() || !TWIsInsideFolder(real, realBase()))
                    return FolderResult::Outside;
                if (stat(real.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
                    folderError = ENOTDIR;
                    return FolderResult::Failed;
                }
                next = real;
            } else if (!S_ISDIR(info.st_mode)) {
                folderError = ENOTDIR; // a file stands where the folder goes
                return FolderResult::Failed;
            }
            folder = next;
        }
        return FolderResult::Made;
    }

    // declared: the entry as the directory gives it; its data may not pass
    // the size given.
    // linkTarget: for a link, its target as ReadLinkTargets read it.
    bool Extract(int file, const wxZipEntry& entry, const std::string* linkTarget,
                 const CentralAttributes::Declared& declared)
    {
        const bool link = linkTarget != nullptr;
        std::string name = TWNative(entry.GetInternalName());
        std::vector<std::string> components;
        if (!ResolveEntryName(name, components)) {
            Note(wxString::Format("Zip entry '%s' lies outside the target folder, not extracted",
                                  entry.GetInternalName()));
            return false;
        }
        EntryKind kind = KindOf(entry, link);
        if (components.empty()) {
            if (kind == EntryKind::Folder)
                return true; // the target folder itself
            Note("Zip entry '%s' has an empty name, not extracted", entry.GetInternalName());
            return false;
        }

        size_t folderDepth = kind == EntryKind::Folder ? components.size() : components.size() - 1;
        std::string realFolder;
        switch (OpenFolder(components, folderDepth, realFolder)) {
        case FolderResult::Made:
            break;
        case FolderResult::Outside:
            Note("Zip entry '%s' lies outside the target folder, not extracted",
                 entry.GetInternalName());
            return false;
        case FolderResult::Failed:
            WriteFailed(folderError, "Create output folder error: '" +
                                         FromNative(base + Join(components, folderDepth)) + "'");
            return false;
        }
        if (kind == EntryKind::Folder) {
            int mode = StoredMode(entry);
            if (mode >= 0)
                folderModes.emplace_back(realFolder, mode | 0700);
            return true;
        }

        std::string path = realFolder + "/" + components.back();
        struct stat existing;
        if (lstat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
            Note(wxString::Format("Create output file error: '%s", FromNative(path)));
            return false;
        }
        if (kind == EntryKind::Link)
            return ExtractLink(entry, components, path, *linkTarget);

        // The data goes to a temporary name first: a damaged entry must not
        // leave a cut-off file under the real name (nor replace a good one).
        std::string temp = realFolder + "/.tw-unzip-XXXXXX";
        int fd = mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) {
            WriteFailed(errno, "Create output file error: '" + FromNative(path) + "'");
            return false;
        }
        CopyProblem problem = CopyProblem::None;
        EntryData data(file, declared);
        bool written = CopyEntry(data, fd, declared.size, problem);
        int mode = StoredMode(entry);
        mode_t mask = umask(0);
        umask(mask);
        if (written)
            written = fchmod(fd, static_cast<mode_t>(mode >= 0 ? mode : 0666 & ~mask)) == 0;
        if (close(fd) != 0)
            written = false;
        if (written && rename(temp.c_str(), path.c_str()) != 0)
            written = false;
        if (!written) {
            int error = errno;
            unlink(temp.c_str());
            if (problem == CopyProblem::Damaged)
                Note(wxString::Format("Zip entry '%s' is damaged", entry.GetInternalName()));
            else if (problem == CopyProblem::TooLarge)
                Note(wxString::Format("Zip entry '%s' holds more data than it declares (%llu "
                                      "bytes), not extracted",
                                      entry.GetInternalName(), declared.size));
            else
                WriteFailed(error, "Write output file error: '" + FromNative(path) + "'");
            return false;
        }
        return true;
    }

    enum class CopyProblem { None, Damaged, TooLarge };

    // Streams the entry's data into fd, never more than the declared size:
    // an entry that inflates past what it declares would otherwise fill the
    // disk before its checksum is ever compared.  A stop ends it between
    // chunks (ECANCELED).
    static bool CopyEntry(EntryData& data, int fd, unsigned long long limit, CopyProblem& problem)
    {
        std::vector<char> buffer(64 * 1024);
        unsigned long long total = 0;
        while (true) {
            if (TWStopRequested()) {
                errno = ECANCELED;
                return false;
            }
            size_t got = 0;
            const EntryData::Status status = data.Read(buffer.data(), buffer.size(), got);
            total += got;
            if (total > limit) {
                problem = CopyProblem::TooLarge;
                return false;
            }
            if (got > 0 && !TWWriteAll(fd, buffer.data(), got))
                return false;
            if (status == EntryData::Status::End)
                return true;
            if (status == EntryData::Status::Damaged) {
                problem = CopyProblem::Damaged;
                return false;
            }
        }
    }

    bool ExtractLink(const wxZipEntry& entry, const std::vector<std::string>& components,
                     const std::string& path, const std::string& target)
    {
        // The link's target, read as text from where the link stands, must
        // stay in the folder; where it really leads is judged once every
        // entry is out (CheckLinks), since later entries may make the names
        // it passes through.
        const wxString problem = LinkTargetProblem(components, target);
        if (!problem.empty()) {
            Note("Zip entry '%s' %s, not extracted", entry.GetInternalName(), problem);
            return false;
        }
        // A file or link of the same name is replaced, as files are.
        struct stat existing;
        if (lstat(path.c_str(), &existing) == 0 && !S_ISDIR(existing.st_mode))
            unlink(path.c_str());
        if (symlink(target.c_str(), path.c_str()) != 0) {
            WriteFailed(errno, "Create output file error: '" + FromNative(path) + "'");
            return false;
        }
        links.push_back(path);
        return true;
    }

    // What is wrong with a link's target read as text from where the link
    // stands, or empty when it stays in the folder.  An absolute target is
    // refused even where it leads into the folder: the tree is packed and
    // moved, and such a link would lead elsewhere then.
    wxString LinkTargetProblem(const std::vector<std::string>& components,
                               const std::string& target)
    {
        if (target.empty())
            return "is a link with an empty target";
        if (target.find('\0') != std::string::npos)
            return "is a link whose target holds a NUL byte";
        std::vector<std::string> resolved;
        if (target[0] == '/') {
            std::string folder = base.substr(0, base.size() - 1);
            bool into = ResolveEntryName(target, resolved) &&
                        (TWIsInsideFolder("/" + Join(resolved, resolved.size()), realBase()) ||
                         TWIsInsideFolder("/" + Join(resolved, resolved.size()), folder));
            return wxString::Format(into ? "has an absolute link target '%s' (into the target "
                                           "folder, but a link must lead there relatively)"
                                         : "has an absolute link target '%s' and links outside "
                                           "the target folder",
                                    FromNative(target));
        }
        if (!ResolveEntryName(Join(components, components.size() - 1) + "/" + target, resolved))
            return wxString::Format("links outside the target folder ('%s')", FromNative(target));
        return wxString();
    }

    // Every link extracted must lead to something inside the folder when
    // resolved for real, through the links it passes; one that does not is
    // removed, so that nothing that later writes into the tree can be led
    // out of it.
    bool CheckLinks()
    {
        bool ok = true;
        for (const std::string& link : links) {
            struct stat info;
            if (lstat(link.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
                continue; // replaced by a later entry
            TWLinkTarget reach = TWResolveLink(link, realBase());
            if (reach == TWLinkTarget::Inside)
                continue;
            if (reach == TWLinkTarget::Outside)
                Note("Zip link '%s' leads outside the target folder, removed", FromNative(link));
            else
                Note("Zip link '%s' leads to nothing in the target folder, removed",
                     FromNative(link));
            unlink(link.c_str());
            ok = false;
        }
        return ok;
    }

    const std::string& realBase()
    {
        if (realBaseCache.empty())
            realBaseCache = TWRealPath(base);
        return realBaseCache;
    }

    wxString archive;
    std::string base;
    std::string realBaseCache;
    std::vector<std::string> links;
    std::vector<std::pair<std::string, int>> folderModes;
    std::vector<Line> notes;
    int folderError = 0; // why OpenFolder could not make a folder
};

} // namespace

void TWSetFreeSpaceProbe(TWFreeSpaceProbe probe)
{
    freeSpaceProbe = std::move(probe);
}

bool TWUnpackZip(const wxString& archive, const std::string& base, std::vector<TWZipNote>& notes)
{
    Extractor extractor(archive, base);
    const bool ok = extractor.Run();
    notes = extractor.Notes();
    return ok;
}
