/*
 * Reads the sides a PNG or JPEG header declares from raw bytes, without decoding. Each read is
 * bounded by the string's size first, so a truncated or damaged header gives false rather than a
 * read past the end.
 */
#include "TWImageHeader.h"

namespace {

// Joins width bytes into an unsigned big-endian number; for example, bytes 0x01 0x02 at width 2
// give 258.
uint32_t BigEndian(const std::string& bytes, size_t at, size_t width)
{
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

} // namespace

bool wxPngHeaderSize(const std::string& bytes, uint32_t& width, uint32_t& height)
{
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
        bytes.compare(12, 4, "IHDR") != 0)
        return false;
    // IHDR's first two four-byte fields are the width, at 16, and the height, at 20.
    width = BigEndian(bytes, 16, 4);
    height = BigEndian(bytes, 20, 4);
    return true;
}

bool wxJpegHeaderSize(const std::string& bytes, uint32_t& width, uint32_t& height)
{
    if (bytes.size() < 4 || BigEndian(bytes, 0, 2) != 0xFFD8)
        return false;
    // Every step moves on by at least one byte.
    for (size_t at = 2; at + 2 <= bytes.size();) {
        if (static_cast<unsigned char>(bytes[at]) != 0xFF)
            return false;
        const unsigned marker = static_cast<unsigned char>(bytes[at + 1]);
        if (marker == 0xFF) { // fill
            ++at;
            continue;
        }
        at += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) // no length of their own
            continue;
        if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA || at + 2 > bytes.size())
            return false;
        const size_t length = BigEndian(bytes, at, 2);
        // length counts its own two bytes, so a length under 2 would not move past the segment. A
        // frame header needs at least 8, so that the sides at at+3 to at+6 lie inside the segment
        // already checked.
        if (length < 2 || at + length > bytes.size())
            return false;
        // Frame headers: C0-CF but DHT (C4), JPG (C8) and DAC (CC).
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (length < 8)
                return false;
            height = BigEndian(bytes, at + 3, 2);
            width = BigEndian(bytes, at + 5, 2);
            return true;
        }
        at += length;
    }
    return false;
}
