// tw-test: plist
// The XML form: reading (one table of inputs), the golden file of every
// type, writing failures, and the choice between the two forms.
#include "PlistTestSupport.h"
#include "PlistlibView.h"

#include "plist/Plist.hpp"

#include <cfloat>
#include <climits>
#include <clocale>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace PlistTest;

namespace {

// The XML declaration, document type and opening plist tag that Wrap puts before each body, so the
// table's inputs differ only in the part under test.
const char* const kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

std::string Wrap(const std::string& body)
{
    // Builds a whole document around body, with a line feed before the closing tag:
    // Wrap("<dict/>") ends in "<dict/>\n</plist>\n".
    return std::string(kHead) + body + "\n</plist>\n";
}

// A dict with the single entry "v" holding the given element.
std::string WrapValue(const std::string& element)
{
    // Single values sit under a dictionary root because readPlist fills a dictionary_type. An
    // array at the root throws bad_any_cast, as a test below shows.
    return Wrap("<dict><key>v</key>" + element + "</dict>");
}

dictionary_type V(const boost::any& value)
{
    // The expected tree for a WrapValue input, keyed "v" as well, so a row pairs
    // WrapValue("<integer>-5</integer>") with V(-5LL).
    return dictionary_type{{"v", value}};
}

data_type Bytes(const std::string& text)
{
    // Copies the text's chars as data bytes, with no terminator: Bytes("Hello") is five bytes, the
    // same bytes the base64 text SGVsbG8= reads as in the table.
    return data_type(text.begin(), text.end());
}

// One row of the read table: a named input and either the exact exception text it must raise or
// the tree it must read as.
struct XMLReadCase
{
    const char* name;
    std::string input;
    const char* error; // nullptr: the read gives expected
    // Left empty on a row that must only read without error, such as the 500-deep nesting, where
    // the tree is not compared.
    boost::any expected;
    bool plistlibToo = false; // CPython's plistlib reads the input as expected too
};

// Writes depth openers, then depth closers, so Nested(2) is "<array><array></array></array>". With
// a dict opener that already holds a key, each level is the value of the level around it.
std::string Nested(int depth, const std::string& open = "<array>", const std::string& close = "</array>")
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += open;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}

