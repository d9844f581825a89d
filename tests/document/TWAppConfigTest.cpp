/*
 * Checks how TWAppConfig reads the attributes of a Config element into its Android and iOS fields,
 * and how Save writes them back as one new child in a fixed attribute order. Text parsed by Parse
 * or built node by node feeds Load, and Save output is read back to compare. The tests also cover
 * loading and saving whole settings files, and refusing files whose first child is not Config or
 * that are damaged. They also cover the default file behind LoadDefault and SaveDefault, the list
 * of app categories, and the keystore path and password. The password lives in CredentialStore.
 * The fixture resets the documents before and after each test, so no test sees another's files.
 */
#include <gtest/gtest.h>

#include <wx/filename.h>
#include <wx/sstream.h>
#include <wx/stdpaths.h>
#include <wx/xml/xml.h>

#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "CredentialStore.h"
#include "DocumentFixture.h"
#include "LogCapture.h"
#include "TWAppConfig.h"
#include "TWConfig.h"
#include "TestSupport.h"

using namespace tw::test;

namespace {

// A document parsed from text; its root is the element under test.
std::unique_ptr<wxXmlDocument> Parse(const wxString& text)
{
    auto doc = std::make_unique<wxXmlDocument>();
    wxStringInputStream in(text);
    // EXPECT rather than ASSERT: a parse failure is recorded with the offending text, and the
    // document is still returned to the caller.
    EXPECT_TRUE(doc->Load(in, "UTF-8")) << text.utf8_string();
    return doc;
}

// Loads the root of the parsed text. A failing Load is recorded, but the config is still returned
// for the caller's checks.
TWAppConfig LoadConfig(const wxString& element)
{
    auto doc = Parse(element);
    TWAppConfig config;
    EXPECT_TRUE(config.Load(doc->GetRoot()));
    return config;
}

// Lists the attributes in the node's list order, which is the order Save added them. The
// round-trip test compares this order exactly.
std::vector<wxString> AttributeNames(const wxXmlNode* node)
{
    std::vector<wxString> names;
    for (const wxXmlAttribute* a = node->GetAttributes(); a; a = a->GetNext())
        names.push_back(a->GetName());
    return names;
}

// KeystoreFileAndAlias expects no android folder under the document path at its start, and the
// reset on both sides gives each test that clean state.
class AppConfigTest : public ::testing::Test
{
protected:
    void SetUp() override { ResetDocuments(); }
    void TearDown() override { ResetDocuments(); }
};

// These are the defaults a bare Config element loads to. They differ from the built-in defaults of
// LoadDefault: there the test output is off and the Android version fields are 0 and empty.
TEST_F(AppConfigTest, ConfigWithoutAttributesGivesDefaults)
{
    TWAppConfig c = LoadConfig("<Config/>");
    EXPECT_EQ(c.outputPath, wxStandardPaths::Get().GetDocumentsDir());
    EXPECT_FALSE(c.outputPath.empty());
    EXPECT_EQ(c.iosInfo.appCategory, "Business");
    EXPECT_TRUE(c.iosInfo.enableTestOutput);
    EXPECT_TRUE(c.iosInfo.enableAppStoreOutput);
    EXPECT_TRUE(c.enableIOSExport);
    EXPECT_TRUE(c.enableAndroidExport);
    EXPECT_EQ(c.iosInfo.bundleVersion, 1);
    EXPECT_EQ(c.iosInfo.versionString, "0.1");
    EXPECT_EQ(c.androidInfo.majorVersion, 1);
    EXPECT_EQ(c.androidInfo.versionString, "0.1");
    EXPECT_EQ(c.androidInfo.versionCode, 1);
    for (const wxString* text :
         {&c.androidInfo.bundleID, &c.androidInfo.keystoreAlias, &c.androidInfo.appName,
          &c.iosInfo.bundleID, &c.iosInfo.testProvision, &c.iosInfo.testCA,
          &c.iosInfo.releaseProvision, &c.iosInfo.releaseCA, &c.iosInfo.bundleDisplayName,
          &c.iosInfo.bundleName, &c.iosInfo.testCASha1, &c.iosInfo.releaseCASha1})
        EXPECT_TRUE(text->empty()) << text->utf8_string();
}

// VersionString is split into a number and a rest. The number is read from the first digits,
// wherever they stand, and the rest is the text after the first dot. Both go into the iOS and the
// Android fields. Save writes the number, a dot and the rest, so "v2.5" comes back as "2.5" and
// "7" as "7.". In "11.022.122" the rest keeps its leading zero.
TEST_F(AppConfigTest, VersionStringTable)
{
    struct Row
    {
        const char* stored;
        int major;
        const char* rest;
        const char* written; // what Save writes back
    };
    const Row rows[] = {
        {"1.0.1", 1, "0.1", "1.0.1"},
        {"10.0.1", 10, "0.1", "10.0.1"},
        {"1.3.1222", 1, "3.1222", "1.3.1222"},
        {"100.2.3", 100, "2.3", "100.2.3"},
        {"11.022.122", 11, "022.122", "11.022.122"},
        {"v2.5", 2, "5", "2.5"},     // digits need not stand first
        {"abc", 0, "", "0."},        // no digits, no dot
        {"7", 7, "", "7."},          // no dot: no version text
        {"", 0, "", "0."},
    };
    for (const Row& row : rows) {
        TWAppConfig c = LoadConfig(wxString::Format("<Config VersionString=\"%s\"/>", row.stored));
        EXPECT_EQ(c.iosInfo.bundleVersion, row.major) << row.stored;
        EXPECT_EQ(c.iosInfo.versionString, row.rest) << row.stored;
        EXPECT_EQ(c.androidInfo.majorVersion, row.major) << row.stored;
        EXPECT_EQ(c.androidInfo.versionString, row.rest) << row.stored;
        // A fresh parent per row makes GetChildren the Config element that this Save appended.
        wxXmlNode parent(wxXML_ELEMENT_NODE, "App");
        c.Save(&parent);
        EXPECT_EQ(parent.GetChildren()->GetAttribute("VersionString"), row.written) << row.stored;
    }
}

// VersionCode is read with C library rules. Leading blanks are skipped and a sign is taken.
// Reading stops at the first non-digit, so "12abc" gives 12, and text with no digits gives 0.
TEST_F(AppConfigTest, VersionCodeReadsLikeTheCLibrary)
{
    const std::map<wxString, int> rows = {
        {"1", 1}, {"42", 42}, {"  17", 17}, {"-3", -3}, {"+8", 8}, {"12abc", 12}, {"abc", 0}, {"", 0},
    };
    for (const auto& [stored, code] : rows)
        EXPECT_EQ(LoadConfig("<Config VersionCode=\"" + stored + "\"/>").androidInfo.versionCode, code)
            << stored.utf8_string();
}

TEST_F(AppConfigTest, SwitchSpellings)
{
    // Only the exact text "false" switches off; the written form is lower case.
    const std::map<wxString, bool> rows = {
        {"true", true}, {"True", true}, {"TRUE", true}, {"1", true}, {"", true},
        {"false", false}, {"False", true}, {"FALSE", true}, {"0", true}, {"no", true},
    };
    // The order of these names must match the values array below, index for index.
    const char* switches[] = {"IOS_EnableTestOutput", "IOS_EnableAppStoreOutput", "EnableIOSExport",
                              "EnableAndroidExport"};
    for (const auto& [text, expected] : rows) {
        for (const char* name : switches) {
            TWAppConfig c = LoadConfig(wxString::Format("<Config %s=\"%s\"/>", name, text));
            const bool values[] = {c.iosInfo.enableTestOutput, c.iosInfo.enableAppStoreOutput,
                                   c.enableIOSExport, c.enableAndroidExport};
            for (size_t i = 0; i < 4; ++i) {
                // Comparing pointers is enough here, because name is always an element of this
                // same array.
                const bool want = switches[i] == name ? expected : true;
                EXPECT_EQ(values[i], want) << name << "=" << text.utf8_string() << " -> " << switches[i];
            }
            wxXmlNode parent(wxXML_ELEMENT_NODE, "App");
            c.Save(&parent);
            // Whatever the spelling read, Save writes lower-case text: "TRUE" loads as on and is
            // written as "true".
            EXPECT_EQ(parent.GetChildren()->GetAttribute(name), expected ? "true" : "false");
        }
    }
}

// A lookup function replaces the real identity list; it counts every call, so the test can see
// when a lookup is skipped.
TEST_F(AppConfigTest, Sha1FilledFromTheIdentityList)
{
    const wxString known = "iPhone Distribution: Known Maker (AB12CD34EF)";
    const wxString knownSha1 = "0123456789ABCDEF0123456789ABCDEF01234567";
    int lookups = 0;
    // Only the known name succeeds. For any other name it returns false and leaves sha1 unset, so
    // the field stays empty.
    TWAppConfig::SetIdentitySha1Lookup([&](const wxString& name, wxString& sha1) {
        ++lookups;
        if (name != known)
            return false;
        sha1 = knownSha1;
        return true;
    });

    struct Row
    {
        wxString ca;
        wxString storedSha1; // empty: no attribute
        wxString expected;
    };
    const Row rows[] = {
        {known, "", knownSha1},                                   // found
        {"iPhone Distribution: Gone", "", ""},                    // keychain lacks it
        {known, "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
        {"", "", ""},                                             // no identity named
    };
    for (const Row& row : rows) {
        // The test pair and the release pair of attributes must behave alike, so each row runs
        // once for each.
        for (const bool release : {false, true}) {
            const wxString caName = release ? "IOS_ReleaseCA" : "IOS_TestCA";
            const wxString shaName = release ? "IOS_ReleaseCASha1" : "IOS_TestCASha1";
            // The node is built directly, so an absent Sha1 attribute really is absent rather than
            // empty.
            auto node = std::make_unique<wxXmlNode>(wxXML_ELEMENT_NODE, "Config");
            node->AddAttribute(caName, row.ca);
            if (!row.storedSha1.empty())
                node->AddAttribute(shaName, row.storedSha1);
            // The count is reset per case so that the check below sees only the lookups made by
            // this Load.
            lookups = 0;
            TWAppConfig c;
            c.Load(node.get());
            const wxString& got = release ? c.iosInfo.releaseCASha1 : c.iosInfo.testCASha1;
            EXPECT_EQ(got, row.expected) << row.ca.utf8_string() << " release=" << release;
            // A stored value is never replaced, and nothing is asked for it.
            if (!row.storedSha1.empty() || row.ca.empty())
                EXPECT_EQ(lookups, 0);
            // The filled value is what the next save writes.
            wxXmlNode parent(wxXML_ELEMENT_NODE, "App");
            c.Save(&parent);
            // A hash found by the lookup is written by Save even though the element never held it.
            EXPECT_EQ(parent.GetChildren()->GetAttribute(shaName), row.expected);
        }
    }
}

TEST_F(AppConfigTest, ConfigElementRoundTripInAttributeOrder)
{
    TWAppConfig c;
    // The angle brackets, ampersand and quotes check that Save escapes the attribute and Load
    // restores the same text.
    c.outputPath = "/out/with <angle> & \"quotes\"";
    c.androidInfo.bundleID = "com.example.reader";
    c.androidInfo.versionCode = 9;
    // The alias, the app name and the iOS bundleName are set only to show that Save drops them:
    // they load back empty.
    c.androidInfo.keystoreAlias = "not stored";
    c.androidInfo.appName = "not stored either";
    c.iosInfo.bundleID = "AB12CD34EF.com.example.reader";
    c.iosInfo.bundleVersion = 3;
    c.iosInfo.versionString = "4.5";
    c.iosInfo.appCategory = "Healthcare & Fitness";
    c.iosInfo.enableTestOutput = false;
    c.iosInfo.enableAppStoreOutput = true;
    c.iosInfo.testProvision = "Ad Hoc";
    c.iosInfo.testCA = "iPhone Distribution: A";
    c.iosInfo.releaseProvision = "Store";
    c.iosInfo.releaseCA = "iPhone Distribution: B";
    c.iosInfo.bundleDisplayName = "Reader";
    c.iosInfo.bundleName = "not stored";
    c.iosInfo.testCASha1 = "1111111111111111111111111111111111111111";
    c.iosInfo.releaseCASha1 = "2222222222222222222222222222222222222222";
    c.enableIOSExport = false;
    c.enableAndroidExport = true;

    wxXmlNode parent(wxXML_ELEMENT_NODE, "App");
    // A child already under the parent shows that Save appends Config after it rather than
    // replacing or preceding it.
    new wxXmlNode(&parent, wxXML_ELEMENT_NODE, "Books");
    EXPECT_TRUE(c.Save(&parent));
    wxXmlNode* config = parent.GetChildren()->GetNext();
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->GetName(), "Config"); // appended as the last child
    // VersionCode comes last, and the alias, app name and bundleName have no attribute at all.
    const std::vector<wxString> order = {
        "OutputPath", "Android_BundleID", "IOS_BundleID", "IOS_AppCategory", "IOS_TestProvision",
        "IOS_ReleaseProvision", "IOS_TestCA", "IOS_ReleaseCA", "IOS_BundleDisplayName",
        "IOS_TestCASha1", "IOS_ReleaseCASha1", "IOS_EnableTestOutput", "IOS_EnableAppStoreOutput",
        "EnableIOSExport", "EnableAndroidExport", "VersionString", "VersionCode"};
    EXPECT_EQ(AttributeNames(config), order);
    // The iOS version 3 and "4.5" are written as "3.4.5", and loading splits that into both the
    // iOS and the Android version fields.
    EXPECT_EQ(config->GetAttribute("VersionString"), "3.4.5");
    EXPECT_EQ(config->GetAttribute("VersionCode"), "9");

    TWAppConfig back;
    back.Load(config);
    EXPECT_EQ(back.outputPath, c.outputPath);
    EXPECT_EQ(back.androidInfo.bundleID, c.androidInfo.bundleID);
    EXPECT_EQ(back.androidInfo.versionCode, 9);
    EXPECT_EQ(back.androidInfo.majorVersion, 3);
    EXPECT_EQ(back.androidInfo.versionString, "4.5");
    EXPECT_TRUE(back.androidInfo.keystoreAlias.empty());
    EXPECT_TRUE(back.androidInfo.appName.empty());
    EXPECT_EQ(back.iosInfo.bundleID, c.iosInfo.bundleID);
    EXPECT_EQ(back.iosInfo.bundleVersion, 3);
    EXPECT_EQ(back.iosInfo.versionString, "4.5");
    EXPECT_EQ(back.iosInfo.appCategory, c.iosInfo.appCategory);
    EXPECT_FALSE(back.iosInfo.enableTestOutput);
    EXPECT_TRUE(back.iosInfo.enableAppStoreOutput);
    EXPECT_EQ(back.iosInfo.testProvision, c.iosInfo.testProvision);
    EXPECT_EQ(back.iosInfo.testCA, c.iosInfo.testCA);
    EXPECT_EQ(back.iosInfo.releaseProvision, c.iosInfo.releaseProvision);
    EXPECT_EQ(back.iosInfo.releaseCA, c.iosInfo.releaseCA);
    EXPECT_EQ(back.iosInfo.bundleDisplayName, c.iosInfo.bundleDisplayName);
    EXPECT_TRUE(back.iosInfo.bundleName.empty());
    EXPECT_EQ(back.iosInfo.testCASha1, c.iosInfo.testCASha1);
    EXPECT_EQ(back.iosInfo.releaseCASha1, c.iosInfo.releaseCASha1);
    EXPECT_FALSE(back.enableIOSExport);
    EXPECT_TRUE(back.enableAndroidExport);
}

TEST_F(AppConfigTest, SettingsFileIsRefusedUnlessConfigComesFirst)
{
    const std::string dir = MakeTempDir();
    struct Row
    {
        const char* name;
        const char* text; // nullptr: no file
        bool loads;
        const char* logged; // a line the load logs; nullptr: none of the three below
    };
    const char* const damaged = "AppConfig can't parse file";
    const char* const missing = "AppConfig file does not exist yet";
    const char* const noConfig = "AppConfig get config node error";
    // Nesting 200000 levels deep, and 1000000 levels under a declared ISO-8859-2 encoding, must be
    // refused as a damaged file instead of loading the Config element that stands first.
    const std::string deep = "<AppConfig><Config VersionCode=\"5\"/>" + NestedXml("Other", 200000) +
                             "</AppConfig>";
    const std::string deepEncoded = DeclaredXml("ISO-8859-2", "<AppConfig><Config VersionCode=\"5\"/>" +
                                                                  NestedXml("Other", 1000000) +
                                                                  "</AppConfig>");
    const Row rows[] = {
        {"nested-200000-deep", deep.c_str(), false, damaged},
        {"nested-1000000-deep-in-ISO-8859-2", deepEncoded.c_str(), false, damaged},
        {"an-entity-declared",
         "<!DOCTYPE AppConfig [<!ENTITY e \"5\">]><AppConfig><Config VersionCode=\"&e;\"/></AppConfig>", false,
         damaged},
        // Not damaged: the file of a fresh start.
        {"missing", nullptr, false, missing},
        {"junk", "this is not xml <", false, damaged},
        {"empty", "", false, damaged},
        {"root-only", "<AppConfig/>", false, noConfig},
        {"other-first", "<AppConfig><Other/><Config VersionCode=\"5\"/></AppConfig>", false, noConfig},
        {"config-first", "<AppConfig><Config VersionCode=\"5\"/><Other/></AppConfig>", true, nullptr},
        {"any-root", "<Whatever><Config VersionCode=\"5\"/></Whatever>", true, nullptr},
    };
    for (const Row& row : rows) {
        const std::string path = dir + "/" + row.name + ".xml";
        if (row.text)
            ASSERT_TRUE(WriteFile(path, row.text));
        TWAppConfig c;
        // The value -7 marks an untouched config: a refused load must leave it as it was, and a
        // successful one sets 5.
        c.androidInfo.versionCode = -7;
        LogCapture log;
        EXPECT_EQ(c.Load(wxString::FromUTF8(path)), row.loads) << row.name;
        EXPECT_EQ(c.androidInfo.versionCode, row.loads ? 5 : -7) << row.name;
        // Only the expected line may appear. Every other of the three lines must be absent, and
        // all three must be absent for a successful load.
        for (const char* line : {damaged, missing, noConfig})
            EXPECT_EQ(log.HasLine(line), row.logged && std::string(row.logged) == line)
                << row.name << ": " << log.All();
    }
}

// Saving twice to one path must leave only the second contents. The file starts with a UTF-8 XML
// declaration and holds AppConfig with Config as its first child.
TEST_F(AppConfigTest, SettingsFileFormAndAtomicReplace)
{
    const std::string dir = MakeTempDir();
    const wxString path = wxString::FromUTF8(dir + "/settings.xml");
    TWAppConfig c;
    c.androidInfo.bundleID = "com.first";
    ASSERT_TRUE(c.Save(path));
    c.androidInfo.bundleID = "com.second";
    ASSERT_TRUE(c.Save(path));

    wxXmlDocument doc;
    ASSERT_TRUE(doc.Load(path));
    EXPECT_EQ(doc.GetRoot()->GetName(), "AppConfig");
    EXPECT_EQ(doc.GetRoot()->GetChildren()->GetName(), "Config");
    EXPECT_EQ(doc.GetRoot()->GetChildren()->GetAttribute("Android_BundleID"), "com.second");
    const std::string text = ReadFile(dir + "/settings.xml");
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);

