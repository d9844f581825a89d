// tw-test: gui timeout=600
// The IPA re-signing tool on the stand-in signing tools and a generated
// keychain: a package re-signed in place, the refusals before a run, and
// failing runs that leave the package as it was.
#include <gtest/gtest.h>

#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/stattext.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Certificate.h"
#include "DocumentFixture.h"
#include "GuiFixture.h"
#include "IOSTools.h"
#include "LogCapture.h"
#include "ModalHook.h"
#include "ShellCommand.h"
#include "SigningFixture.h"
#include "TWAppConfig.h"
#include "TWCodesignIPA.h"
#include "TWConfig.h"
#include "TWWorkFolder.h"
#include "TWRemoveTree.h"
#include "TWIOSAppExport.h"
#include "TWApp.h"
#include "TWMultiLineText.h"
#include "TWZip.h"
#include "TestSupport.h"
#include "TreeFixture.h"
#include "ZipBuilder.h"
#include "plist/Plist.hpp"

using namespace tw::test;

namespace {

const char kInfoPlist[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleExecutable</key>
  <string>PageDeck</string>
  <key>CFBundleIdentifier</key>
  <string>com.tomewright.test</string>
</dict>
</plist>
)";

const char kEntitlements[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>application-identifier</key>
  <string>TWTEAM0001.com.tomewright.test</string>
</dict>
</plist>
)";

// The entitlements of an ad hoc package of team 1 as the exporter writes
// them, and of its App Store package; laid out by hand, so that any rewrite
// shows in the bytes.
const char kAdHocEntitlements[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>application-identifier</key>
  <string>TWTEAM0001.com.tomewright.test</string>
  <key>aps-environment</key>
  <string>production</string>
  <key>beta-reports-active</key>
  <false/>
  <key>com.apple.developer.team-identifier</key>
  <string>TWTEAM0001</string>
  <key>get-task-allow</key>
  <false/>
  <key>keychain-access-groups</key>
  <array>
    <string>TWTEAM0001.*</string>
  </array>
</dict>
</plist>
)";

std::string AppStoreEntitlements()
{
    std::string text = kAdHocEntitlements;
    const std::string adhoc = "<key>beta-reports-active</key>\n  <false/>";
    text.replace(text.find(adhoc), adhoc.size(), "<key>beta-reports-active</key>\n  <true/>");
    return text;
}

// An IPA whose Payload lists a hidden file and another folder besides the
// bundle, so that "the first entry" would not be the bundle.  entitlements
// is the bundle's entitlements file (none when null); extra adds to the
// tree before it is packed.
std::string MakeIpa(const std::string& folder, const char* entitlements = kEntitlements,
                    const std::function<void(const std::string& tree)>& extra = {})
{
    const std::string tree = MakeTempDir("ipa-tree");
    const std::string bundle = tree + "/Payload/PageDeck.app";
    EXPECT_TRUE(wxFileName::Mkdir(bundle + "/LocalBook", 0777, wxPATH_MKDIR_FULL));
    EXPECT_TRUE(wxFileName::Mkdir(tree + "/Payload/.aaa-folder", 0777, wxPATH_MKDIR_FULL));
    EXPECT_TRUE(WriteFile(tree + "/Payload/.DS_Store", "finder"));
    EXPECT_TRUE(WriteFile(bundle + "/Info.plist", kInfoPlist));
    EXPECT_TRUE(WriteFile(bundle + "/PageDeck", "#!/bin/sh\necho viewer\n"));
    chmod((bundle + "/PageDeck").c_str(), 0755);
    EXPECT_TRUE(WriteFile(bundle + "/LocalBook/BookIndex.xml", "<books/>"));
    if (entitlements)
        EXPECT_TRUE(WriteFile(bundle + "/archived-expanded-entitlements.xcent", entitlements));
    EXPECT_TRUE(WriteFile(tree + "/iTunesMetadata.plist", "<plist/>"));
    if (extra)
        extra(tree);
    const std::string ipa = folder + "/PageDeck.ipa";
    EXPECT_TRUE(CreateZipFromDir(wxString::FromUTF8(tree).wc_str(), wxString::FromUTF8(ipa).wc_str()));
    return ipa;
}

// The profile's name in the bundle as a link that looks, as text, as if it
// stayed in the package, but climbs out of the work folder through "u",
// which leads back to the top: the profile copy would land beside the work
// folder.
// True when no work folder of a run is left in the temporary root.
bool NoWorkFolderLeft()
{
    wxDir output(TWConfig::GetOutputTempPath().GetFullPath());
    wxString name;
    return !output.IsOpened() || !output.GetFirst(&name, wxEmptyString, wxDIR_DEFAULT);
}

void AddEscapingProfileLink(const std::string& tree)
{
    std::string deep, up;
    for (int i = 0; i < 40; ++i) {
        deep += "d" + std::to_string(i) + "/";
        up += "../";
    }
    EXPECT_TRUE(wxFileName::Mkdir(wxString::FromUTF8(tree + "/" + deep), 0777, wxPATH_MKDIR_FULL));
    EXPECT_EQ(symlink(up.c_str(), (tree + "/" + deep + "u").c_str()), 0);
    const std::string profile = "../../" + deep + "u/../escaped.mobileprovision";
    EXPECT_EQ(symlink(profile.c_str(),
                      (tree + "/Payload/PageDeck.app/embedded.mobileprovision").c_str()),
              0);
}

// Adds an entry whose name is flagged UTF-8 but is not, as a careless packer
// writes it.
void AddEntryWithABrokenName(const std::string& ipa)
{
    const std::string script =
        "import sys, zipfile\n"
        "class Raw(zipfile.ZipInfo):\n"
        "    def _encodeFilenameFlags(self):\n"
        "        return b'Payload/PageDeck.app/Resources/\\xff\\xfe.png', self.flag_bits | 0x800\n"
        "with zipfile.ZipFile(sys.argv[1], 'a') as z:\n"
        "    z.writestr(Raw('raw'), b'an image the package needs')\n";
    std::string output;
    EXPECT_EQ(RunProcess({"/usr/bin/python3", "-c", script, ipa}, &output), 0) << output;
}

// Adds an entry of that name, as another packer may write it.
void AddEntry(const std::string& ipa, const std::string& name)
{
    const std::string script = "import sys, zipfile\n"
                               "with zipfile.ZipFile(sys.argv[1], 'a') as z:\n"
                               "    z.writestr(sys.argv[2], b'put there by another packer')\n";
    std::string output;
    EXPECT_EQ(RunProcess({"/usr/bin/python3", "-c", script, ipa, name}, &output), 0) << output;
}

// A property list's root dictionary; empty (and a failure) when it does
// not read.
Plist::dictionary_type PlistOf(const std::string& bytes)
{
    Plist::dictionary_type plist;
    try {
        Plist::readPlist(bytes.data(), static_cast<long long>(bytes.size()), plist);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what() << "\n" << bytes;
    }
    return plist;
}

std::string TextOf(const Plist::dictionary_type& plist, const char* key)
{
    auto it = plist.find(key);
    return it == plist.end() ? std::string() : boost::any_cast<std::string>(it->second);
}

// The entitlements the bundle was signed with, as the signer reads them
// back from its signature.
Plist::dictionary_type SignedEntitlements(const std::string& bundle)
{
    const std::string file = MakeTempDir("signed") + "/entitlements.plist";
    std::string output;
    EXPECT_EQ(RunProcess({IOS_ToolPath("codesign").ToStdString(), "-d", "--entitlements", file,
                          bundle},
                         &output),
              0)
        << output;
    return PlistOf(ReadFile(file));
}

// A package that would re-sign, written byte by byte with hostile parts
// added: an entry that declares more than it could hold, records over one
// deflate stream, a name stored twice.
std::string MakeHostileIpa(const std::string& folder, std::vector<ZipPart> hostile)
{
    std::vector<ZipPart> parts = {
        {"Payload/PageDeck.app/Info.plist", kInfoPlist},
        {"Payload/PageDeck.app/archived-expanded-entitlements.xcent", kEntitlements},
        {"Payload/PageDeck.app/PageDeck", "#!/bin/sh\necho viewer\n"},
    };
    parts.insert(parts.end(), hostile.begin(), hostile.end());
    const std::string ipa = folder + "/PageDeck.ipa";
    EXPECT_TRUE(WriteFile(ipa, BuildZip(parts)));
    return ipa;
}

ZipPart Book(const std::string& name, const std::string& data, unsigned long long declared)
{
    ZipPart part{"Payload/PageDeck.app/LocalBook/" + name, data, true};
    part.zip64 = part.declareSize = true;
    part.declared = declared;
    return part;
}

class CodesignIPATest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        signing = new SigningFixture();
        signing->Activate(); // before the first Certificate::Get()
    }
    static void TearDownTestSuite()
    {
        delete signing;
        signing = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(LoadProgramResources());
        TWLinkLayoutClasses();
        ResetDocuments();
        ASSERT_GE(Certificate::Get()->GetCount(), 1);
        // The profile that carries the keychain's identity.
        ASSERT_TRUE(TWAppConfig::AddProvisionFile(PROVISION_APPSTORE,
                                                  wxString::FromUTF8(signing->AppStoreProfile())));
        ASSERT_TRUE(TWAppConfig::AddProvisionFile(PROVISION_APPSTORE,
                                                  wxString::FromUTF8(signing->OtherProfile())));
        std::unique_ptr<TWAppConfig> defaults(TWAppConfig::LoadDefault());
        defaults->iosInfo.releaseCASha1 = wxString::FromUTF8(signing->Distribution().sha1);
        defaults->iosInfo.releaseProvision = wxFileName(signing->AppStoreProfile()).GetName();
        TWAppConfig::SaveDefault(defaults.get());
        folder = MakeTempDir("packages");
    }

    // Runs the tool: the source set, its Re-sign pressed, the dialogs that
    // follow answered by the hook.
    // With coverUntil, a box is kept open over the progress box until it
    // is true (ModalHook::Cover).
    int RunTool(const std::string& ipa, ModalHook& hook, std::function<bool()> coverUntil = {})
    {
        TWCodesignIPA tool(nullptr);
        tool.SetSourceFile(wxString::FromUTF8(ipa));
        hook.Run("ID_CODESIGNIPA", [](wxDialog* dialog) {
            wxCommandEvent click(wxEVT_BUTTON, XRCID("ID_CODESIGN"));
            dialog->GetEventHandler()->ProcessEvent(click);
            if (dialog->IsModal()) // refused: the tool stays open
                dialog->EndModal(wxID_CANCEL);
        });
        if (coverUntil)
            hook.Cover("ID_CODESIGNIPAPROGRESS", coverUntil);
        else
            hook.Run("ID_CODESIGNIPAPROGRESS", {});
        return tool.ShowModal();
    }

    // Runs the tool on ipa: it re-signs, and the report alone follows.
    void ReSignAndExpectTheReport(const std::string& ipa)
    {
        ModalHook hook;
        hook.Answer("ID_PUBLISHREPORT", wxID_OK);
        EXPECT_EQ(RunTool(ipa, hook), wxID_OK);
        EXPECT_EQ(hook.Count("ID_PUBLISHREPORT"), 1) << hook.Describe();
        EXPECT_EQ(hook.Count("ID_PUBLISHFAILED"), 0) << hook.Describe();
        EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
    }

    static std::string Unpack(const std::string& ipa)
    {
        const std::string out = MakeTempDir("unpacked");
        EXPECT_TRUE(ExtractZipFiles(wxString::FromUTF8(ipa), wxString::FromUTF8(out)));
        return out;
    }

    static SigningFixture* signing;
    std::string folder;
};
SigningFixture* CodesignIPATest::signing = nullptr;

