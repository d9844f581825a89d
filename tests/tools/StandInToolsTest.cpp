// The output forms of our stand-ins for Apple's tools, as the program and
// the scripts around it read them.
#include <gtest/gtest.h>

#include "SigningFixture.h"
#include "TestSupport.h"

#include <sys/stat.h>

using namespace tw::test;

namespace {

std::string Tool(const std::string& name)
{
    return ResourcesDir() + "/tools/" + name;
}

// Holds strings, booleans, integers, a real, data, a date, and an array with a nested dictionary
// and an empty array; the keys are not in sorted order, so the printed form also checks sorting.
const char* const kSample =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<plist version=\"1.0\">\n<dict>\n"
    "\t<key>CFBundleVersion</key>\n\t<string>14161</string>\n"
    "\t<key>Flag</key>\n\t<true/>\n"
    "\t<key>Off</key>\n\t<false/>\n"
    "\t<key>Count</key>\n\t<integer>-42</integer>\n"
    "\t<key>Huge</key>\n\t<integer>18446744073709551615</integer>\n"
    "\t<key>Ratio</key>\n\t<real>0.1</real>\n"
    "\t<key>Bytes</key>\n\t<data>AQID</data>\n"
    "\t<key>When</key>\n\t<date>2024-02-29T12:30:00Z</date>\n"
    "\t<key>Text</key>\n\t<string>say \"hi\"</string>\n"
    "\t<key>List</key>\n\t<array>\n\t\t<string>a</string>\n\t\t<dict>\n\t\t\t<key>k</key>\n"
    "\t\t\t<integer>1</integer>\n\t\t</dict>\n\t\t<array/>\n\t</array>\n"
    "</dict>\n</plist>\n";

// The expected output of -p: keys sorted, two spaces of indent per level, array items numbered
// from 0, inner quotes escaped with a backslash, and the integer at the top of the unsigned 64-bit
// range printed whole.
const char* const kSamplePrinted =
    "{\n"
    "  \"Bytes\" => {length = 3, bytes = 0x010203}\n"
    "  \"CFBundleVersion\" => \"14161\"\n"
    "  \"Count\" => -42\n"
    "  \"Flag\" => true\n"
    "  \"Huge\" => 18446744073709551615\n"
    "  \"List\" => [\n"
    "    0 => \"a\"\n"
    "    1 => {\n"
    "      \"k\" => 1\n"
    "    }\n"
    "    2 => [\n"
    "    ]\n"
    "  ]\n"
    "  \"Off\" => false\n"
    "  \"Ratio\" => 0.1\n"
    "  \"Text\" => \"say \\\"hi\\\"\"\n"
    "  \"When\" => 2024-02-29 12:30:00 +0000\n"
    "}\n";

} // namespace

TEST(Plutil, PrintsXMLAndBinaryListsInApplesForm)
{
    std::string folder = MakeTempDir("plutil");
    std::string xml = folder + "/sample.plist";
    std::string binary = folder + "/sample.bplist";
    ASSERT_TRUE(WriteFile(xml, kSample));
    // An independent writer makes the binary form.
    std::string output;
    ASSERT_EQ(RunProcess({"/usr/bin/plistutil", "-i", xml, "-o", binary, "-f", "bin"}, &output, 60), 0) << output;

    // Both forms of the same list must print exactly the same text.
    for (const std::string& file : {xml, binary}) {
        SCOPED_TRACE(file);
        ASSERT_EQ(RunProcess({Tool("plutil"), "-p", file}, &output, 60), 0) << output;
        EXPECT_EQ(output, kSamplePrinted);
    }

    // The Xcode check's pipeline of the Apple world reads the same value.
    ASSERT_EQ(RunProcess({"/bin/sh", "-c",
                          "\"$0\" -p \"$1\" | awk '/CFBundleVersion/ {print substr($3,2, length($3)-2)}'",
                          Tool("plutil"), xml},
                         &output, 60),
              0);
    // Worked case: the line  "CFBundleVersion" => "14161"  splits into the fields
    // "CFBundleVersion", => and "14161", and substr drops the first and last character of the
    // third field, leaving 14161.
    EXPECT_EQ(output, "14161\n");



    // Conversion gives a list plistutil reads back the same.
    std::string converted = folder + "/converted.plist";
    ASSERT_EQ(RunProcess({Tool("plutil"), "-convert", "binary1", "-o", converted, xml}, &output, 60), 0) << output;
    // A binary list begins with the eight bytes bplist00, so this checks the form without parsing
    // it.
    EXPECT_EQ(ReadFile(converted).compare(0, 8, "bplist00"), 0);
    ASSERT_EQ(RunProcess({Tool("plutil"), "-p", converted}, &output, 60), 0);
    EXPECT_EQ(output, kSamplePrinted);
}

