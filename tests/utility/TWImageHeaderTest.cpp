// The sides images declare, read from their headers without decoding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DocumentFixture.h"
#include "TWImageHeader.h"
#include "TestSupport.h"

using namespace tw::test;

namespace {

// A baseline JPEG of nothing but its start and a frame header (marker
// C0, or another frame type) of those sides; what follows is left out.
std::string JpegHeader(unsigned height, unsigned width, unsigned char marker = 0xC0,
                       const std::string& before = "")
{
    // The bytes open with the start-of-image marker, and any segments in before come between it
    // and the frame header.
    std::string bytes = "\xff\xd8" + before;
    // The frame header's length field reads 17: 2 for the length itself, 1 for the precision, 4
    // for the two sides and 10 for the bytes appended below.
    bytes += {'\xff', static_cast<char>(marker), 0, 17, 8};
    // Height goes first, then width, each big-endian in two bytes; 60000 becomes 0xEA then 0x60.
    for (unsigned side : {height, width})
        bytes += {static_cast<char>(side >> 8), static_cast<char>(side & 0xff)};
    bytes += std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
    return bytes;
}

TEST(ImageHeader, JpegSidesAreReadFromTheFrameHeader)
{
    const std::string written = MakeTempDir() + "/page1.jpg";
    // WriteJpeg takes width first, so this file is expected to read back as 60 wide and 80 high.
    ASSERT_TRUE(WriteJpeg(written, 60, 80));
    // The reader must skip this segment by its own length to reach the frame header behind it.
    const std::string app0 = std::string("\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
    struct Row {
        const char* name;
        std::string bytes;
        bool read;
        unsigned width, height;
    };
    const std::vector<Row> rows = {
        {"a JPEG the toolkit wrote", ReadFile(written), true, 60, 80},
        {"60,000 x 60,000 declared", JpegHeader(60000, 60000), true, 60000, 60000},
        {"after an APP0 segment and fill bytes", JpegHeader(80, 60, 0xC0, app0 + "\xff\xff"), true, 60, 80},
        {"a progressive frame", JpegHeader(10, 20, 0xC2), true, 20, 10},
        {"a Huffman table is no frame", JpegHeader(10, 20, 0xC4), false, 0, 0},
        {"no start of image", JpegHeader(10, 20).substr(2), false, 0, 0},
        {"a scan before any frame", std::string("\xff\xd8\xff\xda\x00\x02", 6), false, 0, 0},
        {"a segment longer than the file", std::string("\xff\xd8\xff\xe0\x40\x00JFIF", 10), false, 0, 0},
        {"a segment length below 2", std::string("\xff\xd8\xff\xe0\x00\x01", 6) + JpegHeader(1, 1).substr(2),
         false, 0, 0},
        {"cut inside the frame header", JpegHeader(10, 20).substr(0, 8), false, 0, 0},
        {"text", "this is no image", false, 0, 0},
        {"empty", "", false, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        uint32_t width = 0, height = 0;
        ASSERT_EQ(wxJpegHeaderSize(row.bytes, width, height), row.read);
        // A refused read is not checked for what it leaves in width and height.
        if (row.read) {
            EXPECT_EQ(width, row.width);
            EXPECT_EQ(height, row.height);
        }
    }
}

} // namespace
