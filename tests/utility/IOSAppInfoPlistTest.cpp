// Info.plist and entitlements rewriting: the derivation tables, the
// display-name forms (checked in the binary bytes), what each pass writes
// and keeps, and that every fault is an ordinary false.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "IOSAppInfoPlist.h"
#include "TWAppConfig.h"
#include "TestSupport.h"
#include "plist/Plist.hpp"

namespace fs = std::filesystem;
using tw::test::ReadFile;
using tw::test::WriteFile;

namespace {

// Besides the keys the update rewrites, this holds CFBundleExecutable and UIDeviceFamily, which
// the tests expect to be carried over unchanged.
const char* kInfoXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleExecutable</key>
	<string>PageDeck</string>
	<key>CFBundleIdentifier</key>
	<string>com.pagedeck.viewer</string>
	<key>UIDeviceFamily</key>
	<array><integer>1</integer><integer>2</integer></array>
</dict>
</plist>
)";

// Holds development values the passes override (aps-environment, get-task-allow), plus an access
// group under another team that the passes keep as is.
const char* kEntitlementsXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>aps-environment</key><string>development</string>
	<key>beta-reports-active</key><false/>
	<key>get-task-allow</key><true/>
	<key>keychain-access-groups</key>
	<array><string>OLDTEAM.com.pagedeck.viewer</string></array>
</dict>
</plist>
)";

Plist::dictionary_type Read(const std::string& file)
{
    Plist::dictionary_type dict;
    Plist::readPlist(file, dict);
    return dict;
}

std::string Str(const Plist::dictionary_type& d, const std::string& key)
{
    auto it = d.find(key);
    // A missing key yields "<absent>" so the failed expectation prints a readable value. A value
    // that is not a string makes any_cast throw.
    return it == d.end() ? "<absent>" : boost::any_cast<std::string>(it->second);
}

bool Bool(const Plist::dictionary_type& d, const std::string& key)
{
    return boost::any_cast<bool>(d.at(key));
}

IOSAppInfo Info(const wxString& bundleID, const wxString& name)
{
    // bundleVersion 2 and versionString "5.0" are chosen so the combined version "2.5.0" is easy
    // to tell apart from both parts.
    IOSAppInfo info;
    info.bundleID = bundleID;
    info.bundleVersion = 2;
    info.versionString = "5.0";
    info.appCategory = "Books";
    info.bundleDisplayName = name;
    info.bundleName = name;
    return info;
}

} // namespace

TEST(IOSAppInfoDerivation, BundleAndTeamIdentifiers)
{
    // The rows show the identifier is the text from the first "com." if there is one, otherwise
    // the text after the first dot. The team is the text before the first dot. So
    // "TEAMID.telecom.app" gives "com.app", and "TEAM.COM.app" falls back to after the first dot.
    struct Row
    {
        const char* bundleID;
        const char* identifier;
        const char* team;
    } rows[] = {
        {"TEAMID.com.company.app", "com.company.app", "TEAMID"},
        {"com.company.app", "com.company.app", "com"},
        {"TEAMID.org.company.app", "org.company.app", "TEAMID"},
        {"TEAMID.telecom.app", "com.app", "TEAMID"}, // "com." inside telecom.
        {"TEAMID.telecomx.app", "telecomx.app", "TEAMID"},
        {"TEAMID.", "", "TEAMID"},
        {"nodots", "", ""},
        {".org.app", "org.app", ""},
        {"", "", ""},
        {"TEAM.COM.app", "COM.app", "TEAM"}, // case-sensitive
    };
    for (const Row& r : rows) {
        EXPECT_EQ(IOS_BundleIdentifierOf(r.bundleID), r.identifier) << r.bundleID;
        EXPECT_EQ(IOS_TeamIdentifierOf(r.bundleID), r.team) << r.bundleID;
    }
    EXPECT_EQ(IOS_CategoryTypeOf("Books"), "public.app-category.books");
    // The category type is the name lowercased after a fixed prefix, with no other escaping:
    // "Health & Fitness" keeps its blanks and "&".
    EXPECT_EQ(IOS_CategoryTypeOf("Health & Fitness"), "public.app-category.health & fitness");
    EXPECT_EQ(IOS_CategoryNameOf("public.app-category.books"), "Books");
}