// Widens the text to UTF-16 little endian by putting a zero byte after each char, behind the FF FE
// byte-order mark. Each ASCII char becomes the same character.
std::string UTF16LEWithBOM(const std::string& ascii)
{
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

std::vector<XMLReadCase> XMLReadCases()
{
    // The rows show the reader's rules. Integers read as long long, and as unsigned long long only
    // above LLONG_MAX, so 9223372036854775808 gives an unsigned value. Trailing text is dropped
    // and no digits give 0, while values beyond 64 bits throw. Text, CDATA and character
    // references join into one string. A binary reader is chosen only by the full "bplist00"
    // prefix. 500 arrays under the root read, while 600 throw "nesting too deep".
    return {
        {"integer negative", WrapValue("<integer>-5</integer>"), nullptr, V(-5LL)},
        {"integer with trailing text", WrapValue("<integer>12abc</integer>"), nullptr, V(12LL)},
        {"integer without digits", WrapValue("<integer>abc</integer>"), nullptr, V(0LL)},
        {"integer leading blanks and plus", WrapValue("<integer> +42</integer>"), nullptr, V(42LL)},
        {"integer beyond 32 bits", WrapValue("<integer>4294967296</integer>"), nullptr, V(4294967296LL)},
        {"integer 2^63 - 1", WrapValue("<integer>9223372036854775807</integer>"), nullptr, V(LLONG_MAX), true},
        {"integer -2^63", WrapValue("<integer>-9223372036854775808</integer>"), nullptr, V(LLONG_MIN), true},
        {"integer 2^63 unsigned", WrapValue("<integer>9223372036854775808</integer>"), nullptr,
         V(9223372036854775808ULL), true},
        {"integer 2^64 - 1 unsigned", WrapValue("<integer>18446744073709551615</integer>"), nullptr, V(ULLONG_MAX),
         true},
        {"integer 2^64 refused", WrapValue("<integer>18446744073709551616</integer>"), "Plist: integer out of range",
         {}},
        {"integer below -2^63 refused", WrapValue("<integer>-9223372036854775809</integer>"),
         "Plist: integer out of range", {}},
        {"integer far beyond 64 bits refused", WrapValue("<integer>99999999999999999999999</integer>"),
         "Plist: integer out of range", {}},
        {"integer minus zero", WrapValue("<integer>-0</integer>"), nullptr, V(0LL), true},
        {"integer empty", WrapValue("<integer/>"), nullptr, V(0LL)},
        {"real", WrapValue("<real>1.5</real>"), nullptr, V(1.5)},
        {"real exponent", WrapValue("<real> -2.5e3</real>"), nullptr, V(-2500.0)},
        {"real shortest text of a third", WrapValue("<real>0.3333333333333333</real>"), nullptr, V(1.0 / 3)},
        {"real not a number text", WrapValue("<real>abc</real>"), nullptr, V(0.0)},
        {"real overflow", WrapValue("<real>1e400</real>"), nullptr, V(HUGE_VAL)},
        {"string", WrapValue("<string>a &amp; b &lt;c&gt;</string>"), nullptr, V(std::string("a & b <c>"))},
        {"string empty element", WrapValue("<string/>"), nullptr, V(std::string())},
        {"string empty text", WrapValue("<string></string>"), nullptr, V(std::string())},
        {"string UTF-8", WrapValue("<string>Gr\xC3\xBC\xC3\x9F" "e \xE4\xB8\x96</string>"), nullptr,
         V(std::string("Gr\xC3\xBC\xC3\x9F" "e \xE4\xB8\x96"))},
        {"string character reference", WrapValue("<string>&#x1F600;</string>"), nullptr,
         V(std::string("\xF0\x9F\x98\x80"))},
        {"string of blanks kept", WrapValue("<string>   </string>"), nullptr, V(std::string("   ")), true},
        {"string of a line feed kept", WrapValue("<string>\n</string>"), nullptr, V(std::string("\n")), true},
        {"string of a tab and a CR LF kept", WrapValue("<string>\t\r\n</string>"), nullptr, V(std::string("\t\n")),
         true},
        {"key of a blank kept", Wrap("<dict><key> </key><true/></dict>"), nullptr, dictionary_type{{" ", true}},
         true},
        {"array of blank strings", WrapValue("<array>\n\t<string> </string>\n\t<string>\t</string>\n</array>"),
         nullptr, V(array_type{std::string(" "), std::string("\t")}), true},
        {"array of blanks only is empty", WrapValue("<array>\n\t</array>"), nullptr, V(array_type()), true},
        {"dict of blanks only is empty", WrapValue("<dict>\n</dict>"), nullptr, V(dictionary_type()), true},
        {"string text and CDATA joined", WrapValue("<string>x<![CDATA[y]]>z</string>"), nullptr,
         V(std::string("xyz")), true},
        {"string CDATA of markup", WrapValue("<string><![CDATA[<b>&amp;</b>]]></string>"), nullptr,
         V(std::string("<b>&amp;</b>")), true},
        {"string CDATA of a blank", WrapValue("<string><![CDATA[ ]]></string>"), nullptr, V(std::string(" ")), true},
        {"string text around a comment joined", WrapValue("<string>a<!-- note -->b</string>"), nullptr,
         V(std::string("ab")), true},
        {"key text and CDATA joined", Wrap("<dict><key>a<![CDATA[b]]>c</key><true/></dict>"), nullptr,
         dictionary_type{{"abc", true}}, true},
        {"integer text and CDATA joined", WrapValue("<integer>1<![CDATA[23]]></integer>"), nullptr, V(123LL), true},
        {"real CDATA and text joined", WrapValue("<real><![CDATA[1.]]>5</real>"), nullptr, V(1.5), true},
        {"data text and CDATA joined", WrapValue("<data>SGVs<![CDATA[bG8=]]></data>"), nullptr, V(Bytes("Hello")),
         true},
        {"date text and CDATA joined", WrapValue("<date>2001-01-01T<![CDATA[00:00:00Z]]></date>"), nullptr,
         V(PlistDate(978307200)), true},
        {"true with content", WrapValue("<true>ignored</true>"), nullptr, V(true)},
        {"false", WrapValue("<false/>"), nullptr, V(false)},
        {"data five bytes", WrapValue("<data>SGVsbG8=</data>"), nullptr, V(Bytes("Hello"))},
        {"data broken by line feeds and blanks", WrapValue("<data>\n\tSGV s\nbG8=\n</data>"), nullptr,
         V(Bytes("Hello"))},
        {"data without padding drops the last group", WrapValue("<data>SGVsbG8</data>"), nullptr, V(Bytes("Hel"))},
        {"data starting with padding", WrapValue("<data>=SGVsbG8=</data>"), nullptr, V(data_type())},
        {"data empty", WrapValue("<data></data>"), nullptr, V(data_type())},
        {"date", WrapValue("<date>2001-01-01T00:00:00Z</date>"), nullptr, V(PlistDate(978307200))},
        {"date before 1970", WrapValue("<date>1900-01-01T00:00:00Z</date>"), nullptr, V(PlistDate(-2208988800LL))},
        {"date one second before 1970", WrapValue("<date>1969-12-31T23:59:59Z</date>"), nullptr, V(PlistDate(-1))},
        {"date with month 13 is no date", WrapValue("<date>2000-13-01T00:00:00Z</date>"),
         "PlistDate: date out of range: 2000-13-01T00:00:00Z", {}},
        {"date of February 30th is no date", WrapValue("<date>2024-02-30T00:00:00Z</date>"),
         "PlistDate: date out of range: 2024-02-30T00:00:00Z", {}},
        {"date text incomplete", WrapValue("<date>2001-01-01</date>"), "PlistDate: date text invalid: 2001-01-01",
         {}},
        {"date empty", WrapValue("<date/>"), "PlistDate: date text invalid: ", {}},
        {"array in document order", WrapValue("<array><integer>1</integer><string>b</string><array/></array>"),
         nullptr, V(array_type{1LL, std::string("b"), array_type()})},
        {"dict key twice keeps the later value",
         Wrap("<dict><key>k</key><integer>1</integer><key>k</key><integer>2</integer></dict>"), nullptr,
         dictionary_type{{"k", 2LL}}},
        {"dict empty", Wrap("<dict/>"), nullptr, dictionary_type()},
        {"dict key without value", Wrap("<dict><key>K</key></dict>"),
         "Plist: XML dictionary value expected for key Kbut not found", {}},
        {"dict two keys in a row", Wrap("<dict><key>K</key><key>L</key><true/></dict>"),
         "Plist: XML dictionary value expected for key Kbut found another key node", {}},
        {"dict value where a key must stand", Wrap("<dict><string>x</string></dict>"),
         "Plist: XML dictionary key expected but not found", {}},
        {"dict stray text", Wrap("<dict>text<key>k</key><true/></dict>"),
         "Plist: XML dictionary key expected but not found", {}},
        {"unknown element", WrapValue("<set/>"), "Plist: XML unknown node type set", {}},
        {"empty plist element", "<plist version=\"1.0\"></plist>", "Plist: XML unknown node type ", {}},
        {"no plist element", "<other><dict/></other>", "Plist: XML unknown node type ", {}},
        {"text as the root", "<plist>text</plist>", "Plist: XML unknown node type ", {}},
        {"not well-formed", "<plist><dict></plist>", "Plist: XML parsed with error Start-end tags mismatch", {}},
        {"another binary version goes to the XML reader", "bplist01" + std::string(40, '\0'),
         "Plist: XML parsed with error No document element found", {}},
        {"short of the binary header", "bplist0", "Plist: XML parsed with error No document element found", {}},
        {"binary header decides even before XML", "bplist00<plist><dict/></plist>",
         "Plist: binary data too short", {}},
        {"nesting too deep", Wrap(Nested(600)), "Plist: nesting too deep", {}},
        {"nesting at the limit", WrapValue(Nested(500)), nullptr, {}},
        // Hostile depth: the parser builds the tree without recursion, the
        // reader walks it recursively and stops at the limit.
        {"nesting of 200,000 arrays", Wrap(Nested(200000)), "Plist: nesting too deep", {}},
        {"nesting of 200,000 dicts", Wrap(Nested(200000, "<dict><key>k</key>", "</dict>")),
         "Plist: nesting too deep", {}},
        {"200,000 elements nested inside a string", WrapValue("<string>" + Nested(200000, "<b>", "</b>") + "</string>"),
         nullptr, V(std::string())},
        {"UTF-16 document with byte-order mark",
         UTF16LEWithBOM("<?xml version=\"1.0\" encoding=\"UTF-16\"?><plist><dict><key>k</key>"
                        "<string>v</string></dict></plist>"),
         nullptr, dictionary_type{{"k", std::string("v")}}},
    };
}

TEST(PlistXMLRead, Table)
{
    // Gathers the plistlibToo rows, so that a single interpreter run at Check reads all of them.
    PlistlibExpectations plistlib;
    for (const XMLReadCase& row : XMLReadCases()) {
        if (row.plistlibToo)
            plistlib.Add(row.name, row.input, row.expected);
        SCOPED_TRACE(row.name);
        // The sentinel entry lets the catch branch check that a read which throws leaves the
        // caller's result as it was.
        dictionary_type result{{"before", true}};
        try {
            // Reads from memory, with the size as long long. Whether the binary or the XML reader
            // runs is decided from these bytes, as the bplist rows show.
            Plist::readPlist(row.input.data(), static_cast<long long>(row.input.size()), result);
            if (row.error) {
                ADD_FAILURE() << "read, expected the error: " << row.error;
            } else if (!row.expected.empty()) {
                EXPECT_TRUE(TreesMatch(row.expected, result));
            }
        } catch (const std::runtime_error& e) {
            // Only runtime_error is caught here. Any other exception, such as bad_any_cast, leaves
            // the loop and fails the whole test rather than one row.
            if (!row.error)
                ADD_FAILURE() << "unexpected error: " << e.what();
            else
                EXPECT_EQ(row.error, std::string(e.what()));
            EXPECT_TRUE(TreesMatch(dictionary_type{{"before", true}}, result)) << "a failed read changed the result";
        }
    }
    // Reports each disagreement with the row's name and the path of its scratch file.
    plistlib.Check();
}

TEST(PlistXMLRead, RootThatIsNotADictionaryIsACastFailure)
{
    // The array root parses as XML. The failure comes from casting the root to a dictionary, so it
    // is bad_any_cast rather than runtime_error.
    const std::string input = Wrap("<array><true/></array>");
    dictionary_type result{{"before", true}};
    EXPECT_THROW(Plist::readPlist(input.data(), static_cast<long long>(input.size()), result), boost::bad_any_cast);
    // Only the "before" entry remains: the failed cast did not touch the result.
    EXPECT_EQ(1u, result.size());
}

TEST(PlistXMLRead, DatesAreUTCWhateverTheTimeZone)
{
    const char* saved = std::getenv("TZ");
    // Copies TZ's value before setenv runs, since setenv may overwrite the string getenv points
    // at. A null pointer records that TZ was unset, which differs from set but empty.
    const std::string savedTZ = saved ? saved : "";
    // The zones include offsets of a whole, a half and three quarters of an hour. Every one must
    // give the same epoch, so the text's Z has to be read as UTC, whatever the local zone.
    for (const char* zone : {"UTC", "America/New_York", "Asia/Kolkata", "Pacific/Chatham"}) {
        SCOPED_TRACE(zone);
        setenv("TZ", zone, 1);
        // tzset makes the C library take up the new TZ before the read converts anything.
        tzset();
        const std::string input = WrapValue("<date>2024-07-01T12:34:56Z</date>");
        dictionary_type result;
        Plist::readPlist(input.data(), static_cast<long long>(input.size()), result);
        const PlistDate& date = boost::any_cast<const PlistDate&>(result["v"]);
        // 1719837296 is 19905 whole days plus 45296 seconds, and 45296 is 12:34:56 (43200 + 2040 +
        // 56), so any local-zone offset would show here.
        EXPECT_EQ(1719837296, date.timeAsEpoch());
        EXPECT_EQ("2024-07-01T12:34:56Z", date.timeAsXMLConvention());
    }
    // Puts TZ back as it was, or removes it, so later tests run in the zone they started with.
    if (saved)
        setenv("TZ", savedTZ.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// A date is read, or refused, as CPython's plistlib, as strict as Apple's
// reader, reads or refuses it: the full form and its shorter ones, each
// field within its range, leap days by the Gregorian rule, nothing carried
// over, and no other form.
TEST(PlistXMLRead, DatesAreReadAndRefusedAsPlistlibReadsAndRefusesThem)
{
    // Valid edges come first: leap days, years 0001 and 9999, one second before 1970. Then come
    // impossible fields: February 30th, 1900-02-29 (not a leap year by the century rule), day 0,
    // month 13, hour 24, minute and second 60.
    const char* const texts[] = {
        "2024-02-29T00:00:00Z", "2000-02-29T12:00:00Z", "2023-02-28T23:59:59Z", "2024-04-30T23:59:59Z",
        "0001-01-01T00:00:00Z", "9999-12-31T23:59:59Z", "1969-12-31T23:59:59Z", "2024-02-30T00:00:00Z",
        "2023-02-29T00:00:00Z", "1900-02-29T00:00:00Z", "2024-04-31T00:00:00Z", "2024-01-00T00:00:00Z",
        "2024-13-01T00:00:00Z", "2024-00-10T00:00:00Z", "2024-01-01T24:00:00Z", "2024-01-01T00:60:00Z",
        "2024-01-01T00:00:60Z", "0000-12-31T23:59:59Z", "9999-12-32T00:00:00Z",
        // The shorter forms, and what is no form at all: an offset, a
        // fraction, a blank before, no Z, one digit to a field.
        "2024-01-01T00:00Z", "2024-01-01T00Z", "2024-01-01Z", "2024-01Z", "2024Z", "2024-01-01TZ",
        "2024-01-01T00:Z", "2024-01-01T00:00:00+01:00", "2024-01-01T01:00:00+01:00Z", "2024-01-01T00:00:00.5Z",
        " 2024-01-01T00:00:00Z", "2024-01-01T00:00:00", "2024-1-01T00:00:00Z", "2024-01-01T0:00:00Z",
        "+2024-01-01T00:00:00Z", "2024-01-01T00:00:00Z ", "2024-01-01T00:00:00Zjunk", "20240-01-01T00:00:00Z",
    };
    std::vector<std::string> paths;
    // One scratch file per date text, so plistlib reads all of them in one interpreter run.
    for (const char* text : texts)
        paths.push_back(PlistlibFile(WrapValue(std::string("<date>") + text + "</date>")));
    // One line per path, either ValueView's text or "!" and plistlib's refusal.
    const std::vector<std::string> theirs = PlistlibViews(paths);
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        dictionary_type ours;
        std::string view;
        try {
            // Our reader opens the same files by path, so both readers see the same bytes.
            Plist::readPlist(paths[i], ours);
            view = ValueView(ours);
        } catch (const std::runtime_error& e) {
            // A refusal is given the same "!" mark that plistlib's lines use. The messages
            // themselves differ between the readers.
            view = std::string("!") + e.what();
        }
        // Both readers must accept, or both refuse, every text. Only accepted dates compare their
        // full view, since refusals are worded differently.
        EXPECT_EQ(view[0] == '!', theirs[i][0] == '!') << view << "\n" << theirs[i];
        if (view[0] != '!')
            EXPECT_EQ(view, theirs[i]);
    }
}

TEST(PlistXMLRead, RealsIgnoreTheUsersLocale)
{
    // A program running under a locale with a decimal comma must still read
    // and write the decimal point of the file format.
    const ScratchFolder scratch;
    // setlocale returns null when the named locale is not installed on this system.
    if (!setlocale(LC_ALL, "de_DE.UTF-8")) {
        // Not generated on this system: compile it into a private folder.
        const std::string& dir = scratch.Path();
        // localedef compiles the locale into the scratch folder, and LOCPATH then points the C
        // library at that folder.
        const ProcessResult made =
            RunProcess({"/usr/bin/localedef", "-i", "de_DE", "-f", "UTF-8", dir + "/de_DE.UTF-8"});
        ASSERT_EQ(0, made.status) << "localedef failed";
        setenv("LOCPATH", dir.c_str(), 1);
        ASSERT_TRUE(setlocale(LC_ALL, "de_DE.UTF-8"));
    }
    // Checks the premise: without a comma as decimal point, the read and write below would not
    // exercise anything.
    ASSERT_STREQ(",", localeconv()->decimal_point);
    const std::string input = WrapValue("<real>1.5</real>");
    dictionary_type result;
    Plist::readPlist(input.data(), static_cast<long long>(input.size()), result);
    std::ostringstream out;
    Plist::writePlistXML(out, result);
    // Goes back to the C locale before the checks, so the comparisons and later tests run without
    // the comma.
    setlocale(LC_ALL, "C");
    EXPECT_TRUE(TreesMatch(V(1.5), result));
    // The written text must keep the point, as "1.5" and never "1,5".
    EXPECT_NE(std::string::npos, out.str().find("<real>1.5</real>"));
}

// --- Writing ---------------------------------------------------------------------

data_type Counting(size_t size)
{
    data_type bytes(size);
    // Each byte is i * 7 + 3 cut to a char, so the data is not all alike: byte 40 is 283, which is
    // stored as 27.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 + 3);
    return bytes;
}

// Every type the XML writer takes, in every form it writes; the same tree is
// in tests/data/plist/every-type.plist.
dictionary_type EveryType()
{
    // Integers come as int, long, short, long long and unsigned long long, and reals as double and
    // float. Each C++ type the writer takes thus reaches the golden file. Keys are spelled so
    // their byte order is the order written.
    return dictionary_type{
        {"CFBundleName", std::string("Reader")},
        {"application-identifier", std::string("ABCDE12345.com.example.reader")},
        {"array", array_type{std::string("first"), 2LL, array_type(), dictionary_type(),
                             array_type{true, false}}},
        {"bool-false", false},
        {"bool-true", true},
        {"data-54-bytes", Counting(54)},
        {"data-55-bytes", Counting(55)},
        {"data-empty", data_type()},
        {"data-five-bytes", Bytes("Hello")},
        {"date-1900", PlistDate(-2208988800LL)},
        {"date-2001", PlistDate(978307200)},
        {"dict-empty", dictionary_type()},
        {"dict-nested", dictionary_type{{"inner", dictionary_type{{"deep", std::string("value")}}}}},
        {"integer-int", 42},
        {"integer-long", -7L},
        {"integer-long-long-big", 4294967296LL},
        {"integer-long-long-max", LLONG_MAX},
        {"integer-long-long-min", LLONG_MIN},
        {"integer-short", short(7)},
        {"integer-unsigned-max", ULLONG_MAX},
        {"integer-zero", 0LL},
        {"real-double-tenth", 0.1},
        {"real-double-third", 1.0 / 3},
        {"real-float-tenth", 0.1f},
        {"real-large", 1e20},
        {"real-negative", -2.5},
        {"real-smallest", DBL_TRUE_MIN},
        {"real-zero", 0.0},
        {"string-empty", std::string()},
        {"string-escaped", std::string("a & b < c > d \"q\" 'a'")},
        {"string-utf8", std::string("Gr\xC3\xBC\xC3\x9F" "e, \xE4\xB8\x96\xE7\x95\x8C")},
    };
}

TEST(PlistXMLWrite, GoldenFileOfEveryType)
{
    const ScratchFolder scratch;
    const std::string& dir = scratch.Path();
    const std::string path = dir + "/every-type.plist";
    // The path overload and, below, the stream overload must both write exactly the stored golden
    // bytes.
    Plist::writePlistXML(path, EveryType());
    EXPECT_EQ(ReadFile(DataPath("every-type.plist")), ReadFile(path));
    // This compares plistlib's reading with our reader's reading of the same file, not with
    // EveryType, so the types the tree was built with play no part.
    EXPECT_TRUE(PlistlibAgrees(path));

    std::ostringstream stream;
    Plist::writePlistXML(stream, EveryType());
    EXPECT_EQ(ReadFile(DataPath("every-type.plist")), stream.str());
}

TEST(PlistXMLWrite, GoldenFileReadsBackAsTheTree)
{
    dictionary_type result;
    Plist::readPlist(DataPath("every-type.plist"), result);
    // The comparison is with Normalised(EveryType()), since reading back gives the readers' types
    // rather than every C++ type the tree was built with.
    EXPECT_TRUE(TreesMatch(Normalised(EveryType()), result));
}

TEST(PlistXMLWrite, RealsReadBackTheSameValue)
{
    // Includes -0.0, the smallest subnormal (5e-324 and DBL_TRUE_MIN), the largest finite double
    // and values whose shortest text is long, such as 0.30000000000000004.
    const double values[] = {0.1, 1.0 / 3, 2.0 / 3, 1e-300, 1.7976931348623157e308, DBL_TRUE_MIN, -0.0,
                             123456789.123456789, 6.02214076e23, 5e-324, 0.30000000000000004, 1e16, 1e21};
    PlistlibExpectations plistlib;
    for (double value : values) {
        SCOPED_TRACE(value);
        std::ostringstream out;
        Plist::writePlistXML(out, V(value));
        dictionary_type result;
        // Each double is written and then read back from the same text. plistlib's check compares
        // IEEE bits through ValueView, so -0.0 reading as 0.0 would show there.
        Plist::readPlist(out.str().data(), static_cast<long long>(out.str().size()), result);
        EXPECT_TRUE(TreesMatch(V(value), result)) << out.str();
        // The written text doubles as the row's name in plistlib's failure messages.
        plistlib.Add(out.str(), out.str(), V(value));
    }
    plistlib.Check();
}

TEST(PlistXMLWrite, KeysInByteOrderWhateverTheInputOrder)
{
    // The keys are given out of order. The written order must follow their bytes: "B" (0x42), then
    // "a" (0x61), then "b" (0x62), then the two-byte letter, whose lead byte is 0xC3.
    const std::string input = Wrap("<dict><key>b</key><true/><key>B</key><true/><key>\xC3\xA4</key><true/>"
                                   "<key>a</key><true/></dict>");
    dictionary_type result;
    Plist::readPlist(input.data(), static_cast<long long>(input.size()), result);
    std::ostringstream out;
    Plist::writePlistXML(out, result);
    const std::string text = out.str();
    const size_t upper = text.find("<key>B</key>"), a = text.find("<key>a</key>"), b = text.find("<key>b</key>"),
                 umlaut = text.find("<key>\xC3\xA4</key>");
    // Only this find needs an assert. A missing "B", "a" or "b" gives npos, the largest size_t,
    // and that already breaks one of the EXPECT_LT checks below, while a missing umlaut would pass
    // them all.
    ASSERT_NE(std::string::npos, umlaut);
    EXPECT_LT(upper, a);
    EXPECT_LT(a, b);
    EXPECT_LT(b, umlaut);
}

TEST(PlistXMLWrite, UnknownTypesAreRefusedBeforeTheFileIsTouched)
{
    const ScratchFolder scratch;
    const std::string& dir = scratch.Path();
    const std::string path = dir + "/existing.plist";
    // A file with known contents, so the test can tell whether a refused write touched it.
    WriteFile(path, "precious");
    // u16string, char, unsigned int and vector<int> are types the writer refuses. Each sits inside
    // an array, so refusal is tested below the root as well.
    const boost::any values[] = {std::u16string(u"wide"), 'c', 1u, std::vector<int>{1}};
    for (const boost::any& value : values) {
        try {
            Plist::writePlistXML(path, dictionary_type{{"k", array_type{value}}});
            ADD_FAILURE() << "written: " << Describe(value);
        } catch (const std::runtime_error& e) {
            // rfind at 0 matches only at the start, so the message must begin with this prefix.
            EXPECT_EQ(0u, std::string(e.what()).rfind("Plist Error: Can't serialize type ", 0)) << e.what();
        }
    }
    // None of the refused writes changed the file that was already there.
    EXPECT_EQ("precious", ReadFile(path));
    try {
        // The same refusal at the top level must name the type in its message, here as char16_t.
        Plist::writePlistXML(path, dictionary_type{{"k", std::u16string(u"wide")}});
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string::npos, std::string(e.what()).find("char16_t")) << e.what();
    }
}

TEST(PlistXMLWrite, FailedFileWritesAreReported)
{
    const ScratchFolder scratch;
    const std::string& dir = scratch.Path();
    const dictionary_type tree = EveryType();
    // One failing path and the exact message each writer must give for it.
    struct Case
    {
        std::string path;
        std::string error;
    } cases[] = {
        {dir + "/missing-folder/out.plist", "Can't create file: " + dir + "/missing-folder/out.plist"},
        {dir, "Can't create file: " + dir},
        {"/dev/full", "Can't write file: /dev/full"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.path);
        // /dev/full opens but fails every write, which separates "Can't write" from "Can't
        // create". That row is skipped where the device can't be opened for writing.
        if (row.path == "/dev/full" && access("/dev/full", W_OK) != 0)
            continue; // a container without the device: the other rows still run
        // Both writers must report the same text for the same path.
        for (bool binary : {false, true}) {
            try {
                if (binary)
                    Plist::writePlistBinary(row.path, tree);
                else
                    Plist::writePlistXML(row.path, tree);
                ADD_FAILURE() << "reported as written";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(row.error, e.what());
            }
        }
    }
}

// --- Reading entry points --------------------------------------------------------

TEST(PlistRead, EntryPoints)
{
    // Pre-filled so the check further down can confirm that none of the failed reads changed it.
    dictionary_type result{{"before", true}};
    // The inner catch checks the message, then rethrows so that EXPECT_THROW also confirms the
    // type is runtime_error.
    EXPECT_THROW(
        try { Plist::readPlist(std::string("/nonexistent/x.plist"), result); } catch (const std::runtime_error& e) {
            EXPECT_STREQ("Can't open file: /nonexistent/x.plist", e.what());
            throw;
        },
        std::runtime_error);

    // A stream with no bytes at all fails with its own message, before any XML parsing.
    std::istringstream empty("");
    EXPECT_THROW(
        try { Plist::readPlist(empty, result); } catch (const std::runtime_error& e) {
            EXPECT_STREQ("Can't read zero length data", e.what());
            throw;
        },
        std::runtime_error);

    // A folder opens like a file on Linux and reports an absurd size.
    const ScratchFolder scratch;
    const std::string& folder = scratch.Path();
    EXPECT_THROW(
        try { Plist::readPlist(folder, result); } catch (const std::runtime_error& e) {
            EXPECT_EQ("Can't open file: " + folder, e.what());
            throw;
        },
        std::runtime_error);
    // A folder may open as an ifstream on Linux, but reading from it must still throw, with any
    // message.
    std::ifstream opened(folder, std::ios::binary);
    EXPECT_THROW(Plist::readPlist(opened, result), std::runtime_error);

    // A null pointer throws even with a nonzero size, and a zero size throws even with a real
    // pointer.
    EXPECT_THROW(
        try { Plist::readPlist(nullptr, 10, result); } catch (const std::runtime_error& e) {
            EXPECT_STREQ("Plist: Empty plist data", e.what());
            throw;
        },
        std::runtime_error);
    EXPECT_THROW(Plist::readPlist("x", 0, result), std::runtime_error);
    // Still just "before": none of the failed reads above changed the result.
    EXPECT_EQ(1u, result.size());

    // A stream is read from its current position, not from its start.
    const std::string document = Wrap("<dict><key>k</key><true/></dict>");
    std::istringstream prefixed("JUNK" + document);
    // seekg(4) moves the stream just past "JUNK", and the document is read from there.
    prefixed.seekg(4);
    Plist::readPlist(prefixed, result);
    EXPECT_TRUE(TreesMatch(dictionary_type{{"k", true}}, result));

    // The result is replaced, not merged.
    const std::string other = Wrap("<dict><key>j</key><false/></dict>");
    std::istringstream stream(other);
    // result holds "k" from the previous read. Afterwards only "j" may be in it.
    Plist::readPlist(stream, result);
    EXPECT_TRUE(TreesMatch(dictionary_type{{"j", false}}, result));
}

// One tree is written in both forms and each file is read back by path, the reader choosing the
// form from its bytes. plistlib must read both as the normalised tree.
TEST(PlistRead, FileInEitherForm)
{
    const ScratchFolder scratch;
    const std::string& dir = scratch.Path();
    dictionary_type tree = EveryType();
    // The binary form keeps a float's exact value, the XML form its shortest text.
    tree.erase("real-float-tenth");
    Plist::writePlistXML(dir + "/x.plist", tree);
    Plist::writePlistBinary(dir + "/b.plist", tree);
    // The binary file must begin with "bplist00", the header that sends a read to the binary
    // reader.
    EXPECT_EQ(0u, ReadFile(dir + "/b.plist").rfind("bplist00", 0));
    for (const char* name : {"/x.plist", "/b.plist"}) {
        SCOPED_TRACE(name);
        dictionary_type result;
        Plist::readPlist(dir + name, result);
        EXPECT_TRUE(TreesMatch(Normalised(tree), result));
        // plistlib must read each file as the normalised tree, the same tree our reader is
        // compared with above.
        EXPECT_TRUE(PlistlibReads(dir + name, Normalised(tree)));
    }
}

} // namespace
