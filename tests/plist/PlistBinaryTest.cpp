// tw-test: plist
// The binary form: the golden table of encodings, what the reader makes of
// every object type, and forms other writers produce.
#include "PlistTestSupport.h"
#include "PlistlibView.h"

#include "plist/Plist.hpp"

#include <climits>

using namespace PlistTest;

namespace {

// Reads a binary file held in memory; a failure leaves as an exception, which a test that expects
// success does not catch.
dictionary_type Read(const std::string& bytes)
{
    dictionary_type result;
    Plist::readPlist(bytes.data(), static_cast<long long>(bytes.size()), result);
    return result;
}

// The object table of a file whose root is the value: the bytes between the
// header and the offset table.
std::string ObjectTableOf(const boost::any& value)
{
    Plist::PlistHelperData data;
    // objectBytes holds the whole file: the 8-byte header, the objects, the offset table and the
    // 32-byte trailer.
    Plist::writePlistBinary(data, value);
    const auto& bytes = data.objectBytes;
    // Skips the 8 header bytes and stops where the offset table starts, so only the encoded
    // objects remain.
    return ToHex(bytes.data() + 8, static_cast<size_t>(data.offsetTableStart) - 8);
}

TEST(PlistBinaryWrite, SingleEntryDictionaryFile)
{
    EXPECT_TRUE(PlistlibReads(PlistlibFile(BinaryOf(dictionary_type{{"a", true}})), dictionary_type{{"a", true}}));
    // D1 is a dictionary of one entry whose key and value are objects 1 and 2; the offsets 8, 11
    // and 13 have one byte each; the trailer gives 1-byte offsets and references, 3 objects, top
    // object 0 and the offset table at 14, so 8 + 6 + 3 + 32 = 49 bytes.
    EXPECT_EQ("62 70 6C 69 73 74 30 30 "                         // bplist00
              "D1 01 02 51 61 09 "                               // {a: true}
              "08 0B 0D "                                        // offsets
              "00 00 00 00 00 00 01 01 00 00 00 00 00 00 00 03 " // widths, 3 objects
              "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 0E", // top 0, table at 14
              ToHex(BinaryOf(dictionary_type{{"a", true}}).data(), 49));
    EXPECT_EQ(49u, BinaryOf(dictionary_type{{"a", true}}).size());
}

// An integer marker 0x1n is followed by 2^n big-endian bytes: 255 fits one byte, negatives always
// take 8 bytes, and unsigned values from 2^63 take 16 bytes with the upper 8 zero. 0.0 is written
// as a 4-byte real, but -0.0 keeps its sign in 8 bytes. A date is a double of seconds from
// 2001-01-01, so PlistDate(978307200) is 0 and PlistDate(0) is -978307200.
TEST(PlistBinaryWrite, GoldenTable)
{
    dictionary_type fifteen;
    for (char c = 'a'; c < 'a' + 15; ++c)
        fifteen[std::string(1, c)] = true;
    struct Row
    {
        const char* name;
        boost::any value;
        std::string objects;
    } rows[] = {
        {"integer 255", 255LL, "10 FF"},
        {"integer 256", 256LL, "11 01 00"},
        {"integer 65536", 65536LL, "12 00 01 00 00"},
        {"integer 2^32", 4294967296LL, "13 00 00 00 01 00 00 00 00"},
        {"integer -1", -1LL, "13 FF FF FF FF FF FF FF FF"},
        {"integer smallest", LLONG_MIN, "13 80 00 00 00 00 00 00 00"},
        {"int", 5, "10 05"},
        {"long", 70000L, "12 00 01 11 70"},
        {"short", short(-2), "13 FF FF FF FF FF FF FF FE"},
        {"real 0.0", 0.0, "22 00 00 00 00"},
        {"real 1.0", 1.0, "23 3F F0 00 00 00 00 00 00"},
        {"real -0.0 is not positive zero", -0.0, "23 80 00 00 00 00 00 00 00"},
        {"float widened", 1.5f, "23 3F F8 00 00 00 00 00 00"},
        {"date 2001", PlistDate(978307200), "33 00 00 00 00 00 00 00 00"},
        {"date 1970", PlistDate(0), "33 C1 CD 27 E4 40 00 00 00"},
        {"string of 14 bytes", std::string(14, 'x'), "5E " + ToHex(std::string(14, 'x').data(), 14)},
        {"string of 15 bytes", std::string(15, 'x'), "5F 10 0F " + ToHex(std::string(15, 'x').data(), 15)},
        {"string empty", std::string(), "50"},
        {"string UTF-8 as UTF-16", std::string("\xC3\xA9"), "61 00 E9"},
        {"wide string of 3 units", std::u16string(u"ab\u00e9"), "63 00 61 00 62 00 E9"},
        {"wide string of 15 units", std::u16string(15, u'z'), ""},
        {"data empty", data_type(), "40"},
        {"data", data_type{'\x01', '\x02', '\x03'}, "43 01 02 03"},
        {"true", true, "09"},
        {"false", false, "08"},
        {"array", array_type{1LL, 2LL}, "A2 01 02 10 01 10 02"},
        {"array empty", array_type(), "A0"},
        {"dictionary empty", dictionary_type(), "D0"},
        {"keys in order, then each value with its contents",
         dictionary_type{{"b", array_type{true}}, {"a", false}}, "D2 01 02 03 04 51 61 51 62 08 A1 05 09"},
        {"dictionary of 15 entries", fifteen, ""},
        {"string with umlauts as UTF-16", std::string("Gr\xC3\xBC\xC3\x9F" "e"), "65 00 47 00 72 00 FC 00 DF 00 65"},
        {"string of CJK characters as UTF-16", std::string("\xE6\x9D\xB1\xE4\xBA\xAC"), "62 67 71 4E AC"},
        {"string beyond U+FFFF as a surrogate pair", std::string("\xF0\x9F\x98\x80"), "62 D8 3D DE 00"},
        {"control bytes and DEL stay ASCII", std::string("\x01\x7F"), "52 01 7F"},
        {"non-ASCII key as UTF-16", dictionary_type{{"\xC3\xA9", true}}, "D1 01 02 61 00 E9 09"},
        {"UTF-16 string of 15 units", std::string(), ""},
        {"unsigned below 2^63 as a signed integer", 255ULL, "10 FF"},
        {"unsigned 2^63 in 16 bytes", 9223372036854775808ULL, "14 00 00 00 00 00 00 00 00 80 00 00 00 00 00 00 00"},
        {"unsigned 2^64 - 1 in 16 bytes", ULLONG_MAX, "14 00 00 00 00 00 00 00 00 FF FF FF FF FF FF FF FF"},
    };
    // The two rows whose bytes are easier computed than written out.
    std::string wide = "6F 10 0F";
    for (int i = 0; i < 15; ++i)
        wide += " 00 7A";
    // Row 20 is the wide string of 15 units: each 'z' becomes 00 7A in UTF-16.
    rows[20].objects = wide;
    // A dictionary of 15 entries lists 30 references, the 15 keys "a" to "o" first and then 15
    // values; each true is a separate object, so equal values are not shared.
    std::string dict15 = "DF 10 0F";
    for (int i = 1; i <= 30; ++i)
        dict15 += " " + ToHex(std::string(1, char(i)).data(), 1);
    for (char c = 'a'; c < 'a' + 15; ++c)
        dict15 += " 51 " + ToHex(&c, 1);
    for (int i = 0; i < 15; ++i)
        dict15 += " 09";
    rows[29].objects = dict15;
    // Fifteen 'é' take 30 UTF-8 bytes but only 15 UTF-16 units, and the count is in units, so the
    // long-count form is used.
    std::string accents, units = "6F 10 0F";
    for (int i = 0; i < 15; ++i) {
        accents += "\xC3\xA9";
        units += " 00 E9";
    }
    // Row 35 is the UTF-16 string of 15 units.
    rows[35].value = accents;
    rows[35].objects = units;

    // Each written file is collected with its normalised value, and all of them are checked
    // together once the loop ends.
    PlistlibExpectations plistlib;
    for (const Row& row : rows) {
        EXPECT_EQ(row.objects, ObjectTableOf(row.value)) << row.name;
        plistlib.Add(row.name, BinaryOf(row.value), Normalised(row.value));
    }
    plistlib.Check();
}

// Text that is not UTF-8 has no UTF-16 form: refused, as a value or a key.
TEST(PlistBinaryWrite, TextThatIsNotUTF8IsRefused)
{
    struct Row
    {
        const char* name;
        std::string text;
    } rows[] = {
        {"continuation byte alone", "a\x80"},
        {"lead byte at the end", "ab\xC3"},
        {"lead byte before ASCII", "\xC3" "a"},
        {"overlong slash", "\xC0\xAF"},
        {"overlong three bytes", "\xE0\x80\xAF"},
        {"surrogate half", "\xED\xA0\x80"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
        {"byte FF", "\xFF"},
        {"Latin-1 text", "Gr\xFC\xDF" "e"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The same text as a value, as a key, and after a valid string inside an array, so it is
        // refused wherever it sits in the tree.
        for (const dictionary_type& tree : {dictionary_type{{"k", row.text}}, dictionary_type{{row.text, true}},
                                            dictionary_type{{"k", array_type{std::string("ok"), row.text}}}}) {
            Plist::PlistHelperData data;
            try {
                Plist::writePlistBinary(data, tree);
                ADD_FAILURE() << "written";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ("Plist: string is not valid UTF-8", e.what());
            }
        }
    }
}

TEST(PlistBinaryWrite, ReferenceAndOffsetWidths)
{
    struct Row
    {
        size_t elements;
        int offsetWidth, refWidth;
    } rows[] = {
        {100, 1, 1},  // last object at offset 210
        {200, 2, 1},  // last object at offset 410
        {255, 2, 1},  // 256 objects: largest number 255
        {256, 2, 2},  // 257 objects
    };
    PlistlibExpectations plistlib;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.elements);
        Plist::PlistHelperData data;
        Plist::writePlistBinary(data, array_type(row.elements, boost::any(true)));
        plistlib.Add(std::to_string(row.elements) + " elements",
                     std::string(data.objectBytes.begin(), data.objectBytes.end()),
                     array_type(row.elements, boost::any(true)));
        const auto& bytes = data.objectBytes;
        // In the 32-byte trailer, the offset width is byte 6 and the reference width byte 7, after
        // six unused bytes.
        EXPECT_EQ(row.offsetWidth, bytes[bytes.size() - 26]);
        EXPECT_EQ(row.refWidth, bytes[bytes.size() - 25]);
        EXPECT_EQ(row.offsetWidth, data.offsetWidth);
        EXPECT_EQ(row.refWidth, data.refWidth);
        // The offset table holds every object's offset at that width.
        EXPECT_EQ(bytes.size() - 32 - static_cast<size_t>(data.offsetTableStart),
                  (row.elements + 1) * static_cast<size_t>(row.offsetWidth));
    }
    plistlib.Check();
}

TEST(PlistBinaryWrite, UnknownTypesAndEmptyVectors)
{
    Plist::PlistHelperData data;
    try {
        // unsigned int has no encoding, though unsigned long long has (see the golden table).
        Plist::writePlistBinary(data, dictionary_type{{"k", 1u}});
        ADD_FAILURE() << "written";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("Plist Error: Can't serialize type unsigned int", e.what());
    }
    std::vector<unsigned char> empty;
    const std::vector<char> emptyChars;
    // All three vecData overloads throw the same error on an empty vector.
    for (int i = 0; i < 3; ++i) {
        try {
            if (i == 0)
                Plist::vecData(empty);
            else if (i == 1)
                Plist::vecData(static_cast<const std::vector<unsigned char>&>(empty));
            else
                Plist::vecData(emptyChars);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ("Plist::vecData trying to get pointer to empty std::vector", e.what());
        }
    }
}

// --- Reading ---------------------------------------------------------------------

// {"a": object} as another writer would lay it out.
std::string ValueFile(const std::string& objectHex)
{
    // Object 0 is the dictionary, with references 1 and 2; object 1 is the key "a"; object 2 is
    // the value under test.
    return BuildBinary({FromHex("D1 01 02"), FromHex("51 61"), FromHex(objectHex)});
}

TEST(PlistBinaryRead, ObjectTable)
{
    struct Row
    {
        const char* name;
        std::string object;
        boost::any expected;
        bool plistlibToo = false; // CPython's plistlib reads the file as expected too
    } rows[] = {
        {"1-byte integer unsigned", "10 FF", 255LL},
        {"2-byte integer unsigned", "11 FF FF", 65535LL},
        {"4-byte integer unsigned", "12 FF FF FF FF", 4294967295LL},
        {"8-byte integer signed", "13 FF FF FF FF FF FF FF FF", -1LL},
        {"8-byte integer -2^63", "13 80 00 00 00 00 00 00 00", LLONG_MIN, true},
        {"16-byte integer 2^63 unsigned", "14 00 00 00 00 00 00 00 00 80 00 00 00 00 00 00 00",
         9223372036854775808ULL, true},
        {"16-byte integer 2^64 - 1 unsigned", "14 00 00 00 00 00 00 00 00 FF FF FF FF FF FF FF FF", ULLONG_MAX,
         true},
        {"16-byte integer below 2^63 signed", "14 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01", 1LL},
        {"16-byte integer -1", "14 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF", -1LL},
        {"16-byte integer -2^63", "14 FF FF FF FF FF FF FF FF 80 00 00 00 00 00 00 00", LLONG_MIN, true},
        {"32-byte integer by its value",
         "15 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 02", 2LL},
        {"4-byte real", "22 3F 80 00 00", 1.0},
        {"8-byte real", "23 3F F0 00 00 00 00 00 00", 1.0},
        {"real written as 0.0", "22 00 00 00 00", 0.0},
        {"2-byte real as the low end of a double", "21 00 01", 4.9406564584124654e-324},
        {"date 2001", "33 00 00 00 00 00 00 00 00", PlistDate(978307200)},
        {"date 1970", "33 C1 CD 27 E4 40 00 00 00", PlistDate(0)},
        {"date 2001-01-01T00:00:00.5 on its second", "33 3F E0 00 00 00 00 00 00", PlistDate(978307200), true},
        {"date 2000-12-31T23:59:59.5 on its second", "33 BF E0 00 00 00 00 00 00", PlistDate(978307199), true},
        {"date 2000-12-31T23:59:58.5 on its second", "33 BF F8 00 00 00 00 00 00", PlistDate(978307198), true},
        {"date 1969-12-31T23:59:59.5 on its second", "33 C1 CD 27 E4 40 40 00 00", PlistDate(-1), true},
        {"date 1900-01-01T00:00:00.25 on its second", "33 C1 E7 BF 48 DF F8 00 00", PlistDate(-2208988800LL), true},
        {"empty string", "50", std::string()},
        {"string with count object", "5F 10 03 61 62 63", std::string("abc")},
        {"UTF-16 string read as UTF-8", "63 00 61 00 E9 4E 16", std::string("a\xC3\xA9\xE4\xB8\x96")},
        {"UTF-16 surrogate pair", "62 D8 3D DE 00", std::string("\xF0\x9F\x98\x80")},
        {"UTF-16 unpaired surrogate replaced", "62 DC 00 00 41", std::string("\xEF\xBF\xBD" "A")},
        {"empty data", "40", data_type()},
        {"data", "43 00 FF 7F", data_type{'\x00', '\xFF', '\x7F'}},
        {"false", "08", false},
        {"true", "09", true},
        {"empty array", "A0", array_type()},
        {"empty dictionary", "D0", dictionary_type()},
    };
    PlistlibExpectations plistlib;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.plistlibToo)
            plistlib.Add(row.name, ValueFile(row.object), dictionary_type{{"a", row.expected}});
        // An exception counts as a failure of this row only, so the rows after it still run.
        try {
            EXPECT_TRUE(TreesMatch(dictionary_type{{"a", row.expected}}, Read(ValueFile(row.object))));
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
    plistlib.Check();
}

TEST(PlistBinaryRead, FormsOtherWritersProduce)
{
    const std::string emoji = "\xF0\x9F\x98\x80";
    struct Row
    {
        const char* file;
        dictionary_type expected;
    } rows[] = {
        {"shared-objects.bplist",
         {{"a", std::string("shared")},
          {"b", std::string("shared")},
          {"c", array_type{std::string("shared"), std::string("shared")}}}},
        {"utf16-strings.bplist",
         {{"cl\xC3\xA9", std::string("Gr\xC3\xBC\xC3\x9F" "e " + emoji + " \xE4\xB8\x96\xE7\x95\x8C and more than fifteen")},
          {"k", std::string("\xEF\xBF\xBDx")}}},
        {"top-object-not-zero.bplist", {{"a", true}}},
        {"three-byte-references.bplist", {{"a", std::string("b")}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        try {
            dictionary_type result;
            // Reads from a file in the test data folder rather than from memory.
            Plist::readPlist(DataPath("binary/") + row.file, result);
            EXPECT_TRUE(TreesMatch(row.expected, result));
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }

    dictionary_type deep;
    Plist::readPlist(DataPath("binary/nesting-at-the-limit.bplist"), deep);
    // The file nests 500 one-element arrays with the string "seed" at the bottom.
    const boost::any* level = &deep["a"];
    int depth = 0;
    // The pointer form of any_cast gives null once the level is no longer an array, which ends the
    // walk.
    while (const array_type* array = boost::any_cast<array_type>(level)) {
        ASSERT_EQ(1u, array->size());
        level = &array->front();
        ++depth;
    }
    EXPECT_EQ(500, depth);
    EXPECT_EQ("seed", boost::any_cast<std::string>(*level));
}

// Read strictly, as Apple's reader does, an ASCII object must hold ASCII;
// read as usual, an older writer's UTF-8 bytes there are taken as they are.
TEST(PlistBinaryRead, StrictlyASCIIObjectsHoldASCIIOnly)
{
    struct Row
    {
        const char* name;
        std::string file;
        bool strictlyRead;
    } rows[] = {
        {"ASCII text", ValueFile("53 61 62 63"), true},
        {"control bytes and DEL", ValueFile("52 01 7F"), true},
        {"UTF-16 text", ValueFile("61 00 E9"), true},
        {"UTF-8 bytes in an ASCII value", ValueFile("52 C3 A9"), false},
        {"UTF-8 bytes in an ASCII key", BuildBinary({FromHex("D1 01 02"), FromHex("52 C3 A9"), FromHex("09")}), false},
        {"byte 80 in a long ASCII value", ValueFile("5F 10 10 " + ToHex(std::string(15, 'a').data(), 15) + " 80"),
         false},
        {"non-ASCII bytes in an unused object", BuildBinary({FromHex("D1 01 02"), FromHex("51 61"), FromHex("09"),
                                                             FromHex("52 C3 A9")}),
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The usual reader takes every row.
        EXPECT_NO_THROW(Read(row.file));
        // Prefilled, so a strict read that throws can be seen to leave the result as it was.
        dictionary_type result{{"untouched", true}};
        try {
            Plist::readPlistStrictly(row.file.data(), static_cast<long long>(row.file.size()), result);
            EXPECT_TRUE(row.strictlyRead) << "read strictly";
            // When the strict read succeeds, it gives the same tree as the usual one.
            EXPECT_TRUE(TreesMatch(Read(row.file), result));
        } catch (const std::runtime_error& e) {
            EXPECT_FALSE(row.strictlyRead) << e.what();
            EXPECT_STREQ("Plist: non-ASCII byte in an ASCII string", e.what());
            EXPECT_TRUE(TreesMatch(dictionary_type{{"untouched", true}}, result));
        }
    }
}

// One data object in a thousand places (as writers that share equal values
// lay it out) expands to ten megabytes: read, not taken for an attack.
TEST(PlistBinaryRead, HeavilySharedData)
{
    // An array whose count is the 2-byte integer 1000, followed by 1000 two-byte references, all
    // to object 3.
    std::string array = FromHex("AF 11 03 E8");
    for (int i = 0; i < 1000; ++i)
        array += FromHex("00 03");
    // Object 3 is a data object of 10000 bytes (count 27 10), so the array expands to 1000 copies,
    // 10 MB in all.
    const std::string file = BuildBinary({FromHex("D1 00 01 00 02"), FromHex("51 61"), array,
                                          FromHex("4F 11 27 10") + std::string(10000, 'd')},
                                         2, 2);
    const dictionary_type result = Read(file);
    const array_type& copies = boost::any_cast<const array_type&>(result.at("a"));
    ASSERT_EQ(1000u, copies.size());
    EXPECT_EQ(data_type(10000, 'd'), boost::any_cast<const data_type&>(copies.back()));
}

TEST(PlistBinaryRoundTrip, EveryType)
{
    // Holds every value type, among them int, long and short integers, a float, a wide string, an
    // empty key, -0.0 and the smallest negative denormal.
    const dictionary_type tree{
        {"array", array_type{std::string("x"), array_type(), dictionary_type{{"k", 1LL}}}},
        {"data", data_type(300, '\x5A')},
        {"date", PlistDate(-2208988800LL)},
        {"dict", dictionary_type{{"z", false}, {"A", true}}},
        {"float", 0.1f},
        {"integers", array_type{0, 255L, short(256), LLONG_MAX, LLONG_MIN, -1LL, 9223372036854775808ULL, ULLONG_MAX}},
        {"reals", array_type{0.0, -0.0, 0.1, 1e300, -5e-324}},
        {"string", std::string(5000, 'y')},
        {"wide", std::u16string(u"Gr\u00fc\u00dfe \U0001F600")},
        {"", std::string("empty key")},
    };
    const dictionary_type once = Read(BinaryOf(tree));
    // Normalised gives the value that reading back is expected to yield.
    dictionary_type expected = boost::any_cast<dictionary_type>(Normalised(tree));
    // 0.1f widened to double is not 0.1, and the file keeps the widened value.
    expected["float"] = double(0.1f); // the binary form keeps a float's exact value
    EXPECT_TRUE(TreesMatch(expected, once));
    // A package rewritten twice reads back its own file: the wide string came
    // back as UTF-8 and is written as such the second time.
    EXPECT_TRUE(TreesMatch(once, Read(BinaryOf(once))));
    // After one pass through the reader, writing is stable byte for byte.
    EXPECT_EQ(BinaryOf(once), BinaryOf(Read(BinaryOf(once))));
    EXPECT_TRUE(PlistlibReads(PlistlibFile(BinaryOf(tree)), once));
    EXPECT_TRUE(PlistlibReads(PlistlibFile(BinaryOf(once)), once));
}

// Non-ASCII text another writer left in a file, read and written back: what
// we write holds ASCII objects of ASCII bytes only, and a strict reader
// finds the same text.  An older writer's UTF-8 bytes in an ASCII object are
// read as they stand and written back as UTF-16.
TEST(PlistBinaryRoundTrip, NonASCIITextWrittenBackAsUTF16)
{
    struct Row
    {
        const char* name;
        std::string file;
        std::string rewrittenObject; // the rewritten file holds these bytes
    } rows[] = {
        {"UTF-16 strings and keys", ReadFile(DataPath("binary/utf16-strings.bplist")),
         FromHex("63 00 63 00 6C 00 E9")},
        {"UTF-8 bytes in an ASCII object", ValueFile("55 47 72 C3 BC 65"), FromHex("64 00 47 00 72 00 FC 00 65")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const dictionary_type read = Read(row.file);
        const std::string rewritten = BinaryOf(read);
        // The rewritten file has the object in its UTF-16 form.
        EXPECT_NE(std::string::npos, rewritten.find(row.rewrittenObject));
        EXPECT_TRUE(TreesMatch(read, Read(rewritten)));
        EXPECT_TRUE(PlistlibReads(PlistlibFile(rewritten), read));
    }
}

TEST(PlistBinaryRoundTrip, LargeDocumentOfThousandsOfObjects)
{
    dictionary_type tree;
    // 1000 keys of each kind: an array of a string and an integer, a dictionary of "n" and "d", or
    // data of 0 to 49 bytes.
    for (int i = 0; i < 3000; ++i) {
        const std::string key = "Key" + std::to_string(i);
        if (i % 3 == 0)
            tree[key] = array_type{std::string("v") + std::to_string(i), static_cast<long long>(i) * 1000003};
        else if (i % 3 == 1)
            tree[key] = dictionary_type{{"n", static_cast<long long>(i)}, {"d", PlistDate(i * 86400LL)}};
        else
            tree[key] = data_type(static_cast<size_t>(i % 50), 'q');
    }
    const std::string bytes = BinaryOf(tree);
    // The file is larger than 65535 bytes.
    EXPECT_EQ(3, static_cast<unsigned char>(bytes[bytes.size() - 26])); // offsets need 3 bytes
    // The object count is above 255 and below 65536.
    EXPECT_EQ(2, static_cast<unsigned char>(bytes[bytes.size() - 25])); // about 13000 objects
    EXPECT_TRUE(TreesMatch(Normalised(tree), Read(bytes)));
    EXPECT_TRUE(PlistlibReads(PlistlibFile(bytes), Normalised(tree)));
}

} // namespace