TEST_F(CodesignIPATest, ChoicesArePreselectedFromTheDefaults)
{
    TWCodesignIPA tool(nullptr);
    auto* identities = XRCCTRL(tool, "ID_TEST_CA", wxChoice);
    auto* profiles = XRCCTRL(tool, "ID_TEST_PROVISION", wxChoice);
    ASSERT_EQ(static_cast<int>(identities->GetCount()), Certificate::Get()->GetCount());
    CertificateItem chosen;
    Certificate::Get()->GetItem(identities->GetSelection(), chosen);
    EXPECT_EQ(chosen.sha1, wxString::FromUTF8(signing->Distribution().sha1));
    EXPECT_EQ(profiles->GetStringSelection(), wxFileName(signing->AppStoreProfile()).GetName());
}

TEST_F(CodesignIPATest, ReSignsThePackageInPlace)
{
    const std::string ipa = MakeIpa(folder);
    ReSignAndExpectTheReport(ipa);

    // The same file, now holding the profile and a signature that verifies.
    wxArrayString packages;
    wxDir::GetAllFiles(wxString::FromUTF8(folder), &packages, wxEmptyString, wxDIR_FILES);
    ASSERT_EQ(packages.size(), 1u) << "a temporary file was left beside the package";
    const std::string unpacked = Unpack(ipa);
    const std::string bundle = unpacked + "/Payload/PageDeck.app";
    EXPECT_EQ(ReadFile(bundle + "/embedded.mobileprovision"), ReadFile(signing->AppStoreProfile()));
    EXPECT_TRUE(FileExists(bundle + "/_CodeSignature/CodeResources"));
    EXPECT_FALSE(FileExists(unpacked + "/Payload/.DS_Store/embedded.mobileprovision"));
    EXPECT_TRUE(FileExists(unpacked + "/iTunesMetadata.plist"));
    struct stat mode;
    ASSERT_EQ(stat((bundle + "/PageDeck").c_str(), &mode), 0);
    EXPECT_EQ(mode.st_mode & 0777, 0755u);

    std::string output;
    EXPECT_EQ(RunProcess({IOS_ToolPath("codesign").ToStdString(), "--verify", bundle}, &output), 0)
        << output;
    // The work folder goes after the run.
    EXPECT_TRUE(NoWorkFolderLeft());
}