// A binary list {"a": value}, its value object given as bytes, laid out as
// another writer would.
std::string BinaryWithValue(const std::string& object)
{
    // The object part follows the eight-byte header; it is fixed except for the value object
    // appended last, which each row supplies.
    const std::string objects = std::string("\xD1\x01\x02\x51\x61", 5) + object;
    std::string file = "bplist00" + objects;
    // Offset at which the offset table starts, stored as the final byte of the trailer below.
    const size_t table = file.size();
    file += std::string("\x08\x0B\x0D", 3);
    file += std::string(6, '\0') + "\x01\x01" + std::string(7, '\0') + "\x03" + std::string(8, '\0');
    // The offset is stored in a single char, which holds only while everything before the table
    // stays under 256 bytes, as the short value objects used here do.
    file += std::string(7, '\0') + char(table);
    return file;
}

TEST(Plutil, LintTellsValidFromInvalidLists)
{
    std::string folder = MakeTempDir("lint");
    std::string output;
    ASSERT_TRUE(WriteFile(folder + "/utf16.plist", "<plist><dict><key>a</key><string>Gr\xC3\xBC\xC3\x9F" "e</string>"
                                                   "</dict></plist>"));
    ASSERT_EQ(RunProcess({"/usr/bin/plistutil", "-i", folder + "/utf16.plist", "-o", folder + "/utf16.bplist", "-f",
                          "bin"},
                         &output, 60),
              0)
        << output;
    // One lint case: bytes is written to name unless empty, and reported is the start of the
    // expected message after "path: ", or null when the file must pass.
    struct Row
    {
        const char* what;
        std::string name;
        std::string bytes; // empty: the file is not made
        const char* reported; // null: "OK"
    } rows[] = {
        {"XML list", "sample.plist", kSample, nullptr},
        {"binary list with ASCII and UTF-16 text", "utf16.bplist", "", nullptr},
        {"binary list of ASCII text", "ascii.bplist", BinaryWithValue("\x53\x61\x62\x63"), nullptr},
        {"non-ASCII bytes in an ASCII string object", "utf8-in-ascii.bplist", BinaryWithValue("\x52\xC3\xA9"),
         "Plist: non-ASCII byte in an ASCII string"},
        {"not a list", "junk.plist", "not a list", "Plist: XML parsed with error"},
        {"missing file", "missing.plist", "", "cannot be read"},
    };
    std::vector<std::string> all = {Tool("plutil"), "-lint"};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string path = folder + "/" + row.name;
        // Empty bytes leave the file alone: the UTF-16 row uses the file plistutil made above, and
        // the missing-file row must stay absent.
        if (!row.bytes.empty())
            ASSERT_TRUE(WriteFile(path, row.bytes));
        // Every path also goes into one combined run at the end, in row order.
        all.push_back(path);
        const int status = RunProcess({Tool("plutil"), "-lint", path}, &output, 60);
        // Printing must agree with linting: a file that lints OK prints with status 0, and one
        // that fails lint also fails to print.
        const int printed = RunProcess({Tool("plutil"), "-p", path}, nullptr, 60);
        if (!row.reported) {
            EXPECT_EQ(status, 0) << output;
            EXPECT_EQ(output, path + ": OK\n");
            EXPECT_EQ(printed, 0);
        } else {
            EXPECT_NE(status, 0) << output;
            // rfind at position 0 is a prefix test, so only the start of the message is fixed and
            // the tool may add detail after it.
            EXPECT_EQ(output.rfind(path + ": " + row.reported, 0), 0u) << output;
            EXPECT_NE(printed, 0);
        }
    }
    // Several files: each reported, and the whole run fails for one of them.
    EXPECT_NE(RunProcess(all, &output, 60), 0);
    EXPECT_NE(output.find(folder + "/ascii.bplist: OK\n"), std::string::npos) << output;
    EXPECT_NE(output.find(folder + "/utf8-in-ascii.bplist: Plist: non-ASCII"), std::string::npos) << output;
}