TEST(IOSAppInfoDerivation, DisplayNameForms)
{
    struct Row
    {
        const char* name;
        bool wide;
        size_t units; // UTF-16 units when wide
    } rows[] = {
        {"", false, 0},
        {"Thirty characters, plain ASCII", false, 0},
        {"Accented é and twenty", true, 14},
        {"東京都", true, 3},
        {"Book 📚", true, 7}, // a character outside the BMP is two units
    };
    // Plain ASCII stays UTF-8 at full length (30 characters here). Any other name becomes UTF-16:
    // "Book 📚" is 4 + 1 + 2 = 7 units.
    for (const Row& r : rows) {
        std::string utf8;
        std::u16string utf16;
        // Starting `wide` at true proves the call sets it false for ASCII; the later check starts
        // at false to prove it sets true.
        bool wide = true;
        IOS_DisplayNameOf(wxString::FromUTF8(r.name), utf8, utf16, wide);
        EXPECT_EQ(wide, r.wide) << r.name;
        if (r.wide)
            EXPECT_EQ(utf16.size(), r.units) << r.name;
        else
            EXPECT_EQ(utf8, r.name);
    }
    std::string utf8;
    std::u16string utf16;
    bool wide = false;
    IOS_DisplayNameOf(wxString::FromUTF8("Accented é and twenty"), utf8, utf16, wide);
    // The 21-character name is stored as its first 14 units, ending before " twenty".
    EXPECT_EQ(utf16, u"Accented é and");
}

class IOSAppInfoFiles : public ::testing::Test
{
protected:
    // Each test gets a fresh temporary folder with XML sources, so a test's writes never reach
    // another's.
    void SetUp() override
    {
        dir = tw::test::MakeTempDir("plist");
        info = dir + "/Info.plist";
        xcent = dir + "/archived-expanded-entitlements.xcent";
        ASSERT_TRUE(WriteFile(info, kInfoXml));
        ASSERT_TRUE(WriteFile(xcent, kEntitlementsXml));
    }
    std::string dir, info, xcent;
};

TEST_F(IOSAppInfoFiles, InfoPlistIsRewrittenBinaryKeepingOtherKeys)
{
    IOSAppInfo app = Info("TEAMID.com.company.app", "Plain Name");
    const std::string before = ReadFile(info);
    const std::string out = dir + "/tmp.plist";
    ASSERT_TRUE(IOS_UpdateAppInfo(info, out, app));
    EXPECT_EQ(ReadFile(info), before); // the source is never changed
    // "bplist00" is the binary property list header, so the output is binary even though the
    // source was XML.
    EXPECT_EQ(ReadFile(out).substr(0, 8), "bplist00");

    Plist::dictionary_type d = Read(out);
    EXPECT_EQ(Str(d, "AppVersion"), "2");
    // The written version is bundleVersion, a dot, then versionString: 2 and "5.0" give "2.5.0".
    EXPECT_EQ(Str(d, "CFBundleVersion"), "2.5.0");
    EXPECT_EQ(Str(d, "CFBundleShortVersionString"), "2.5.0");
    // The team prefix is dropped, by the derivation checked above.
    EXPECT_EQ(Str(d, "CFBundleIdentifier"), "com.company.app");
    EXPECT_EQ(Str(d, "CFBundleDisplayName"), "Plain Name");
    EXPECT_EQ(Str(d, "CFBundleName"), "Plain Name");
    EXPECT_EQ(Str(d, "LSApplicationCategoryType"), "public.app-category.books");
    EXPECT_EQ(Str(d, "CFBundleExecutable"), "PageDeck");
    EXPECT_EQ(boost::any_cast<Plist::array_type>(d.at("UIDeviceFamily")).size(), 2u);

    // A binary source is read as well, and reads back into the settings.
    const std::string again = dir + "/again.plist";
    // Feeding the binary output back in shows a binary source is accepted.
    ASSERT_TRUE(IOS_UpdateAppInfo(out, again, app));
    IOSAppInfo loaded;
    ASSERT_TRUE(IOS_LoadAppInfo(again, loaded));
    EXPECT_EQ(loaded.bundleVersion, 2);
    // Loading does not split the combined version: versionString comes back as "2.5.0", not "5.0".
    EXPECT_EQ(loaded.versionString, "2.5.0");
    EXPECT_EQ(loaded.bundleID, "com.company.app");
    EXPECT_EQ(loaded.appCategory, "Books");
    EXPECT_EQ(loaded.bundleDisplayName, "Plain Name");
}