// A package the iOS exporter built from a book with links (a linked
// folder, a kept folder that links to one the package leaves out, a link
// that leads to nothing, links and another hard link to files) re-signs:
// every link in it leads to something, a file reached again is in it once,
// and every kept path reads after the re-signing as in the book.
TEST_F(CodesignIPATest, APackageBuiltFromALinkedBookReSigns)
{
    const std::string work = MakeTempDir("linked-book");
    const std::string book = MakeEBookFolder(work, "Linked", "linked");
    std::filesystem::rename(book + "/content/medium", book + "/content/large");
    ASSERT_EQ(symlink("large", (book + "/content/medium").c_str()), 0);
    std::filesystem::create_directories(book + "/pdf");
    ASSERT_TRUE(WriteFile(book + "/pdf/book.pdf", "%PDF-1.4"));
    ASSERT_EQ(symlink("pdf", (book + "/print").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (book + "/gone").c_str()), 0);
    ASSERT_EQ(symlink("large/page1.jpg", (book + "/content/cover.jpg").c_str()), 0);
    ASSERT_EQ(link((book + "/content/large/page2.jpg").c_str(), (book + "/content/back.jpg").c_str()), 0);
    ASSERT_TRUE(WriteFile(book + "/content/big.bin", std::string(20000, 'b')));
    std::filesystem::create_directories(book + "/content/many");
    for (int n = 1; n <= 60; ++n)
        ASSERT_EQ(symlink("../big.bin", (book + "/content/many/" + std::to_string(n)).c_str()), 0);

    TWApp* app = MakeListedApp("Linked Deck", {book});
    ASSERT_EQ(app->books.size(), 1u);
    ASSERT_TRUE(WritePng(work + "/icon.png", 400, 300));
    ASSERT_TRUE(app->SetAppIcon(wxString::FromUTF8(work + "/icon.png").wc_str()));
    TWAppConfig& config = app->config;
    config.enableIOSExport = true;
    config.enableAndroidExport = false;
    config.outputPath = wxString::FromUTF8(work + "/output");
    config.iosInfo.bundleID = "TWTEAM0001.com.tomewright.test";
    config.iosInfo.enableTestOutput = false;
    config.iosInfo.enableAppStoreOutput = true;
    config.iosInfo.releaseProvision = wxFileName(signing->AppStoreProfile()).GetName();
    config.iosInfo.releaseCASha1 = wxString::FromUTF8(signing->Distribution().sha1);
    TWIOSAppExport exporter(app, nullptr);
    ASSERT_TRUE(exporter.DoExport()) << app->GetExportError();
    EXPECT_TRUE(app->appStoreCodesignPassed);
    const std::string ipa = app->GetAppStoreFile().GetFullPath().utf8_string();

    ReSignAndExpectTheReport(ipa);

    const std::string bundle = Unpack(ipa) + "/Payload/Linked Deck.app";
    const std::string copy = bundle + "/LocalBook/1";
    EXPECT_TRUE(std::filesystem::is_symlink(copy + "/content/medium"));
    size_t bigCopies = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(copy))
        bigCopies += entry.is_regular_file() && !entry.is_symlink() &&
                     ReadFile(entry.path().string()) == std::string(20000, 'b');
    EXPECT_EQ(bigCopies, 1u);
    EXPECT_TRUE(std::filesystem::is_symlink(copy + "/content/many/60"));
    EXPECT_TRUE(std::filesystem::is_symlink(copy + "/content/large/page2.jpg") ||
                std::filesystem::is_symlink(copy + "/content/back.jpg"));
    EXPECT_EQ(TreeText(FilesByPath(copy)),
              TreeText(FilesByPath(book, {"ebook", "offline", "pdf", "history", "content/vector",
                                          "WebSearch"})));
    std::string output;
    EXPECT_EQ(RunProcess({IOS_ToolPath("codesign").ToStdString(), "--verify", bundle}, &output), 0)
        << output;
}

