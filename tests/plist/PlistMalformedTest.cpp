// tw-test: plist
// Malformed binary property lists: every one is refused with an exception and
// leaves the caller's dictionary as it was.  Run under AddressSanitizer and
// UndefinedBehaviorSanitizer by the sanitizer stage.
#include "PlistTestSupport.h"

#include "plist/Plist.hpp"

#include <glob.h>

#include <climits>

using namespace PlistTest;

namespace {

TEST(PlistMalformed, HandMadeFiles)
{
    struct Row
    {
        const char* file;
        // The whole what() text, compared exactly. The last row takes boost::bad_any_cast's own
        // text, so it follows the library's wording rather than a literal.
        const char* error;
    } rows[] = {
        {"too-short", "Plist: binary data too short"},
        {"offset-table-in-header", "Plist: offset table outside the data"},
        {"offset-table-past-trailer", "Plist: offset table outside the data"},
        {"offset-table-start-overflow", "Plist: offset table outside the data"},
        {"offset-width-zero", "Plist: offset width of 0"},
        {"reference-width-zero", "Plist: reference width of 0"},
        {"offset-table-partial-entry", "Out of bounds getRange"},
        {"reference-out-of-range", "Plist: object reference out of range"},
        {"reference-wider-than-32-bits", "Plist: object reference out of range"},
        {"offset-out-of-range", "Plist: object offset out of range"},
        {"self-cycle", "Plist: object reference cycle"},
        {"indirect-cycle", "Plist: object reference cycle"},
        {"count-negative", "Plist: negative object count"},
        {"count-not-integer", "Plist: object count is not an integer"},
        {"count-times-width-overflow", "Out of bounds getRange"},
        {"count-past-table", "Out of bounds getRange"},
        {"count-integer-past-table", "Out of bounds getRange"},
        {"integer-past-table", "Out of bounds getRange"},
        {"string-past-table", "Out of bounds getRange"},
        {"integer-beyond-64-bits", "Plist: integer out of range"},
        {"integer-below-64-bits", "Plist: integer out of range"},
        {"integer-32-bytes-beyond-64-bits", "Plist: integer out of range"},
        {"date-nan", "Plist: date out of range"},
        {"date-infinite", "Plist: date out of range"},
        {"date-out-of-range", "Plist: date out of range"},
        {"null-object", "Plist: null byte encountered, unsure how to parse"},
        {"fill-object", "Plist: fill byte encountered, unsure how to parse"},
        {"unknown-header", "Plist: unknown header \x05"},
        {"uid-object", "This type is not supported"},
        {"set-object", "This type is not supported"},
        {"date-marker-other-size", "This type is not supported"},
        {"key-not-string", "Error parsing dictionary.  Key can't be parsed as a string"},
        {"nesting-too-deep", "Plist: nesting too deep"},
        {"shared-expansion", "Plist: shared objects expand too far"},
        {"root-not-dictionary", boost::bad_any_cast().what()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        // The path is the malformed folder below the plist data root plus the row's name and
        // ".bplist". A missing file fails inside ReadFile and is then read as an empty buffer, so
        // the row still runs.
        EXPECT_EQ(row.error, RefusalOf(ReadFile(DataPath("malformed/") + row.file + ".bplist")));
    }
}

// Every shorter prefix of a good file is refused, and so is every prefix
// with a good trailer put back behind it.
TEST(PlistMalformed, TruncatedAtEveryLength)
{
    // The tree holds each value type the binary writer is given here: strings, UTF-16 text, data,
    // a date, a real, integers, a boolean and nested containers. Cuts therefore land inside each
    // kind of object.
    const dictionary_type tree{
        {"CFBundleIdentifier", std::string("com.example.reader")},
        {"CFBundleIcons", dictionary_type{{"CFBundlePrimaryIcon", array_type{std::string("Icon-60"), 60LL}}}},
        {"Data", data_type(40, '\x01')},
        {"Date", PlistDate(1700000000)},
        {"Name", std::u16string(u"Gr\u00fc\u00dfe")},
        {"Real", 2.5},
        {"Big", 1LL << 40},
        {"Yes", true},
    };
    const std::string good = BinaryOf(tree);
    // Every length from 0 to one short of the whole file is tried, so the empty buffer, the bare
    // header and each partial trailer are all covered.
    for (size_t length = 0; length < good.size(); ++length) {
        SCOPED_TRACE(length);
        EXPECT_NE("(not refused)", RefusalOf(good.substr(0, length)));
        // The 8 bytes are the "bplist00" header and the 32 are the trailer (6 padding bytes, two
        // widths, three 8-byte fields). The cut body keeps the full file's trailer, whose table
        // start and counts no longer fit the shorter data before it.
        if (length > 8 && length < good.size() - 32) {
            EXPECT_NE("(not refused)", RefusalOf(good.substr(0, length) + good.substr(good.size() - 32)));
        }
    }
}

// Counts of 2^20 to 2^63 on every counted type, and object counts as large,
// in files of a few dozen bytes.
TEST(PlistMalformed, HugeCounts)
{
    // Counts run from 2^20 to 2^63; the top one has only the sign bit set when read as a signed
    // 64-bit integer.
    for (int width = 20; width < 64; ++width) {
        SCOPED_TRACE(width);
        // Marker 0x13 is an integer with 2^3 = 8 payload bytes, here holding 2^width big-endian.
        const std::string count = "\x13" + BigEndian(uint64_t(1) << width, 8);
        // Data, ASCII string, UTF-16 string, array and dictionary markers, each with low nibble F,
        // so the length is read from the integer object that follows.
        for (const char* marker : {"\x4F", "\x5F", "\x6F", "\xAF", "\xDF"}) {
            const std::string object = std::string(marker) + count;
            // Once as the root object and once as a dictionary value, so the huge count is met
            // both at the top and after following a reference.
            EXPECT_NE("(not refused)", RefusalOf(BuildBinary({object})));
            EXPECT_NE("(not refused)", RefusalOf(BuildBinary({FromHex("D1 01 02"), FromHex("51 61"), object})));
        }
        // A trailer straight after the header: widths of 1, object count 2^width, top object 0,
        // offset table at byte 8, where the trailer itself begins.
        std::string trailer = std::string(6, '\0') + "\x01\x01" + BigEndian(uint64_t(1) << width, 8) +
                              BigEndian(0, 8) + BigEndian(8, 8);
        EXPECT_EQ("Plist: object reference out of range", RefusalOf("bplist00" + trailer));
    }
}

// Every marker byte as a dictionary value, followed by enough bytes for any
// fixed-size payload: read, or refused with its documented text.
TEST(PlistMalformed, EveryMarkerByte)
{
    for (int marker = 0; marker < 256; ++marker) {
        SCOPED_TRACE(marker);
        // Sixteen zero bytes follow the marker, enough for an integer or real of up to 2^4 = 16
        // bytes and for the 8-byte date.
        const std::string file =
            BuildBinary({FromHex("D1 01 02"), FromHex("51 61"), std::string(1, char(marker)) + std::string(16, '\0')});
        const std::string refusal = RefusalOf(file);
        // The high nibble is the object type; the low nibble is its size or count.
        const int type = marker >> 4;
        std::string expected;
        if (marker == 0x00)
            expected = "Plist: null byte encountered, unsure how to parse";
        else if (marker == 0x0F)
            expected = "Plist: fill byte encountered, unsure how to parse";
        else if (marker == 0x08 || marker == 0x09)
            expected = "(not refused)";
        else if (type == 0)
            expected = std::string("Plist: unknown header ") + char(marker);
        else if ((type == 0x3 && marker != 0x33) || (type >= 0x7 && type != 0xA && type != 0xD))
            expected = "This type is not supported";
        else if ((type == 0x1 || type == 0x2) && (marker & 0xF) > 4)
            expected = "Out of bounds getRange"; // 2^n payload bytes are not there
        else
            continue; // the counted types: covered by the tables
        EXPECT_EQ(expected, refusal);
    }
}

// Returns the last match in glob's sorted order, or an empty string when no installed module
// matches.
std::string FindCPythonPlistTests()
{
    glob_t found;
    std::string path;
    if (glob("/usr/lib/python3*/test/test_plistlib.py", 0, nullptr, &found) == 0 && found.gl_pathc > 0)
        path = found.gl_pathv[found.gl_pathc - 1];
    globfree(&found);
    return path;
}

// The malformed binary files of CPython's own test suite, taken from the
// installed test module when the test runs.
TEST(PlistMalformed, CPythonInvalidBinaryVectors)
{
    const std::string module = FindCPythonPlistTests();
    ASSERT_FALSE(module.empty()) << "test_plistlib.py not found: install libpython3.11-testsuite";
    // The script parses the module's source without importing it. It finds the assignment to
    // INVALID_BINARY_PLISTS and prints one line per entry: the name with tabs turned into spaces,
    // a tab, then the bytes in hex.
    const char* script = "import ast, sys\n"
                         "tree = ast.parse(open(sys.argv[1], encoding='utf-8').read())\n"
                         "for node in tree.body:\n"
                         "    if isinstance(node, ast.Assign) and any(getattr(t, 'id', None) == "
                         "'INVALID_BINARY_PLISTS' for t in node.targets):\n"
                         "        for name, data in ast.literal_eval(node.value):\n"
                         "            print(name.replace('\\t', ' ') + '\\t' + data.hex())\n";
    const ProcessResult listed = RunProcess({"/usr/bin/python3", "-c", script, module});
    ASSERT_EQ(0, listed.status);
    std::istringstream lines(listed.out);
    std::string line;
    int vectors = 0;
    while (std::getline(lines, line)) {
        const size_t tab = line.find('\t');
        ASSERT_NE(std::string::npos, tab) << line;
        SCOPED_TRACE(line.substr(0, tab));
        // The header "bplist00" is put in front of each vector's bytes before reading.
        EXPECT_NE("(not refused)", RefusalOf("bplist00" + FromHex(line.substr(tab + 1))));
        ++vectors;
    }
    // A floor on the count, so a renamed or emptied list fails instead of passing with nothing
    // checked.
    EXPECT_GE(vectors, 20) << "the vector list of " << module << " was not found";
}

} // namespace
