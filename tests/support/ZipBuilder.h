// Archives written byte by byte, for the forms no packer makes: declared
// sizes of any 64-bit value (in ZIP64 extra fields), directory records that
// point at another entry's data or beside a local header, and names stored
// twice.  Every byte written is a real archive's byte: the data is deflated
// or stored, the checksums are right, and what a record declares is what
// the test asks for.
#pragma once

#include <string>
#include <vector>

namespace tw::test {

struct ZipPart {
    std::string name;
    std::string data;      // the entry's content, deflated when deflate is set
    bool deflate = false;  // else stored
    // The method both records give, when not the one the data is in (-1):
    // deflated data marked Deflate64, say.
    int method = -1;
    // The uncompressed size both records give; the data's own size when
    // declareSize is false.
    bool declareSize = false;
    unsigned long long declared = 0;
    // The compressed size both records give; the compressed data's own
    // size when declareCompressed is false.
    bool declareCompressed = false;
    unsigned long long compressed = 0;
    // Sizes (and the local header's offset) in a ZIP64 extra field, the
    // 32-bit fields holding the escape value.
    bool zip64 = false;
    // The directory record points at the local header and data of this
    // earlier part, and the part has no local header of its own.
    int dataOf = -1;
    // Added to the local header's offset in the directory record.
    long long offsetShift = 0;
    // Bytes of padding in the local header's extra field, as aligning
    // packers add them: the data starts after them.
    size_t localPadding = 0;
};

// The archive's bytes: local headers with data in the order of parts, then
// the directory, then the end record.
std::string BuildZip(const std::vector<ZipPart>& parts);

// Adds a stored entry of size zero bytes (below 4 GiB) at the end of the
// archive written at path, whose data is a hole in the file: an entry of
// gigabytes that takes no disk and reads at once.  False when the archive
// has no end record where an archive without a comment has it.
bool AppendLargeStoredEntry(const std::string& path, const std::string& name, unsigned long long size);

} // namespace tw::test