TEST_F(CodesignIPATest, ReportIsTitledForTheReSignAndOffersTheStoreForAnAppStoreProfile)
{
    ASSERT_TRUE(TWAppConfig::AddProvisionFile(PROVISION_ADHOC,
                                              wxString::FromUTF8(signing->AdHocProfile())));
    const struct
    {
        const char* what;
        std::string profile;
        bool offersTheStore;
    } rows[] = {
        {"ad hoc profile", signing->AdHocProfile(), false},
        {"App Store profile", signing->AppStoreProfile(), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::unique_ptr<TWAppConfig> defaults(TWAppConfig::LoadDefault());
        defaults->iosInfo.releaseProvision = wxFileName(row.profile).GetName();
        TWAppConfig::SaveDefault(defaults.get());
        const std::string ipa = MakeIpa(MakeTempDir("report"));
        ModalHook hook;
        hook.Answer("ID_PUBLISHREPORT", wxID_OK, [&row](wxDialog* report) {
            EXPECT_EQ(report->GetTitle().utf8_string(), "AppPublishReport_ResignedTitle");
            EXPECT_EQ(XRCCTRL(*report, "ID_RESULT", wxStaticText)->GetLabel(),
                      "AppPublishReport_Resigned");
            EXPECT_EQ(report->FindWindow(XRCID("ID_SUBMIT_APPSTORE"))->IsShown(),
                      row.offersTheStore);
            EXPECT_FALSE(report->FindWindow(XRCID("ID_SUBMIT_GOOGLEPLAY"))->IsShown());
        });
        EXPECT_EQ(RunTool(ipa, hook), wxID_OK);
        EXPECT_EQ(hook.Count("ID_PUBLISHREPORT"), 1) << hook.Describe();
        EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
    }
}

TEST_F(CodesignIPATest, EntitlementsFollowTheChosenProfile)
{
    ASSERT_TRUE(TWAppConfig::AddProvisionFile(PROVISION_ADHOC,
                                              wxString::FromUTF8(signing->AdHocProfile())));
    // Another team's identity and profiles, as that team's user has them.
    const std::string otherStem = signing->KeychainFolder() + "/4-other";
    signing->AddToKeychain(signing->Other(), KeychainForm::PemAndKey, "4-other");
    struct Restore
    {
        std::string stem;
        ~Restore()
        {
            unlink((stem + ".pem").c_str());
            unlink((stem + ".key").c_str());
            *Certificate::Get() = Certificate();
        }
    } restore{otherStem};
    *Certificate::Get() = Certificate();
    ProfileSpec wildcard;
    wildcard.name = "Other Team Wildcard";
    wildcard.bundleId = "*";
    wildcard.teamId = "TWTEAM0002";
    wildcard.certificates = {&signing->Other()};
    const std::string wildcardProfile =
        signing->MakeProfile(wildcard, "OtherWildcard.mobileprovision");
    ASSERT_TRUE(
        TWAppConfig::AddProvisionFile(PROVISION_APPSTORE, wxString::FromUTF8(wildcardProfile)));

    // An ad hoc profile that stands among the App Store ones: its kind is
    // its own, wherever it is listed.
    const std::string listedAdHoc = MakeTempDir("listed") + "/Listed Ad Hoc.mobileprovision";
    ASSERT_TRUE(WriteFile(listedAdHoc, ReadFile(signing->AdHocProfile())));
    ASSERT_TRUE(TWAppConfig::AddProvisionFile(PROVISION_APPSTORE, wxString::FromUTF8(listedAdHoc)));

    const std::string appStoreEntitlements = AppStoreEntitlements();
    const struct
    {
        const char* what;
        const char* entitlements; // the package's
        std::string profile;
        std::string identity;
        const char* applicationId; // signed, and in the package
        const char* team;
        bool betaReports; // also: the report offers the App Store
        bool unchanged;   // the package's file kept byte for byte
    } rows[] = {
        {"another team's profile", kAdHocEntitlements, signing->OtherProfile(),
         signing->Other().sha1,
         "TWTEAM0002.com.tomewright.test", "TWTEAM0002", true, false},
        {"another team's profile for any app", kAdHocEntitlements, wildcardProfile,
         signing->Other().sha1, "TWTEAM0002.com.tomewright.test", "TWTEAM0002", true, false},
        {"ad hoc package, App Store profile", kAdHocEntitlements, signing->AppStoreProfile(),
         signing->Distribution().sha1, "TWTEAM0001.com.tomewright.test", "TWTEAM0001", true, false},
        {"App Store package, its own profile", appStoreEntitlements.c_str(),
         signing->AppStoreProfile(), signing->Distribution().sha1, "TWTEAM0001.com.tomewright.test",
         "TWTEAM0001", true, true},
        {"ad hoc package, its own profile", kAdHocEntitlements, signing->AdHocProfile(),
         signing->Distribution().sha1, "TWTEAM0001.com.tomewright.test", "TWTEAM0001", false, true},
        {"App Store package, ad hoc profile", appStoreEntitlements.c_str(), signing->AdHocProfile(),
         signing->Distribution().sha1, "TWTEAM0001.com.tomewright.test", "TWTEAM0001", false, false},
        {"App Store package, ad hoc profile listed with the App Store ones",
         appStoreEntitlements.c_str(), listedAdHoc, signing->Distribution().sha1,
         "TWTEAM0001.com.tomewright.test", "TWTEAM0001", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::unique_ptr<TWAppConfig> defaults(TWAppConfig::LoadDefault());
        defaults->iosInfo.releaseCASha1 = wxString::FromUTF8(row.identity);
        defaults->iosInfo.releaseProvision = wxFileName(row.profile).GetName();
        TWAppConfig::SaveDefault(defaults.get());
        const std::string ipa = MakeIpa(MakeTempDir("entitlements"), row.entitlements);
        ModalHook hook;
        bool offersTheStore = !row.betaReports;
        hook.Answer("ID_PUBLISHREPORT", wxID_OK, [&](wxDialog* report) {
            offersTheStore = report->FindWindow(XRCID("ID_SUBMIT_APPSTORE"))->IsShown();
        });
        EXPECT_EQ(RunTool(ipa, hook), wxID_OK);
        ASSERT_EQ(hook.Count("ID_PUBLISHREPORT"), 1) << hook.Describe();
        EXPECT_EQ(offersTheStore, row.betaReports);

        const std::string bundle = Unpack(ipa) + "/Payload/PageDeck.app";
        EXPECT_EQ(ReadFile(bundle + "/embedded.mobileprovision"), ReadFile(row.profile));
        const std::string packaged = ReadFile(bundle + "/archived-expanded-entitlements.xcent");
        for (const Plist::dictionary_type& entitlements :
             {SignedEntitlements(bundle), PlistOf(packaged)}) {
            EXPECT_EQ(TextOf(entitlements, "application-identifier"), row.applicationId);
            EXPECT_EQ(TextOf(entitlements, "com.apple.developer.team-identifier"), row.team);
            EXPECT_EQ(entitlements.count("beta-reports-active") &&
                          boost::any_cast<bool>(entitlements.at("beta-reports-active")),
                      row.betaReports);
            EXPECT_EQ(entitlements.count("keychain-access-groups"), 1u); // the other keys stay
        }
        if (row.unchanged)
            EXPECT_EQ(packaged, row.entitlements);
        else
            EXPECT_NE(packaged, row.entitlements);
    }
}

TEST_F(CodesignIPATest, RefusalsStartNothing)
{
    const std::string ipa = MakeIpa(folder);
    const std::string before = ReadFile(ipa);
    const struct
    {
        const char* what;
        std::string source;
        const char* message;
    } rows[] = {
        {"no package chosen", "", "VLD_CODESIGNIPA_SourceFileNotFound"},
        {"a deleted package", folder + "/gone.ipa", "VLD_CODESIGNIPA_SourceFileNotFound"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ModalHook hook;
        hook.Answer("ID_MESSAGEBOX", wxID_OK);
        EXPECT_EQ(RunTool(row.source, hook), wxID_CANCEL);
        ASSERT_EQ(hook.Count("ID_MESSAGEBOX"), 1) << hook.Describe();
        EXPECT_TRUE(hook.Shown()[1].HasText(row.message)) << hook.Describe();
        EXPECT_EQ(hook.Count("ID_CODESIGNIPAPROGRESS"), 0);
    }

    // The profile of another team for the keychain's identity.
    std::unique_ptr<TWAppConfig> defaults(TWAppConfig::LoadDefault());
    defaults->iosInfo.releaseProvision = wxFileName(signing->OtherProfile()).GetName();
    TWAppConfig::SaveDefault(defaults.get());
    ModalHook hook;
    hook.Answer("ID_MESSAGEBOX", wxID_OK);
    EXPECT_EQ(RunTool(ipa, hook), wxID_CANCEL);
    ASSERT_EQ(hook.Count("ID_MESSAGEBOX"), 1) << hook.Describe();
    EXPECT_TRUE(hook.Shown()[1].HasText("VLD_TESTPROVISION_CA_UNMATCH"));
    EXPECT_EQ(hook.Count("ID_CODESIGNIPAPROGRESS"), 0);
    EXPECT_EQ(ReadFile(ipa), before);
}

TEST_F(CodesignIPATest, NothingToChooseSaysWhatIsMissing)
{
    const std::string ipa = MakeIpa(folder);
    const std::string before = ReadFile(ipa);
    const std::string emptyKeychain = MakeTempDir("empty-keychain");
    chmod(emptyKeychain.c_str(), 0700);
    const struct
    {
        const char* what;
        bool identities, profiles;
        const char* message;
    } rows[] = {
        {"no identity", false, true, "VLD_CODESIGNIPA_NoIdentity"},
        {"no profile", true, false, "VLD_CODESIGNIPA_NoProfile"},
        {"neither", false, false, "VLD_CODESIGNIPA_NoChoices"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        SetUp();
        if (!row.profiles) {
            TWAppConfig::ClearProvision();
            TWAppConfig::ForgetProvisionLists();
        }
        ASSERT_EQ(TWAppConfig::GetProvisionCount(PROVISION_ALL) > 0, row.profiles);
        if (!row.identities) {
            setenv("TOMEWRIGHT_KEYCHAIN", emptyKeychain.c_str(), 1);
            *Certificate::Get() = Certificate(); // read again, as at a start
            ASSERT_EQ(Certificate::Get()->GetCount(), 0);
        }
        ModalHook hook;
        hook.Answer("ID_MESSAGEBOX", wxID_OK);
        EXPECT_EQ(RunTool(ipa, hook), wxID_CANCEL);
        ASSERT_EQ(hook.Count("ID_MESSAGEBOX"), 1) << hook.Describe();
        const auto& box = hook.Shown()[1];
        EXPECT_TRUE(box.HasText(row.message)) << hook.Describe();
        EXPECT_FALSE(box.HasText("VLD_TESTPROVISION_CA_UNMATCH")) << hook.Describe();
        // Without identities: where they go and when they are read, as the
        // iOS page says it.
        EXPECT_EQ(box.HasText("AppIOSInfo_NoIdentity"), !row.identities) << hook.Describe();
        if (!row.identities) {
            wxString texts;
            for (const wxString& text : box.texts)
                texts << text;
            EXPECT_TRUE(ContainsWrapped(texts, IOS_KeychainFolder())) << hook.Describe();
        }
        EXPECT_EQ(hook.Count("ID_CODESIGNIPAPROGRESS"), 0);
        EXPECT_EQ(ReadFile(ipa), before);
        signing->Activate();
        *Certificate::Get() = Certificate();
    }
}

// A box over the progress box when the worker ends: its result waits until
// the box has closed, then ends the progress box and shows what follows.
TEST_F(CodesignIPATest, AResultThatArrivesUnderABoxWaitsForIt)
{
    // The signing tool waits until the box over the progress box is up, so
    // that both runs end under it (a quick failure under load ended
    // before).
    const std::string tools = MakeTempDir("tools");
    const std::string gate = tools + "/open";
    const wxString codesign = IOS_ToolPath("codesign");
    ASSERT_FALSE(codesign.empty());
    ASSERT_TRUE(WriteFile(tools + "/codesign",
                          "#!/bin/sh\n"
                          "i=0\n"
                          "while [ ! -e '" + gate + "' ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n"
                          "exec '" + codesign.utf8_string() + "' \"$@\"\n"));
    ASSERT_EQ(::chmod((tools + "/codesign").c_str(), 0755), 0);
    wxString before;
    const bool wasSet = wxGetEnv("TOMEWRIGHT_TOOLS", &before);
    wxSetEnv("TOMEWRIGHT_TOOLS", wxString::FromUTF8(tools));
    struct Restore
    {
        bool wasSet;
        wxString before;
        ~Restore() { wasSet ? wxSetEnv("TOMEWRIGHT_TOOLS", before) : wxUnsetEnv("TOMEWRIGHT_TOOLS"); }
    } restore{wasSet, before};
    const struct
    {
        const char* what;
        std::string ipa;
        const char* shown;
    } rows[] = {
        {"re-signed", MakeIpa(folder), "ID_PUBLISHREPORT"},
        {"signing failed", MakeIpa(MakeTempDir("no-xcent"), nullptr), "ID_PUBLISHFAILED"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        LogCapture log;
        LoopGuard guard;
        ModalHook hook;
        hook.Answer(row.shown, wxID_OK);
        ::unlink(gate.c_str());
        EXPECT_EQ(RunTool(row.ipa, hook,
                          [&] {
                              if (!FileExists(gate))
                                  WriteFile(gate, "");
                              return log.Contains("A worker's end waits");
                          }),
                  wxID_OK);
        EXPECT_FALSE(guard.Fired()) << "the progress box's loop did not end";
        EXPECT_TRUE(log.Contains("A worker's end waits until the box over ID_CODESIGNIPAPROGRESS"))
            << log.All();
        EXPECT_EQ(hook.Count(row.shown), 1) << hook.Describe();
        EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
    }
}

TEST_F(CodesignIPATest, FailedRunsLeaveThePackageUnchanged)
{
    const std::string notZip = folder + "/broken.ipa";
    ASSERT_TRUE(WriteFile(notZip, "this is not a zip archive"));
    const std::string noEntitlements = MakeIpa(MakeTempDir("no-xcent"), nullptr);
    const std::string badEntitlements = MakeIpa(MakeTempDir("bad-xcent"), "<plist><dict><key>");
    const std::string lockedFolder = MakeTempDir("locked");
    const std::string lockedIpa = MakeIpa(lockedFolder);
    const std::string escaping =
        MakeIpa(MakeTempDir("escaping"), kEntitlements, AddEscapingProfileLink);
    const std::string brokenName = MakeIpa(MakeTempDir("broken-name"));
    AddEntryWithABrokenName(brokenName);
    const std::string climbing = MakeIpa(MakeTempDir("climbing"));
    AddEntry(climbing, "../outside.txt");
    const std::string noBundle =
        MakeIpa(MakeTempDir("no-bundle"), kEntitlements, [](const std::string& tree) {
            EXPECT_TRUE(wxRenameFile(wxString::FromUTF8(tree + "/Payload/PageDeck.app"),
                                     wxString::FromUTF8(tree + "/Payload/PageDeck")));
        });
    const std::string zeros(4 << 20, '\0');
    const std::string huge =
        MakeHostileIpa(MakeTempDir("huge"), {Book("pages.bin", zeros, 1ULL << 63)});
    std::vector<ZipPart> copies;
    for (int i = 0; i < 10; ++i) {
        copies.push_back(Book("copy" + std::to_string(i), zeros, zeros.size()));
        if (i > 0)
            copies.back().dataOf = 3; // the first copy, after the bundle's three files
    }
    const std::string overlapping = MakeHostileIpa(MakeTempDir("overlapping"), copies);
    const std::string twice = MakeHostileIpa(
        MakeTempDir("twice"), {{"Payload/PageDeck.app/PageDeck", "#!/bin/sh\necho another\n"}});
    const LockedFolder locked(lockedFolder);

    // Each failing step: the re-sign's own headline, and under it the reason
    // the log gives for that step.
    const struct
    {
        const char* what;
        std::string ipa;
        bool run;
        const char* reason; // what the dialog gives under its headline
        bool bounded = false; // no file may grow past 1 MiB while the tool runs
    } rows[] = {
        {"not a ZIP archive", notZip, true, "is damaged"},
        {"entry naming a parent folder", climbing, true,
         "Zip entry '../outside.txt' names a parent folder"},
        {"entry name that is not UTF-8", brokenName, true, "not valid UTF-8"},
        {"profile name linking out of the work folder", escaping, true,
         "leads outside the target folder"},
        {"Payload without an app bundle", noBundle, true, "no app bundle"},
        {"entitlements that are no property list", badEntitlements, true,
         "archived-expanded-entitlements.xcent"},
        {"bundle without its entitlements", noEntitlements, true, "cannot read entitlement data"},
        {"folder that cannot be written", lockedIpa, locked.Locked(), "Operation not permitted"},
        {"entry that declares 2^63 bytes", huge, true, "declares 9223372036854775808 bytes",
         true},
        {"records over one deflate stream", overlapping, true, "overlap"},
        {"name stored twice", twice, true,
         "Zip entry 'Payload/PageDeck.app/PageDeck' is stored twice"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (!row.run) {
            ADD_FAILURE() << "cannot make a folder read-only here";
            continue;
        }
        const std::string before = ReadFile(row.ipa);
        ModalHook hook;
        hook.Answer("ID_PUBLISHFAILED", wxID_OK, [&row](wxDialog* dialog) {
            EXPECT_EQ(dialog->GetTitle().utf8_string(), "AppPublishFailed_ResignTitle");
            auto* headline = XRCCTRL(*dialog, "ID_FAILED_TITLE", wxStaticText);
            ASSERT_NE(headline, nullptr);
            EXPECT_EQ(headline->GetLabel().utf8_string(), "AppPublishFailed_ResignHeadline");
            EXPECT_FALSE(XRCCTRL(*dialog, "ID_ERRORMSG", wxStaticText)->IsShown());
            auto* reason = XRCCTRL(*dialog, "ID_ERRORREASON", wxStaticText);
            ASSERT_NE(reason, nullptr);
            EXPECT_TRUE(reason->IsShown());
            // Wrapping puts line ends for blanks and inside long paths.
            EXPECT_TRUE(ContainsWrapped(reason->GetLabel(), row.reason)) << reason->GetLabel();
        });
        {
            FileSizeLimit limit(row.bounded ? 1 << 20 : RLIM_INFINITY);
            EXPECT_EQ(RunTool(row.ipa, hook), wxID_OK);
            EXPECT_FALSE(limit.Exceeded()) << "the package's entries were written";
        }
        EXPECT_EQ(hook.Count("ID_PUBLISHFAILED"), 1) << hook.Describe();
        EXPECT_EQ(hook.Count("ID_PUBLISHREPORT"), 0) << hook.Describe();
        EXPECT_EQ(ReadFile(row.ipa), before);
        EXPECT_TRUE(NoWorkFolderLeft()); // nor a profile beside the unpacked package
        EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
    }
}

TEST_F(CodesignIPATest, LeftoversOfAnEarlierRunAreNotPackedAndGo)
{
    // What a killed run left: its folder, which nobody holds any more, and
    // the fixed folder of earlier versions, which is not of a work folder's
    // name: it stays, and is no more packed than the killed run's.
    const wxString output = TWConfig::GetOutputTempPath().GetFullPath();
    auto plant = [](const wxString& work) {
        ASSERT_TRUE(wxFileName::Mkdir(work + "/Payload/Stale.app", 0777, wxPATH_MKDIR_FULL));
        ASSERT_TRUE(WriteFile((work + "/stale.txt").ToStdString(), "old run"));
    };
    const std::string killed = MakeKilledRunsFolder(
        TWJob::Resign, [&](const std::string& work) { plant(wxString::FromUTF8(work + "/ipa")); });
    plant(output + "/ipa");
    const std::string ipa = MakeIpa(folder);
    ModalHook hook;
    hook.Answer("ID_PUBLISHREPORT", wxID_OK);
    EXPECT_EQ(RunTool(ipa, hook), wxID_OK);
    const std::string unpacked = Unpack(ipa);
    EXPECT_FALSE(FileExists(unpacked + "/stale.txt"));
    EXPECT_FALSE(wxDirExists(wxString::FromUTF8(unpacked + "/Payload/Stale.app")));
    EXPECT_TRUE(FileExists(unpacked + "/Payload/PageDeck.app/embedded.mobileprovision"));
    EXPECT_FALSE(FileExists(killed));
    EXPECT_EQ(ReadFile((output + "/ipa/stale.txt").ToStdString()), "old run");
    ASSERT_TRUE(wxRemoveTree(output + "/ipa"));
    EXPECT_TRUE(NoWorkFolderLeft());
}

// The program's end while the signer runs: the re-signing stops, tells so
// in one line (no step failed), and leaves the package as it was.  The end
// is for good, so in a process of its own.
class CodesignIPAEndChild : public CodesignIPATest
{
};

TEST_F(CodesignIPAEndChild, TheProgramsEndWhileTheSignerRunsIsOneLineAndLeavesThePackage)
{
    if (!getenv("TW_RESIGN_END_CHILD"))
        GTEST_SKIP() << "runs only as the child of TheProgramsEndWhileTheSignerRunsIsOneLine...";
    const std::string tools = MakeTempDir("tools");
    ASSERT_TRUE(WriteWaitingTool(tools + "/codesign", tools + "/pid"));
    wxSetEnv("TOMEWRIGHT_TOOLS", wxString::FromUTF8(tools));
    const std::string ipa = MakeIpa(folder);
    const std::string before = ReadFile(ipa);
    wxEvtHandler tool;
    wxString reason;
    int errors = 0;
    tool.Bind(TWCODESIGN_ERROR, [&](wxCommandEvent& event) {
        ++errors;
        reason = event.GetString();
    });
    LogCapture log;
    auto* worker = new TWCodesignIPAThread(
        std::make_shared<TWCodesignResultSink>(&tool), wxFileName(wxString::FromUTF8(ipa)),
        wxString::FromUTF8(signing->AppStoreProfile()), PROVISION_APPSTORE,
        wxString::FromUTF8(signing->Distribution().sha1));
    ASSERT_EQ(worker->Run(), wxTHREAD_NO_ERROR);
    const pid_t signer = WaitForNotedPid(tools + "/pid", 60);
    ASSERT_GT(signer, 1) << log.All();
    ShellCommand::EndAllTools(); // returns once the worker has ended
    Spin(50);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(reason, "The re-signing was stopped; the package is left as it was");
    EXPECT_TRUE(log.HasLine("TWCodesignIPA stopped; the package is left as it was")) << log.All();
    EXPECT_EQ(log.Errors(), std::vector<std::string>{}) << log.All();
    EXPECT_FALSE(log.Contains("codesign error")) << log.All();
    EXPECT_FALSE(log.Contains("A worker had not ended")) << log.All();
    EXPECT_EQ(ReadFile(ipa), before);
    EXPECT_TRUE(NoWorkFolderLeft());
}

TEST_F(CodesignIPATest, TheProgramsEndWhileTheSignerRunsIsOneLineAndLeavesThePackage)
{
    std::string output;
    EXPECT_EQ(RunThisProgram("CodesignIPAEndChild.*", "TW_RESIGN_END_CHILD=1", output), 0) << output;
}

TEST(CodesignResultSink, ResultAfterTheToolIsGoneIsDropped)
{
    wxEvtHandler handler;
    int received = 0;
    handler.Bind(TWCODESIGN_OK, [&](wxCommandEvent&) { ++received; });
    TWCodesignResultSink sink(&handler);
    sink.Post(TWCODESIGN_OK);
    Spin(20);
    EXPECT_EQ(received, 1);
    sink.Detach();
    sink.Post(TWCODESIGN_OK);
    Spin(20);
    EXPECT_EQ(received, 1);
}

} // namespace
