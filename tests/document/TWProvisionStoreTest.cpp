/*
 * Tests the provisioning-profile store of TWAppConfig. A file added for a target is copied into an
 * adhoc or appstore folder under ProvisionRoot(), and it is listed by its name without the
 * .mobileprovision extension. The fixture installs a target reader that calls a profile ad hoc
 * when its text holds kDevices. The reader counts its calls in reads, so a test can prove when and
 * how often profiles are inspected. ForgetProvisionLists drops the in-memory lists, so the next
 * query reads the folders again as a fresh start would. This is how the tests check what actually
 * lies on disk.
 */
#include <gtest/gtest.h>

#include <wx/filefn.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "DocumentFixture.h"
#include "TWAppConfig.h"
#include "TWConfig.h"
#include "TestSupport.h"

using namespace tw::test;
namespace fs = std::filesystem;

namespace {

// The marker that ProfileText writes only into ad hoc profiles and that the fixture's reader
// searches for. The two must agree, or every profile would be read as an App Store one.
const char kDevices[] = "<key>ProvisionedDevices</key>";

// The text of a profile as far as the store cares: ad hoc profiles list
// devices.  (Real profiles are signed containers around such a plist; the
// store only ever asks for the target.)
std::string ProfileText(bool adHoc, const std::string& tag = "")
{
    // Built as one string so that a stored copy can be compared byte for byte with ReadFile. The
    // tag lets two profiles of the same file name differ in content, as "first" and "second" do
    // when a profile is re-added.
    return std::string("<plist><dict><key>Name</key><string>") + tag + "</string>" +
           (adHoc ? std::string(kDevices) + "<array><string>0000</string></array>" : "") +
           "</dict></plist>";
}

// Writes the profile into dir and returns its full path even if the write failed. EXPECT is used
// because gtest's ASSERT can only stand in a function returning void.
std::string MakeProfile(const std::string& dir, const std::string& fileName, bool adHoc,
                        const std::string& tag = "")
{
    const std::string path = dir + "/" + fileName;
    EXPECT_TRUE(WriteFile(path, ProfileText(adHoc, tag)));
    return path;
}

// Walks indices 0 to count-1, so the names come back in the order the store keeps them. Callers
// wrap this in Sorted when only the set of names matters, since folder order is not fixed.
std::vector<wxString> Names(ProvisioningTarget target)
{
    std::vector<wxString> names;
    const int count = TWAppConfig::GetProvisionCount(target);
    for (int i = 0; i < count; ++i)
        names.push_back(TWAppConfig::GetProvisionName(target, i));
    return names;
}

std::vector<wxString> Sorted(std::vector<wxString> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// Built from the document path alone, not from TWAppConfig's own getters, so the store's folders
// are checked against an independently derived location.
std::string ProvisionRoot()
{
    return TWConfig::GetDocumentPath().utf8_string() + "/Provision";
}

class ProvisionStoreTest : public ::testing::Test
{
protected:
    // ResetDocuments runs first so every test starts from an empty document folder. The reader is
    // installed before any query because the first read of the lists may already inspect profiles
    // during the upgrade of the flat layout.
    void SetUp() override
    {
        ResetDocuments();
        reads = 0;
        TWAppConfig::SetProvisionTargetReader([this](const wxString& profile, ProvisioningTarget& target) {
            ++reads;
            target = ReadFile(profile.utf8_string()).find(kDevices) != std::string::npos
                         ? PROVISION_ADHOC
                         : PROVISION_APPSTORE;
            return true;
        });
        source = MakeTempDir("profiles");
    }
    void TearDown() override { ResetDocuments(); }

    // The ASSERT aborts only this helper on failure, not the calling test, so later checks in the
    // test still run and report.
    void Add(ProvisioningTarget target, const std::string& name, bool adHoc)
    {
        ASSERT_TRUE(TWAppConfig::AddProvisionFile(
            target, wxString::FromUTF8(MakeProfile(source, name + ".mobileprovision", adHoc))));
    }

    int reads = 0;
    std::string source;
};

TEST_F(ProvisionStoreTest, FoldersOfTheTwoLists)
{
    // The two lists live in fixed subfolders of ProvisionRoot, one per target.
    EXPECT_EQ(TWAppConfig::GetAdHocProvisionPath().utf8_string(), ProvisionRoot() + "/adhoc");
    EXPECT_EQ(TWAppConfig::GetAppStoreProvisionPath().utf8_string(), ProvisionRoot() + "/appstore");
}

TEST_F(ProvisionStoreTest, TargetTableForCountNameAndPath)
{
    Add(PROVISION_ADHOC, "Ad One", true);
    Add(PROVISION_ADHOC, "Ad Two", true);
    Add(PROVISION_APPSTORE, "Store One", false);
    Add(PROVISION_APPSTORE, "Store Two", false);
    Add(PROVISION_ALL, "Store Three", false); // every target but ad hoc is the App Store list

    // Read from the folders, as at the next start.
    TWAppConfig::ForgetProvisionLists();
    // After the lists are forgotten, the counts come from the folders. PROVISION_ALL sums both
    // lists: 2 ad hoc plus 3 App Store gives 5.
    EXPECT_EQ(TWAppConfig::GetProvisionCount(PROVISION_ADHOC), 2);
    EXPECT_EQ(TWAppConfig::GetProvisionCount(PROVISION_APPSTORE), 3);
    EXPECT_EQ(TWAppConfig::GetProvisionCount(PROVISION_ALL), 5);
    EXPECT_EQ(Sorted(Names(PROVISION_ADHOC)), (std::vector<wxString>{"Ad One", "Ad Two"}));
    EXPECT_EQ(Sorted(Names(PROVISION_APPSTORE)),
              (std::vector<wxString>{"Store One", "Store Three", "Store Two"}));

    // The combined list: every ad hoc name, then every App Store name.
    const std::vector<wxString> all = Names(PROVISION_ALL);
    // With two ad hoc names at indices 0 and 1, index 2 of the combined list is the first App
    // Store name.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0], TWAppConfig::GetProvisionName(PROVISION_ADHOC, 0));
    EXPECT_EQ(all[2], TWAppConfig::GetProvisionName(PROVISION_APPSTORE, 0));
    // Index -1 and index 5 are out of range for every target. Ad hoc index 2 is past that list's
    // two entries, although it is valid in the combined list of five.
    for (ProvisioningTarget t : {PROVISION_ADHOC, PROVISION_APPSTORE, PROVISION_ALL}) {
        EXPECT_TRUE(TWAppConfig::GetProvisionName(t, -1).empty());
        EXPECT_TRUE(TWAppConfig::GetProvisionName(t, 5).empty());
    }
    EXPECT_TRUE(TWAppConfig::GetProvisionName(PROVISION_ADHOC, 2).empty());

    const wxString adHoc = TWAppConfig::GetAdHocProvisionPath();
    const wxString store = TWAppConfig::GetAppStoreProvisionPath();
    // For a single target, the path is built even for a name that is not stored. PROVISION_ALL
    // returns a path only for a stored name, and empty otherwise. The path carries no extension,
    // which is why the file check adds ".mobileprovision".
    EXPECT_EQ(TWAppConfig::GetProvisionPath(PROVISION_ADHOC, "Nowhere"), adHoc + "/Nowhere");
    EXPECT_EQ(TWAppConfig::GetProvisionPath(PROVISION_APPSTORE, "Nowhere"), store + "/Nowhere");
    EXPECT_EQ(TWAppConfig::GetProvisionPath(PROVISION_ALL, "Ad Two"), adHoc + "/Ad Two");
    EXPECT_EQ(TWAppConfig::GetProvisionPath(PROVISION_ALL, "Store Two"), store + "/Store Two");
    EXPECT_TRUE(TWAppConfig::GetProvisionPath(PROVISION_ALL, "Nowhere").empty());
    EXPECT_TRUE(wxFileExists(TWAppConfig::GetProvisionPath(PROVISION_ALL, "Store Two") +
                             ".mobileprovision"));

    // A name stored in both folders is found in the ad hoc one first.
    Add(PROVISION_APPSTORE, "Ad One", false);
    // Lookup through PROVISION_ALL tries the ad hoc folder before the App Store one.
    EXPECT_EQ(TWAppConfig::GetProvisionPath(PROVISION_ALL, "Ad One"), adHoc + "/Ad One");
}

TEST_F(ProvisionStoreTest, RefusedFiles)
{
    // Each row is a file that AddProvisionFile must refuse. The extension must be exactly
    // lowercase ".mobileprovision" at the very end. The last row is never written, so a missing
    // source file is refused as well.
    const struct
    {
        const char* file;
        bool write;
    } rows[] = {
        {"Caps.MOBILEPROVISION", true}, {"Mixed.MobileProvision", true}, {"Old.mobileprovision.bak", true},
        {"NoExtension", true},          {"Other.provision", true},       {"Missing.mobileprovision", false},
    };
    for (const auto& row : rows) {
        const std::string path = source + "/" + row.file;
        if (row.write)
            MakeProfile(source, row.file, false);
        EXPECT_FALSE(TWAppConfig::AddProvisionFile(PROVISION_APPSTORE, wxString::FromUTF8(path))) << row.file;
    }
    // A refused file is not copied into the store.
    EXPECT_FALSE(fs::exists(ProvisionRoot() + "/appstore/Caps.MOBILEPROVISION"));

    // A profile whose extension is in capitals is not listed either.
    fs::create_directories(ProvisionRoot() + "/appstore");
    // These files are placed straight into the folder, bypassing AddProvisionFile, so the listing
    // itself applies the same case rule. The leading dot does not hide a file: its name is
    // everything before the extension, ".Hidden".
    MakeProfile(ProvisionRoot() + "/appstore", "Caps.MOBILEPROVISION", false);
    MakeProfile(ProvisionRoot() + "/appstore", "Good.mobileprovision", false);
    MakeProfile(ProvisionRoot() + "/appstore", ".Hidden.mobileprovision", false);
    TWAppConfig::ForgetProvisionLists();
    EXPECT_EQ(Sorted(Names(PROVISION_APPSTORE)), (std::vector<wxString>{".Hidden", "Good"}));
}

TEST_F(ProvisionStoreTest, ReAddingReplacesTheFileAndKeepsOneName)
{
    // The source is written twice at the same path with different tags, so the stored content
    // shows which add won.
    const std::string path = MakeProfile(source, "Same.mobileprovision", false, "first");
    ASSERT_TRUE(TWAppConfig::AddProvisionFile(PROVISION_APPSTORE, wxString::FromUTF8(path)));
    // Added to a list never read: it holds the one name.
    EXPECT_EQ(Names(PROVISION_APPSTORE), (std::vector<wxString>{"Same"}));
    MakeProfile(source, "Same.mobileprovision", false, "second");
    ASSERT_TRUE(TWAppConfig::AddProvisionFile(PROVISION_APPSTORE, wxString::FromUTF8(path)));
    EXPECT_EQ(Names(PROVISION_APPSTORE), (std::vector<wxString>{"Same"}));
    const std::string stored = ProvisionRoot() + "/appstore/Same.mobileprovision";
    EXPECT_EQ(ReadFile(stored), ProfileText(false, "second"));
    // Index 0, since "Same" is the list's only entry after two adds.
    EXPECT_EQ(TWAppConfig::FindProvisionFile(PROVISION_APPSTORE, "Same"), 0);
    // Adding the stored file itself leaves it whole.
    ASSERT_TRUE(TWAppConfig::AddProvisionFile(PROVISION_APPSTORE, wxString::FromUTF8(stored)));
    EXPECT_EQ(ReadFile(stored), ProfileText(false, "second"));
}

TEST_F(ProvisionStoreTest, FindNeedsTheNameAndTheFile)
{
    // Find needs an exact-case name and a file that still exists. PROVISION_ALL searches only the
    // App Store list here, so the ad hoc "Devices" gives -1 through it.
    Add(PROVISION_ADHOC, "Devices", true);
    Add(PROVISION_APPSTORE, "Store", false);
    EXPECT_EQ(TWAppConfig::FindProvisionFile(PROVISION_ADHOC, "Devices"), 0);
    EXPECT_EQ(TWAppConfig::FindProvisionFile(PROVISION_APPSTORE, "Store"), 0);
    EXPECT_EQ(TWAppConfig::FindProvisionFile(PROVISION_ALL, "Store"), 0); // the App Store list
    EXPECT_EQ(TWAppConfig::FindProvisionFile(PROVISION_ALL, "Devices"), -1);
    EXPECT_EQ(TWAppConfig::FindProvisionFile(PROVISION_ADHOC, "devices"), -1);
    // Removed behind the program's back: listed, but not found.
    fs::remove(ProvisionRoot() + "/appstore/Store.mobileprovision");
    // The name is still in the in-memory list, but the missing file makes Find return -1.
    EXPECT_EQ(TWAppConfig::FindProvisionFile(PROVISION_APPSTORE, "Store"), -1);
}

TEST_F(ProvisionStoreTest, DeleteByTarget)
{
    Add(PROVISION_ADHOC, "Ad", true);
    Add(PROVISION_ADHOC, "Ad Kept", true);
    Add(PROVISION_APPSTORE, "Store", false);
    Add(PROVISION_APPSTORE, "Store Kept", false);

    // Deleting with a single target removes both the file and its name, and leaves the other
    // entries in order.
    TWAppConfig::DeleteProvisionFile(PROVISION_ADHOC, "Ad");
    EXPECT_FALSE(fs::exists(ProvisionRoot() + "/adhoc/Ad.mobileprovision"));
    EXPECT_EQ(Names(PROVISION_ADHOC), (std::vector<wxString>{"Ad Kept"}));

    // With both lists the profile's own target picks the list.
    reads = 0;
    // With PROVISION_ALL the store reads the named profile once to learn its target and pick the
    // list. The reads counter, reset just before, proves exactly one inspection.
    TWAppConfig::DeleteProvisionFile(PROVISION_ALL, "Store");
    EXPECT_EQ(reads, 1);
    EXPECT_FALSE(fs::exists(ProvisionRoot() + "/appstore/Store.mobileprovision"));
    EXPECT_EQ(Names(PROVISION_APPSTORE), (std::vector<wxString>{"Store Kept"}));
    EXPECT_EQ(Names(PROVISION_ADHOC), (std::vector<wxString>{"Ad Kept"}));

    // A name in neither list changes nothing.
    TWAppConfig::DeleteProvisionFile(PROVISION_ALL, "Nobody");
    // The two kept profiles remain, one in each list.
    EXPECT_EQ(TWAppConfig::GetProvisionCount(PROVISION_ALL), 2);

    // A list emptied by deletions is read from its folder again.
    TWAppConfig::DeleteProvisionFile(PROVISION_APPSTORE, "Store Kept");
    // Dropped into the folder directly, with no ForgetProvisionLists. It appears only because the
    // emptied list is read from disk again.
    MakeProfile(ProvisionRoot() + "/appstore", "Dropped In.mobileprovision", false);
    EXPECT_EQ(Names(PROVISION_APPSTORE), (std::vector<wxString>{"Dropped In"}));
}

TEST_F(ProvisionStoreTest, UpgradeOfTheFlatLayoutRunsOnce)
{
    // Profiles of the old layout lie directly in the profile folder; none of
    // them is an ad hoc profile, the case that used to repeat the upgrade.
    fs::create_directories(ProvisionRoot());
    // notes.txt has the wrong extension, so it is neither listed nor copied into either folder.
    MakeProfile(ProvisionRoot(), "Old Store.mobileprovision", false);
    MakeProfile(ProvisionRoot(), "Old Store 2.mobileprovision", false);
    MakeProfile(ProvisionRoot(), "notes.txt", false);

    EXPECT_EQ(Sorted(Names(PROVISION_APPSTORE)), (std::vector<wxString>{"Old Store", "Old Store 2"}));
    // Two reads: each old profile is inspected once to sort it by target, and the text file is not
    // inspected at all.
    EXPECT_EQ(reads, 2);
    EXPECT_TRUE(Names(PROVISION_ADHOC).empty());
    EXPECT_TRUE(fs::exists(ProvisionRoot() + "/Old Store.mobileprovision")); // old copies stay
    EXPECT_FALSE(fs::exists(ProvisionRoot() + "/appstore/notes.txt"));

    // The user deletes one; later reads must not bring it back.
    TWAppConfig::DeleteProvisionFile(PROVISION_APPSTORE, "Old Store");
    // Two rounds of forgetting and re-reading. They show that the upgrade does not run again and
    // copy the deleted profile back from the flat layout, where its old copy still lies. reads
    // staying at 2 confirms that no profile was inspected again.
    for (int round = 0; round < 2; ++round) {
        TWAppConfig::ForgetProvisionLists();
        EXPECT_EQ(Names(PROVISION_APPSTORE), (std::vector<wxString>{"Old Store 2"}));
        EXPECT_TRUE(Names(PROVISION_ADHOC).empty());
    }
    EXPECT_EQ(reads, 2);
}

TEST_F(ProvisionStoreTest, UpgradeSortsByTargetBeforeTheFirstImport)
{
    fs::create_directories(ProvisionRoot());
    MakeProfile(ProvisionRoot(), "Old Devices.mobileprovision", true);
    MakeProfile(ProvisionRoot(), "Old Store.mobileprovision", false);
    // The first thing the user does is import an ad hoc profile.
    Add(PROVISION_ADHOC, "New Devices", true);
    // The import itself triggers the upgrade first, so both old profiles are already sorted into
    // their target folders by their own contents.
    EXPECT_TRUE(fs::exists(ProvisionRoot() + "/adhoc/Old Devices.mobileprovision"));
    EXPECT_TRUE(fs::exists(ProvisionRoot() + "/appstore/Old Store.mobileprovision"));
    TWAppConfig::ForgetProvisionLists();
    EXPECT_EQ(Sorted(Names(PROVISION_ADHOC)), (std::vector<wxString>{"New Devices", "Old Devices"}));
    EXPECT_EQ(Names(PROVISION_APPSTORE), (std::vector<wxString>{"Old Store"}));
}

TEST_F(ProvisionStoreTest, UpgradeWithTheRealProfileInspection)
{
    // With the reader cleared, the store's own inspection must sort these plain plists: the one
    // listing devices goes to ad hoc and the other to App Store.
    TWAppConfig::SetProvisionTargetReader(nullptr);
    fs::create_directories(ProvisionRoot());
    MakeProfile(ProvisionRoot(), "Devices.mobileprovision", true);
    MakeProfile(ProvisionRoot(), "Store.mobileprovision", false);
    EXPECT_EQ(Names(PROVISION_ADHOC), (std::vector<wxString>{"Devices"}));
    EXPECT_EQ(Names(PROVISION_APPSTORE), (std::vector<wxString>{"Store"}));
}

TEST_F(ProvisionStoreTest, ClearRemovesTheFoldersAndKeepsTheLists)
{
    Add(PROVISION_ADHOC, "Ad", true);
    Add(PROVISION_APPSTORE, "Store", false);
    // ClearProvision deletes both folders on disk but leaves the in-memory lists. The names are
    // still counted, yet Find fails because their files are gone, and only forgetting the lists
    // brings the count to 0.
    TWAppConfig::ClearProvision();
    EXPECT_FALSE(fs::exists(ProvisionRoot() + "/adhoc"));
    EXPECT_FALSE(fs::exists(ProvisionRoot() + "/appstore"));
    EXPECT_EQ(TWAppConfig::GetProvisionCount(PROVISION_ALL), 2);
    EXPECT_EQ(TWAppConfig::FindProvisionFile(PROVISION_ADHOC, "Ad"), -1);
    TWAppConfig::ForgetProvisionLists();
    EXPECT_EQ(TWAppConfig::GetProvisionCount(PROVISION_ALL), 0);
}

} // namespace
