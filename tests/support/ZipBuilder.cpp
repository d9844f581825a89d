#include "ZipBuilder.h"

#include <wx/mstream.h>
#include <wx/zstream.h>

#include <cstdint>

namespace tw::test {

namespace {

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

void Put(std::string& out, unsigned long long value, int width)
{
    for (int i = 0; i < width; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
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
        if (part.dataOf >= 0) {
            written[i] = written[static_cast<size_t>(part.dataOf)];
            if (part.declareSize)
                written[i].size = part.declared;
            continue;
        }
        const std::string data = part.deflate ? Deflate(part.data) : part.data;
        Written& w = written[i];
        w.offset = out.size();
        w.compressed = part.declareCompressed ? part.compressed : data.size();
        w.size = part.declareSize ? part.declared : part.data.size();
        w.crc = Crc32(part.data);
        std::string extra;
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
        const ZipPart& owner = part.dataOf >= 0 ? parts[static_cast<size_t>(part.dataOf)] : part;
        const Written& w = written[i];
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

} // namespace tw::test