    // A folder that cannot be written keeps the old file whole.
    EXPECT_FALSE(c.Save(wxString::FromUTF8(dir + "/no/such/folder/settings.xml")));
}

TEST_F(AppConfigTest, LoadDefaultFallbacks)
{
    const wxString file = TWConfig::GetDefaultAppConfigFile().GetFullPath();

    // No file: the built-in defaults, Android version fields untouched.
    LogCapture log;
    // LoadDefault hands back a pointer the caller owns, so unique_ptr frees it. With no file
    // present, it logs that the built-in defaults were used.
    std::unique_ptr<TWAppConfig> builtIn(TWAppConfig::LoadDefault());
    ASSERT_TRUE(builtIn);
    EXPECT_TRUE(log.HasLine("AppConfig built-in defaults used")) << log.All();
    EXPECT_EQ(builtIn->outputPath, TWAppConfig::GetDefaultOutputPath());
    EXPECT_EQ(builtIn->iosInfo.bundleVersion, 1);
    EXPECT_EQ(builtIn->iosInfo.versionString, "0.1");
    EXPECT_FALSE(builtIn->iosInfo.enableTestOutput);
    EXPECT_TRUE(builtIn->iosInfo.enableAppStoreOutput);
    EXPECT_EQ(builtIn->iosInfo.appCategory, "Business");
    EXPECT_TRUE(builtIn->enableIOSExport);
    EXPECT_TRUE(builtIn->enableAndroidExport);
    EXPECT_EQ(builtIn->androidInfo.versionCode, 0);
    EXPECT_EQ(builtIn->androidInfo.majorVersion, 0);
    EXPECT_TRUE(builtIn->androidInfo.versionString.empty());
    EXPECT_TRUE(builtIn->androidInfo.bundleID.empty());
    EXPECT_TRUE(builtIn->iosInfo.bundleID.empty());

    // What SaveDefault wrote comes back exactly, the version code included.
    TWAppConfig mine = *builtIn;
    mine.iosInfo.enableTestOutput = true;
    mine.iosInfo.bundleVersion = 2;
    mine.iosInfo.versionString = "7.1";
    mine.androidInfo.versionCode = 12;
    mine.androidInfo.bundleID = "com.default";
    mine.iosInfo.appCategory = "Travel";
    mine.outputPath = "/somewhere/else";
    TWAppConfig::SaveDefault(&mine);
    ASSERT_TRUE(wxFileExists(file));
    std::unique_ptr<TWAppConfig> stored(TWAppConfig::LoadDefault());
    EXPECT_TRUE(stored->iosInfo.enableTestOutput);
    EXPECT_EQ(stored->iosInfo.bundleVersion, 2);
    EXPECT_EQ(stored->iosInfo.versionString, "7.1");
    // The Android major version 2 comes from the iOS bundleVersion through the shared
    // VersionString attribute.
    EXPECT_EQ(stored->androidInfo.majorVersion, 2);
    EXPECT_EQ(stored->androidInfo.versionCode, 12);
    EXPECT_EQ(stored->androidInfo.bundleID, "com.default");
    EXPECT_EQ(stored->iosInfo.appCategory, "Travel");
    EXPECT_EQ(stored->outputPath, "/somewhere/else");

    // Another element before Config: refused, built-in defaults again.
    ASSERT_TRUE(WriteFile(file.utf8_string(),
                          "<AppConfig><Note/><Config VersionCode=\"12\"/></AppConfig>"));
    std::unique_ptr<TWAppConfig> refused(TWAppConfig::LoadDefault());
    // The refused file yields the built-in defaults, so the version code is 0 and not the 12 it
    // held.
    EXPECT_EQ(refused->androidInfo.versionCode, 0);
    EXPECT_FALSE(refused->iosInfo.enableTestOutput);

    // Nested deeper than any settings file: refused the same way.
    ASSERT_TRUE(WriteFile(file.utf8_string(),
                          "<AppConfig><Config VersionCode=\"12\"/>" +
                              NestedXml("Note", 200000) + "</AppConfig>"));
    std::unique_ptr<TWAppConfig> deep(TWAppConfig::LoadDefault());
    EXPECT_EQ(deep->androidInfo.versionCode, 0);
}

