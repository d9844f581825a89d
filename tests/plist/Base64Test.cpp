// tw-test: plist
// The Base64 codec of data elements.
#include "plist/base64.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace {

// Runs the codec's put over all the input with a fresh state of 0 and the lf() line choice,
// appending the text; the line-feed test below shows that choice ends each 72-character line with
// '\n'.
std::string Encode(const std::string& bytes)
{
    std::string text;
    int state = 0;
    base64<char>().put(bytes.begin(), bytes.end(), std::back_inserter(text), state, base64<char>::lf());
    return text;
}

// What one get call leaves behind: the bytes it produced, the state bits it set, and how far into
// the text it got.
struct Decoded
{
    std::string bytes;
    int state = 0;
    size_t stoppedAt = 0;
};

Decoded Decode(const std::string& text)
{
    Decoded result;
    auto stop = base64<char>().get(text.begin(), text.end(), std::back_inserter(result.bytes), result.state);
    // The distance from the start to the iterator get returned; for "SGU=SGVs" it is 4, because
    // decoding stops at the first padding group.
    result.stoppedAt = static_cast<size_t>(stop - text.begin());
    return result;
}

TEST(Base64, Alphabet)
{
    // _getCharType returns a character's index in the alphabet, -1 for the padding '=' and -2 for
    // anything else, bytes above 0x7F included.
    const std::string alphabet = base64<char>::_base64Chars;
    ASSERT_EQ(64u, alphabet.size());
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(i, base64<char>::_getCharType(alphabet[i])) << alphabet[i];
    EXPECT_EQ(-1, base64<char>::_getCharType('='));
    for (int c : {int('\n'), int(' '), int('-'), int('_'), int('.'), 0, 0xC3, 0xFF})
        EXPECT_EQ(-2, base64<char>::_getCharType(c)) << c;
}

TEST(Base64, EncodeTable)
{
    struct Row
    {
        std::string bytes, text;
    } rows[] = {
        {"", ""},
        {"H", "SA=="},
        {"He", "SGU="},
        {"Hel", "SGVs"},
        {"Hello", "SGVsbG8="},
        {std::string("\0\xFF\xFE", 3), "AP/+"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.text, Encode(row.bytes)) << row.bytes;
}

TEST(Base64, LineFeedAfterEvery72Characters)
{
    // 54 bytes make 18 groups of 3, so 72 characters, then the line feed as the 73rd.
    const std::string line = Encode(std::string(54, 'x'));
    ASSERT_EQ(73u, line.size());
    EXPECT_EQ('\n', line.back());
    EXPECT_EQ(72u, line.find('\n'));

    // The 55th byte alone encodes to "eA==" after the full line, and no line feed follows a short
    // last line.
    const std::string longer = Encode(std::string(55, 'x'));
    EXPECT_EQ(line + "eA==", longer);

    const std::string two = Encode(std::string(108, 'x'));
    EXPECT_EQ(line + line, two);
}

TEST(Base64, DecodeTable)
{
    struct Row
    {
        const char* name;
        std::string text;
        std::string bytes;
        int state;
    } rows[] = {
        {"five bytes", "SGVsbG8=", "Hello", 0},
        {"broken by line feeds and blanks", " SG\nVs\tbG 8=", "Hello", 0},
        {"incomplete last group dropped", "SGVsbG8", "Hel", 0},
        {"padding first", "=SGVs", "", base64<char>::failBit},
        {"padding second", "S=GVs", "", base64<char>::failBit},
        {"one byte, both paddings", "SA==", "H", 0},
        {"one byte, input ends at the padding", "SA=", "H", base64<char>::endBit},
        {"padding stops decoding", "SGU=SGVs", "He", 0},
        {"characters outside the alphabet skipped", "S-G_V.s", "Hel", 0},
        {"empty", "", "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Decoded decoded = Decode(row.text);
        EXPECT_EQ(row.bytes, decoded.bytes);
        EXPECT_EQ(row.state, decoded.state);
    }
    EXPECT_EQ(4u, Decode("SGU=SGVs").stoppedAt);
}

TEST(Base64, RoundTripOfEveryByte)
{
    std::string bytes;
    // Because 31 is odd, i * 31 % 256 runs through all 256 byte values in its first 256 steps.
    for (int i = 0; i < 1000; ++i)
        bytes += static_cast<char>(i * 31 % 256);
    // Steps of 7 reach sizes of every remainder modulo 3, so endings with no, one and two padding
    // characters are all covered.
    for (size_t size = 0; size <= bytes.size(); size += 7) {
        const std::string part = bytes.substr(0, size);
        EXPECT_EQ(part, Decode(Encode(part)).bytes) << size;
    }
}

} // namespace