TEST(Security, ListsAndPrintsInApplesForm)
{
    SigningFixture signing;
    const SigningIdentity& dist = signing.Distribution();
    const SigningIdentity& dev = signing.Development();
    const SigningIdentity& expired = signing.Expired();
    std::string keychain = signing.KeychainFolder();
    std::string output;

    // With -v only valid identities are listed, numbered from 1 and followed by their count, so
    // the expired one must be absent.
    ASSERT_EQ(RunProcess({Tool("security"), "find-identity", "-v", "-p", "codesigning", keychain}, &output, 60), 0);
    EXPECT_EQ(output, "  1) " + dist.sha1 + " \"" + dist.name + "\"\n" + "  2) " + dev.sha1 + " \"" + dev.name +
                          "\"\n" + "     2 valid identities found\n");

    // Without -v the expired identity is listed too, as the third entry, with the expiry error
    // after its name.
    ASSERT_EQ(RunProcess({Tool("security"), "find-identity", "-p", "codesigning", keychain}, &output, 60), 0);
    EXPECT_NE(output.find("  3) " + expired.sha1 + " \"" + expired.name + "\" (CSSMERR_TP_CERT_EXPIRED)\n"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("     3 identities found\n"), std::string::npos) << output;

    // The certificate blocks: SHA-256, SHA-1, then the PEM text; a name
    // matches as a part of the common name.
    ASSERT_EQ(RunProcess({Tool("security"), "find-certificate", "-a", "-p", "-Z", "-c", "Tomewright Expired", keychain},
                         &output, 60),
              0);
    // The block starts with the SHA-256 line, and the SHA-1 line is followed directly by the PEM
    // text.
    EXPECT_EQ(output.find("SHA-256 hash: "), 0u) << output;
    EXPECT_NE(output.find("\nSHA-1 hash: " + expired.sha1 + "\n" + expired.certPem), std::string::npos) << output;
    // A name that matches no certificate gives status 44, not 0.
    EXPECT_EQ(RunProcess({Tool("security"), "find-certificate", "-a", "-p", "-Z", "-c", "Nobody", keychain},
                         &output, 60),
              44);

    // A key that is not the certificate's makes no identity.
    IdentitySpec recipe;
    recipe.name = "iPhone Distribution: Wrong Key (TWTEAM0007)";
    // The new certificate is paired below with the distribution identity's key file, so key and
    // certificate do not belong together.
    SigningIdentity wrong = signing.MakeIdentity(recipe);
    WriteFile(keychain + "/5-wrong.pem", wrong.certPem);
    WriteFile(keychain + "/5-wrong.key", ReadFile(dist.keyFile));
    chmod((keychain + "/5-wrong.key").c_str(), 0600);
    // A certificate without code signing makes no code-signing identity.
    recipe.name = "iPhone Distribution: No Code Signing (TWTEAM0008)";
    recipe.codeSigning = false;
    // With codeSigning false the certificate is still added as a combined PEM file, but must not
    // show in the code-signing listing.
    signing.AddToKeychain(signing.MakeIdentity(recipe), KeychainForm::CombinedPem, "6-client");
    ASSERT_EQ(RunProcess({Tool("security"), "find-identity", "-v", "-p", "codesigning", keychain}, &output, 60), 0);
    EXPECT_EQ(output.find("Wrong Key\""), std::string::npos) << output;
    EXPECT_EQ(output.find("No Code Signing"), std::string::npos) << output;
    // The mismatched key is reported in the output instead of being dropped silently, and the
    // count stays at the fixture's two valid identities.
    EXPECT_NE(output.find("does not belong"), std::string::npos) << output;
    EXPECT_NE(output.find("     2 valid identities found\n"), std::string::npos) << output;

    // A line end inside a name cannot start a line of the listing.
    recipe.name = "iPhone Distribution: A\n  9) B";
    recipe.codeSigning = true;
    // The name holds a line end followed by text shaped like a numbered entry of the listing.
    signing.AddToKeychain(signing.MakeIdentity(recipe), KeychainForm::CombinedPem, "7-forged");
    ASSERT_EQ(RunProcess({Tool("security"), "find-identity", "-v", "-p", "codesigning", keychain}, &output, 60), 0);
    EXPECT_EQ(output.find("\n  9)"), std::string::npos) << output;
    // The line end is printed as a question mark, so the forged entry stays inside the quoted
    // name.
    EXPECT_NE(output.find("\"iPhone Distribution: A?  9) B\"\n"), std::string::npos) << output;

    // An empty or missing keychain lists nothing, successfully.
    ASSERT_EQ(RunProcess({Tool("security"), "find-identity", "-v", "-p", "codesigning", keychain + "/none"},
                         &output, 60),
              0);
    // A folder that does not exist counts as an empty keychain: status 0 and a count of zero.
    EXPECT_EQ(output, "     0 valid identities found\n");
}

TEST(Xcrun, AnswersForActoolOnly)
{
    std::string output;
    // actool -v answers with an XML list that holds the actool version key.
    ASSERT_EQ(RunProcess({Tool("xcrun"), "actool", "-v"}, &output, 60), 0);
    EXPECT_EQ(output.find("<?xml"), 0u) << output;
    EXPECT_NE(output.find("<key>com.apple.actool.version</key>"), std::string::npos);
    // Any other tool name through xcrun fails, as do an unknown actool switch and codesign given
    // -s with nothing after it.
    EXPECT_NE(RunProcess({Tool("xcrun"), "clang", "-v"}, &output, 60), 0);
    EXPECT_NE(RunProcess({Tool("xcrun"), "actool", "--unknown-switch"}, &output, 60), 0);
    EXPECT_NE(RunProcess({Tool("codesign"), "-s"}, &output, 60), 0);
}