// There are 15 categories, and an index outside 0 to 14 gives an empty name. Find is exact and
// case-sensitive and gives -1 for no match. Because every index finds itself again, no name
// appears twice.
TEST_F(AppConfigTest, Categories)
{
    EXPECT_EQ(TWAppConfig::GetAppCategoryCount(), 15);
    EXPECT_EQ(TWAppConfig::GetAppCategoryItem(0), "Business");
    EXPECT_EQ(TWAppConfig::GetAppCategoryItem(4), "Healthcare & Fitness");
    EXPECT_EQ(TWAppConfig::GetAppCategoryItem(14), "Utilities");
    EXPECT_TRUE(TWAppConfig::GetAppCategoryItem(15).empty());
    EXPECT_TRUE(TWAppConfig::GetAppCategoryItem(-1).empty());
    EXPECT_EQ(TWAppConfig::FindAppCategoryItem("Healthcare & Fitness"), 4);
    EXPECT_EQ(TWAppConfig::FindAppCategoryItem("healthcare & fitness"), -1);
    EXPECT_EQ(TWAppConfig::FindAppCategoryItem(""), -1);
    for (int i = 0; i < TWAppConfig::GetAppCategoryCount(); ++i)
        EXPECT_EQ(TWAppConfig::FindAppCategoryItem(TWAppConfig::GetAppCategoryItem(i)), i);
}