TEST_F(IOSAppInfoFiles, WideNamesAreUtf16ObjectsThatReadBack)
{
    struct Row
    {
        const char* name;
        const char* stored;
        std::string marker; // the binary string object's first bytes
    } rows[] = {
        {"東京都", "東京都", std::string("\x63\x67\x71", 3)},
        {"Accented é and twenty", "Accented é and", std::string("\x6e\x00\x41\x00\x63", 5)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        IOSAppInfo app = Info("TEAMID.com.company.app", wxString::FromUTF8(r.name));
        const std::string out = dir + "/wide.plist";
        ASSERT_TRUE(IOS_UpdateAppInfo(info, out, app));
        // The marker may sit anywhere in the file; no offset is checked.
        EXPECT_NE(ReadFile(out).find(r.marker), std::string::npos);
        // The second pass of an export reads the first pass's file.
        const std::string second = dir + "/second.plist";
        ASSERT_TRUE(IOS_UpdateAppInfo(out, second, app));
        Plist::dictionary_type d = Read(second);
        // A name already cut in the first pass comes through the second pass unchanged, e.g.
        // "Accented é and".
        EXPECT_EQ(Str(d, "CFBundleDisplayName"), r.stored);
        EXPECT_EQ(Str(d, "CFBundleName"), r.stored);
    }
}

TEST_F(IOSAppInfoFiles, EntitlementsPassesAndKeptKeys)
{
    IOSAppInfo app = Info("TEAMID.com.company.app", "Name");
    const std::string test = dir + "/test.xcent";
    // `true` selects the test pass, whose output is XML.
    ASSERT_TRUE(IOS_UpdateEntitlements(xcent, test, app, true));
    EXPECT_EQ(ReadFile(test).substr(0, 5), "<?xml");
    Plist::dictionary_type t = Read(test);
    // Application and ubiquity identifiers keep the full bundle ID with its team. The team
    // identifier is its first part.
    EXPECT_EQ(Str(t, "application-identifier"), "TEAMID.com.company.app");
    EXPECT_EQ(Str(t, "com.apple.developer.team-identifier"), "TEAMID");
    EXPECT_EQ(Str(t, "com.apple.developer.ubiquity-kvstore-identifier"), "TEAMID.com.company.app");
    EXPECT_EQ(Str(t, "aps-environment"), "production");
    EXPECT_FALSE(Bool(t, "beta-reports-active"));
    EXPECT_FALSE(Bool(t, "get-task-allow"));
    auto groups = boost::any_cast<Plist::array_type>(t.at("keychain-access-groups"));
    ASSERT_EQ(groups.size(), 1u);
    // The access group is kept under its old team; the pass does not rewrite it.
    EXPECT_EQ(boost::any_cast<std::string>(groups[0]), "OLDTEAM.com.pagedeck.viewer");

    // The App Store pass starts from what the test pass left, binary or not.
    const std::string binary = dir + "/binary.xcent";
    // Converting the test pass's output to binary shows the App Store pass accepts either form.
    Plist::writePlistBinary(binary, t);
    const std::string store = dir + "/store.xcent";
    // The App Store pass turns beta-reports-active on; get-task-allow stays off.
    ASSERT_TRUE(IOS_UpdateEntitlements(binary, store, app, false));
    Plist::dictionary_type s = Read(store);
    EXPECT_TRUE(Bool(s, "beta-reports-active"));
    EXPECT_FALSE(Bool(s, "get-task-allow"));
    EXPECT_EQ(Str(s, "aps-environment"), "production");

    // A test package made from an App Store package takes no part in beta
    // testing: the test pass turns the key off.
    const std::string again = dir + "/again.xcent";
    ASSERT_TRUE(IOS_UpdateEntitlements(store, again, app, true));
    Plist::dictionary_type a = Read(again);
    ASSERT_EQ(a.count("beta-reports-active"), 1u);
    EXPECT_FALSE(Bool(a, "beta-reports-active"));

    // Without the key in the source, the test pass does not add it.
    WriteFile(xcent, "<plist><dict><key>x</key><string>y</string></dict></plist>");
    // The unchecked write replaces the fixture's source; the test pass then writes no
    // beta-reports-active key.
    ASSERT_TRUE(IOS_UpdateEntitlements(xcent, test, app, true));
    EXPECT_EQ(Read(test).count("beta-reports-active"), 0u);
}

TEST_F(IOSAppInfoFiles, FaultsAreFalseAndLeaveNoDestination)
{
    IOSAppInfo app = Info("TEAMID.com.company.app", "Name");
    struct Row
    {
        const char* what;
        std::string source;
        std::string sourceBytes; // written when not empty
        std::string destination;
    } rows[] = {
        {"missing source", dir + "/missing.plist", "", dir + "/out1"},
        {"malformed XML", dir + "/bad.plist", "<plist><dict><key>k</key>", dir + "/out2"},
        {"truncated binary", dir + "/trunc.plist", std::string("bplist00\xd1\x01\x02", 11), dir + "/out3"},
        {"root not a dictionary", dir + "/array.plist", "<plist><array/></plist>", dir + "/out4"},
        {"destination folder missing", info, "", dir + "/no/such/folder/out5"},
        {"destination is a folder", info, "", dir},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (!r.sourceBytes.empty())
            WriteFile(r.source, r.sourceBytes);
        EXPECT_FALSE(IOS_UpdateAppInfo(r.source, r.destination, app));
        // A valid source is swapped for the entitlements file so its pass also reaches the
        // destination fault.
        EXPECT_FALSE(IOS_UpdateEntitlements(r.source == info ? xcent : r.source, r.destination, app, false));
        // The folder row is skipped because that path exists anyway.
        if (r.destination != dir)
            EXPECT_FALSE(fs::exists(r.destination));
    }
}

// A profile the entitlements cannot be made to fit says why, and leaves the
// bundle's file as it was.  (Re-signing with real profiles is tested with
// the re-signing tool.)
TEST(IOSAppInfoProfileFit, ProfilesThatCannotServeSayWhy)
{
    auto profileWith = [](const std::string& entitlements) {
        // The XML plist is wrapped in bytes that are not XML before and after, so the fit has to
        // find the property list inside the container.
        return std::string("0\x82\x10\x01signed container ") +
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>Entitlements</key><dict>" + entitlements + "</dict></dict></plist>\x30\x00";
    };
    const std::string noIdentifierInfo =
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleName</key>"
        "<string>PageDeck</string></dict></plist>";
    const struct
    {
        const char* what;
        std::string profile;
        std::string infoPlist;
        const char* why;
    } rows[] = {
        {"no property list in the profile", "0\x82\x10\x01 nothing but signature bytes", kInfoXml,
         "holds no property list"},
        {"profile naming no application", profileWith("<key>get-task-allow</key><false/>"),
         kInfoXml, "names no application identifier"},
        {"profile for any app, bundle naming none",
         profileWith("<key>application-identifier</key><string>TEAM2.*</string>"),
         noIdentifierInfo, "names no CFBundleIdentifier"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string bundle = tw::test::MakeTempDir("bundle");
        const std::string xcent = bundle + "/archived-expanded-entitlements.xcent";
        ASSERT_TRUE(WriteFile(bundle + "/Info.plist", row.infoPlist));
        ASSERT_TRUE(WriteFile(xcent, kEntitlementsXml));
        const std::string profile = bundle + "/profile.mobileprovision";
        ASSERT_TRUE(WriteFile(profile, row.profile));
        wxString why;
        EXPECT_FALSE(IOS_FitEntitlementsToProfile(wxString::FromUTF8(bundle),
                                                  wxString::FromUTF8(profile), PROVISION_APPSTORE,
                                                  why));
        // Only a phrase of the reason is checked, so the rest of its wording may change.
        EXPECT_NE(why.Find(row.why), wxNOT_FOUND) << why;
        // The bundle's entitlements must be byte for byte as written after each refusal.
        EXPECT_EQ(ReadFile(xcent), kEntitlementsXml);
    }
}

TEST(IOSAppInfoCheck, BundleIdMustBeSet)
{
    IOSAppInfo info;
    // A default IOSAppInfo fails, and setting bundleID alone is enough to pass.
    EXPECT_FALSE(IOS_CheckAppInfo(info));
    info.bundleID = "T.com.x";
    EXPECT_TRUE(IOS_CheckAppInfo(info));
}
