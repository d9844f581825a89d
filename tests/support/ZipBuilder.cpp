/*
 * Writes ZIP archives byte by byte so that a test can set fields a packer would compute. BuildZip
 * writes each part's local header and data, noting in Written where it went and what it declares.
 * It then writes one directory record per part from those notes, followed by the end record.
 * AppendLargeStoredEntry edits an archive in place, moving its directory behind a new stored entry
 * whose data is a hole in the file. Crc32OfZeros gives that entry's checksum without reading any
 * zeros.
 */
#include "ZipBuilder.h"

#include <wx/mstream.h>
#include <wx/zstream.h>

#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw::test {

namespace {

// Bitwise reflected CRC-32: 0u - (crc & 1u) is all ones when the low bit is set and zero
// otherwise, so the polynomial is XORed in only then.
uint32_t Crc32(const std::string& data)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= c;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Raw deflate without zlib's header, as ZIP stores it; Close flushes the last bytes before the
// length is read.
std::string Deflate(const std::string& data)
{
    wxMemoryOutputStream memory;
    {
        wxZlibOutputStream zlib(memory, 9, wxZLIB_NO_HEADER);
        zlib.Write(data.data(), data.size());
        zlib.Close();
    }
    std::string out(memory.GetLength(), '\0');
    memory.CopyTo(out.data(), out.size());
    return out;
}

// Little-endian and cut to width bytes: Put(out, 0x12345, 2) writes 0x45, then 0x23.
void Put(std::string& out, unsigned long long value, int width)
{
    for (int i = 0; i < width; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The CRC-32 of count zero bytes, in steps that double: the register's
// run over zero bits is linear, a 32x32 matrix over GF(2) squared once per
// doubling.
uint32_t Crc32OfZeros(unsigned long long count)
{
    using Matrix = uint32_t[32];
    auto times = [](const Matrix& matrix, uint32_t vector) {
        uint32_t sum = 0;
        for (int i = 0; vector; vector >>= 1, ++i)
            if (vector & 1)
                sum ^= matrix[i];
        return sum;
    };
    auto square = [&](Matrix& result, const Matrix& matrix) {
        for (int i = 0; i < 32; ++i)
            result[i] = times(matrix, matrix[i]);
    };
    Matrix step, next; // one zero bit, then 2^k of them
    // One zero bit: bit 0 shifts out and brings in the polynomial, and each other bit i moves to i
    // - 1.
    step[0] = 0xEDB88320u;
    for (int i = 1; i < 32; ++i)
        step[i] = 1u << (i - 1);
    for (int i = 0; i < 3; ++i) { // eight bits: one byte
        square(next, step);
        std::memcpy(step, next, sizeof step);
    }
    uint32_t crc = 0xFFFFFFFFu;
    // Square and multiply over count bytes: for count 5 (binary 101) the one-byte step is applied,
    // then squared twice, then the four-byte step is applied. Starting from all ones and inverting
    // at the end, as Crc32 does, this equals Crc32 of count zero bytes.
    for (; count; count >>= 1) {
        if (count & 1)
            crc = times(step, crc);
        square(next, step);
        std::memcpy(step, next, sizeof step);
    }
    return ~crc;
}

unsigned MethodOf(const ZipPart& part)
{
    return part.method >= 0 ? static_cast<unsigned>(part.method) : part.deflate ? 8 : 0;
}

} // namespace

std::string BuildZip(const std::vector<ZipPart>& parts)
{
    struct Written {
        unsigned long long offset = 0, compressed = 0, size = 0;
        uint32_t crc = 0;
    };
    std::vector<Written> written(parts.size());
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        const ZipPart& part = parts[i];
        // A sharing part copies the earlier part's offset, sizes and checksum, so its directory
        // record points at that local header. dataOf must name an earlier part, because later ones
        // are still zero.
        if (part.dataOf >= 0) {
            written[i] = written[static_cast<size_t>(part.dataOf)];
            if (part.declareSize)
                written[i].size = part.declared;
            continue;
        }
        const std::string data = part.deflate ? Deflate(part.data) : part.data;
        Written& w = written[i];
        w.offset = out.size();
        // Declared sizes replace the real ones, while the checksum is taken over part.data as it
        // is.
        w.compressed = part.declareCompressed ? part.compressed : data.size();
        w.size = part.declareSize ? part.declared : part.data.size();
        w.crc = Crc32(part.data);
        std::string extra;
        // The 32-bit size fields then hold 0xFFFFFFFF, and this field holds the 8-byte sizes,
        // uncompressed first.
        if (part.zip64) {
            Put(extra, 0x0001, 2);
            Put(extra, 16, 2);
            Put(extra, w.size, 8);
            Put(extra, w.compressed, 8);
        }
        if (part.localPadding) {
            Put(extra, 0xD935, 2); // an aligning packer's padding field
            Put(extra, part.localPadding, 2);
            extra += std::string(part.localPadding, '\0');
        }
        Put(out, 0x04034b50, 4);
        Put(out, part.zip64 ? 45 : 20, 2);
        Put(out, 0x0800, 2); // names in UTF-8
        Put(out, MethodOf(part), 2);
        Put(out, 0, 4); // time and date
        Put(out, w.crc, 4);
        Put(out, part.zip64 ? 0xFFFFFFFFu : w.compressed, 4);
        Put(out, part.zip64 ? 0xFFFFFFFFu : w.size, 4);
        Put(out, part.name.size(), 2);
        Put(out, extra.size(), 2);
        out += part.name + extra + data;
    }

    const unsigned long long directory = out.size();
    for (size_t i = 0; i < parts.size(); ++i) {
        const ZipPart& part = parts[i];
        // The method comes from the part that owns the data; the name, ZIP64 choice and shift
        // remain this part's own.
        const ZipPart& owner = part.dataOf >= 0 ? parts[static_cast<size_t>(part.dataOf)] : part;
        const Written& w = written[i];
        // offsetShift moves only the directory's pointer, not the local header.
        const unsigned long long offset = w.offset + static_cast<unsigned long long>(part.offsetShift);
        std::string extra;
        if (part.zip64) {
            Put(extra, 0x0001, 2);
            Put(extra, 24, 2);
            Put(extra, w.size, 8);
            Put(extra, w.compressed, 8);
            Put(extra, offset, 8);
        }
        Put(out, 0x02014b50, 4);
        Put(out, 3 << 8 | 45, 2); // made on Unix
        Put(out, part.zip64 ? 45 : 20, 2);
        Put(out, 0x0800, 2);
        Put(out, MethodOf(owner), 2);
        Put(out, 0, 4);
        Put(out, w.crc, 4);
        Put(out, part.zip64 ? 0xFFFFFFFFu : w.compressed, 4);
        Put(out, part.zip64 ? 0xFFFFFFFFu : w.size, 4);
        Put(out, part.name.size(), 2);
        Put(out, extra.size(), 2);
        Put(out, 0, 2); // comment
        Put(out, 0, 2); // disk
        Put(out, 0, 2); // internal attributes
        // A name ending in '/' gets Unix mode 040755 in the high 16 bits plus the DOS folder bit
        // 0x10; any other name gets 0100644.
        const bool folder = !part.name.empty() && part.name.back() == '/';
        Put(out, static_cast<unsigned long long>(folder ? 040755 : 0100644) << 16 | (folder ? 0x10 : 0), 4);
        Put(out, part.zip64 ? 0xFFFFFFFFu : offset, 4);
        out += part.name + extra;
    }
    const unsigned long long directorySize = out.size() - directory;
    Put(out, 0x06054b50, 4);
    Put(out, 0, 4); // disks
    Put(out, parts.size(), 2);
    Put(out, parts.size(), 2);
    Put(out, directorySize, 4);
    Put(out, directory, 4);
    Put(out, 0, 2);
    return out;
}

bool AppendLargeStoredEntry(const std::string& path, const std::string& name, unsigned long long size)
{
    // Sizes go into 4-byte fields in which 0xFFFFFFFF is the ZIP64 escape value, so only smaller
    // ones are taken.
    if (size >= 0xFFFFFFFFull)
        return false;
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    // Without a comment, the 22-byte end record ends the file, so only that spot is read.
    char end[22];
    if (::fstat(fd, &st) != 0 || st.st_size < 22 ||
        ::pread(fd, end, sizeof end, st.st_size - 22) != 22 || std::memcmp(end, "PK\5\6", 4) != 0)
        return false;
    auto get = [](const char* at, int width) {
        unsigned long long value = 0;
        for (int i = width - 1; i >= 0; --i)
            value = (value << 8) | static_cast<unsigned char>(at[i]);
        return value;
    };
    const unsigned long long entries = get(end + 10, 2);
    const unsigned long long directorySize = get(end + 12, 4);
    const unsigned long long directoryAt = get(end + 16, 4);
    std::string directory(directorySize, '\0');
    if (::pread(fd, directory.data(), directory.size(), static_cast<off_t>(directoryAt)) !=
        static_cast<ssize_t>(directory.size()))
        return false;

    // The data is never written: the pwrite of the tail past the end of the file leaves a hole
    // that reads as zeros, hence the checksum of size zeros.
    const uint32_t crc = Crc32OfZeros(size);
    std::string local;
    Put(local, 0x04034b50, 4);
    Put(local, 10, 2); // version needed
    Put(local, 0, 2);  // flags
    Put(local, 0, 2);  // stored
    Put(local, 0, 4);  // time and date
    Put(local, crc, 4);
    Put(local, size, 4);
    Put(local, size, 4);
    Put(local, name.size(), 2);
    Put(local, 0, 2);
    local += name;
    std::string record;
    Put(record, 0x02014b50, 4);
    Put(record, (3 << 8) | 20, 2); // made on Unix
    Put(record, 10, 2);
    Put(record, 0, 2);
    Put(record, 0, 2);
    Put(record, 0, 4);
    Put(record, crc, 4);
    Put(record, size, 4);
    Put(record, size, 4);
    Put(record, name.size(), 2);
    Put(record, 0, 2); // extra
    Put(record, 0, 2); // comment
    Put(record, 0, 2); // disk
    Put(record, 0, 2); // internal attributes
    Put(record, 0100644ull << 16, 4);
    Put(record, directoryAt, 4);
    record += name;
    // With the old directory at 1000 and the name "big", the local header is 33 bytes, so a size
    // of 3000000000 puts the directory at 3000001033.
    const unsigned long long newDirectoryAt = directoryAt + local.size() + size;
    std::string tail = directory + record;
    Put(tail, 0x06054b50, 4);
    Put(tail, 0, 2);
    Put(tail, 0, 2);
    Put(tail, entries + 1, 2);
    Put(tail, entries + 1, 2);
    Put(tail, directory.size() + record.size(), 4);
    Put(tail, newDirectoryAt, 4);
    Put(tail, 0, 2);
    // The 4 GiB check runs before ftruncate, so a result that would be too large leaves the file
    // as it was. Truncating drops the old directory and end record before the new bytes go in.
    if (newDirectoryAt + tail.size() > 0xFFFFFFFFull || ::ftruncate(fd, static_cast<off_t>(directoryAt)) != 0 ||
        ::pwrite(fd, local.data(), local.size(), static_cast<off_t>(directoryAt)) !=
            static_cast<ssize_t>(local.size()) ||
        ::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(newDirectoryAt)) !=
            static_cast<ssize_t>(tail.size()))
        return false;
    return true;
}

} // namespace tw::test