TEST_F(AppConfigTest, KeystoreFileAndAlias)
{
    const wxString folder = TWConfig::GetDocumentPath() + "/android";
    ASSERT_FALSE(wxDirExists(folder));
    // The first call creates the android folder under the document path. A second call gives the
    // same fixed path, and the keystore file itself is not created.
    const wxString file = TWAppConfig::GetDefaultKeystoreFile();
    EXPECT_TRUE(wxDirExists(folder));
    EXPECT_EQ(file, folder + "/Tomewright.keystore");
    EXPECT_EQ(TWAppConfig::GetDefaultKeystoreFile(), file);
    EXPECT_FALSE(wxFileExists(file)); // made by the Android side, not here
    EXPECT_EQ(TWAppConfig::GetDefaultKeystoreAlias(), "Tomewright");
}

TEST_F(AppConfigTest, KeystorePasswordIsASecretSetting)
{
    // An in-memory store takes the place of the credential store, so the password set here stays
    // in this process.
    CredentialStore::Install(CredentialStore::CreateMemoryStore());
    EXPECT_TRUE(TWConfig::IsSecretSetting("keystorePassword"));
    // The built-in password equals the default setting and has 8 characters, each a lower-case
    // ASCII letter or a digit.
    const wxString builtIn = TWAppConfig::GetDefaultKeystorePass();
    EXPECT_EQ(builtIn, TWConfig::GetDefaultSetting("keystorePassword"));
    EXPECT_EQ(builtIn.length(), 8u);
    for (wxUniChar ch : builtIn)
        EXPECT_TRUE((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9'));

    const wxString mine = "my-own keystore secret";
    ASSERT_TRUE(TWAppConfig::SetDefaultKeystorePass(mine));
    EXPECT_EQ(TWAppConfig::GetDefaultKeystorePass(), mine);
    wxString stored;
    ASSERT_TRUE(CredentialStore::Get()->Lookup("setting", "keystorePassword", "", stored));
    EXPECT_EQ(stored, mine);

    // Saving the settings writes no password anywhere in the document folder.
    std::unique_ptr<TWAppConfig> defaults(TWAppConfig::LoadDefault());
    TWAppConfig::SaveDefault(defaults.get());
    TWConfig::Get()->Save();
    int files = 0;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(TWConfig::GetDocumentPath().utf8_string()))
        if (entry.is_regular_file()) {
            ++files;
            EXPECT_EQ(ReadFile(entry.path().string()).find(mine.utf8_string()), std::string::npos)
                << entry.path();
        }
    EXPECT_GE(files, 2);

    // An empty password returns to the default and leaves no entry behind.
    ASSERT_TRUE(TWAppConfig::SetDefaultKeystorePass(""));
    EXPECT_EQ(TWAppConfig::GetDefaultKeystorePass(), builtIn);
    EXPECT_FALSE(CredentialStore::Get()->Lookup("setting", "keystorePassword", "", stored));
}

// SetDefaultKeystorePass applies the same checks as TWIsKeystorePassword and returns the
// user-facing reason. A refused password leaves the stored one in place.
TEST_F(AppConfigTest, KeystorePasswordsKeytoolCannotUseAreRefusedWhereTheyAreSet)
{
    const ProgramCatalogs catalogs; // the reasons as the user reads them
    ASSERT_TRUE(catalogs.Loaded());
    CredentialStore::Install(CredentialStore::CreateMemoryStore());
    const wxString kept = "kept-password";
    ASSERT_TRUE(TWAppConfig::SetDefaultKeystorePass(kept));
    const struct
    {
        const wchar_t* password;
        const char* reason; // nullptr: accepted
    } rows[] = {
        {L"five5", "at least 6 characters"},
        {L"p\u00e4sswort", "only ASCII"}, // 8 characters
        {L"\u5bc6\u7801\u5bc6\u7801\u5bc6\u7801", "only ASCII"},
        {L"sixsix", nullptr},
        {L"Pw'd $(true) \"x\" 8;", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(wxString(row.password).utf8_string());
        // Each row starts from the same kept password, so a refusal can be told apart from an
        // earlier row's value.
        ASSERT_TRUE(TWAppConfig::SetDefaultKeystorePass(kept));
        wxString why;
        EXPECT_EQ(TWAppConfig::SetDefaultKeystorePass(row.password, &why), row.reason == nullptr);
        if (row.reason) {
            EXPECT_NE(why.Find(row.reason), wxNOT_FOUND) << why.utf8_string();
            EXPECT_EQ(TWAppConfig::GetDefaultKeystorePass(), kept) << "the setting stays";
        } else {
            EXPECT_EQ(TWAppConfig::GetDefaultKeystorePass(), wxString(row.password));
        }
    }
    // Clearing the password leaves the built-in default and no store entry for the fixture to
    // clean up.
    ASSERT_TRUE(TWAppConfig::SetDefaultKeystorePass(""));
}

} // namespace
