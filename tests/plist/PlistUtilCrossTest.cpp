// tw-test: plist
// Cross-checks with Debian's plistutil (libplist): what we write it reads as
// the same tree, and what it writes we read as the same tree, in both forms.
#include "PlistTestSupport.h"
#include "PlistlibView.h"

#include "plist/Plist.hpp"

#include <climits>

using namespace PlistTest;

namespace {

const char* const kPlistUtil = "/usr/bin/plistutil";

data_type Noise(size_t size)
{
    data_type bytes(size);
    uint32_t state = 12345;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 16);
    }
    return bytes;
}

// Non-ASCII text (as the binary writer takes it, UTF-16, and as UTF-8),
// integers to both ends of 64 bits, reals that need all their digits, dates
// on both sides of both epochs, data with every byte value.
dictionary_type CrossTree()
{
    return dictionary_type{
        {"CFBundleDisplayName", std::u16string(u"Gr\u00fc\u00dfe \U0001F600 \u4e16\u754c")},
        {"cl\xC3\xA9", std::string("UTF-8 value \xC3\xA9")},
        {"integers", array_type{0LL, 1LL, 255LL, 256LL, 65535LL, 65536LL, 4294967295LL, 4294967296LL, -1LL,
                                -4294967296LL, LLONG_MAX, LLONG_MIN}},
        {"reals", array_type{0.0, 0.1, 1.0 / 3, -2.5, 1e300, 5e-324, 6.02214076e23, 123456789.125}},
        {"dates", array_type{PlistDate(-2208988800LL), PlistDate(0), PlistDate(978307200), PlistDate(-1),
                             PlistDate(2208988799LL)}},
        {"data", array_type{data_type(), Noise(1), Noise(1000)}},
        {"nested", dictionary_type{{"empty-array", array_type()},
                                   {"empty-dict", dictionary_type()},
                                   {"deeper", array_type{dictionary_type{{"yes", true}, {"no", false}}}}}},
        {"long string", std::string(300, 's')},
    };
}

class PlistUtilCross : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(0, access(kPlistUtil, X_OK)) << "plistutil not found: install libplist-utils";
        _dir = _scratch.Path();
    }

    // plistutil converts in into out, in the given form ("bin" or "xml").
    void Convert(const std::string& in, const std::string& out, const char* form)
    {
        const ProcessResult run = RunProcess({kPlistUtil, "-i", in, "-o", out, "-f", form});
        ASSERT_EQ(0, run.status) << "plistutil failed on " << in;
    }

    dictionary_type Read(const std::string& path)
    {
        dictionary_type result;
        Plist::readPlist(path, result);
        return result;
    }

    const ScratchFolder _scratch;
    std::string _dir;
};

TEST_F(PlistUtilCross, OurBinaryReadByPlistUtil)
{
    const dictionary_type tree = CrossTree();
    Plist::writePlistBinary(_dir + "/ours.bplist", tree);
    // Its XML rendering of our file, and its own binary re-encoding of it.
    Convert(_dir + "/ours.bplist", _dir + "/its.xml", "xml");
    Convert(_dir + "/ours.bplist", _dir + "/its.bplist", "bin");
    EXPECT_TRUE(TreesMatch(Normalised(tree), Read(_dir + "/its.xml")));
    EXPECT_TRUE(TreesMatch(Normalised(tree), Read(_dir + "/its.bplist")));
    EXPECT_TRUE(PlistlibReads(_dir + "/ours.bplist", Normalised(tree)));
}

TEST_F(PlistUtilCross, OurXMLReadByPlistUtil)
{
    dictionary_type tree = CrossTree();
    tree["CFBundleDisplayName"] = Normalised(tree["CFBundleDisplayName"]); // XML holds UTF-8 only
    Plist::writePlistXML(_dir + "/ours.plist", tree);
    Convert(_dir + "/ours.plist", _dir + "/its.bplist", "bin");
    Convert(_dir + "/ours.plist", _dir + "/its.xml", "xml");
    const std::string itsBinary = ReadFile(_dir + "/its.bplist");
    ASSERT_EQ(0u, itsBinary.rfind("bplist00", 0));
    // It writes non-ASCII strings as UTF-16 objects.
    EXPECT_NE(std::string::npos, itsBinary.find(std::string("\x00\xFC\x00\xDF", 4)));
    EXPECT_TRUE(TreesMatch(tree, Read(_dir + "/its.bplist")));
    EXPECT_TRUE(TreesMatch(tree, Read(_dir + "/its.xml")));
    EXPECT_TRUE(PlistlibReads(_dir + "/ours.plist", Normalised(tree)));
}

// Unsigned 64-bit integers beyond the signed range: plistutil writes them as
// 16-byte integers; both forms read back as the same values, and what we
// write of them, in either form, plistutil and plistlib read alike.
TEST_F(PlistUtilCross, IntegersBeyondTheSignedRange)
{
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                            "<key>max</key><integer>18446744073709551615</integer>"
                            "<key>high</key><integer>9223372036854775808</integer>"
                            "<key>low</key><integer>-9223372036854775808</integer>"
                            "</dict></plist>\n";
    WriteFile(_dir + "/big.plist", xml);
    Convert(_dir + "/big.plist", _dir + "/big.bplist", "bin");
    const dictionary_type expected{{"max", ULLONG_MAX}, {"high", 9223372036854775808ULL}, {"low", LLONG_MIN}};
    EXPECT_TRUE(TreesMatch(expected, Read(_dir + "/big.plist")));
    EXPECT_TRUE(TreesMatch(expected, Read(_dir + "/big.bplist")));

    Plist::writePlistBinary(_dir + "/ours.bplist", expected);
    Plist::writePlistXML(_dir + "/ours.plist", expected);
    for (const char* ours : {"/ours.bplist", "/ours.plist"}) {
        SCOPED_TRACE(ours);
        Convert(_dir + ours, _dir + "/its.plist", "xml");
        EXPECT_TRUE(TreesMatch(expected, Read(_dir + "/its.plist")));
        EXPECT_TRUE(PlistlibReads(_dir + ours, expected));
    }
}

} // namespace
