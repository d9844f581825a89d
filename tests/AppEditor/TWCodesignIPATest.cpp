// tw-test: gui timeout=600
// The IPA re-signing tool on the stand-in signing tools and a generated
// keychain: a package re-signed in place, the refusals before a run, and
// failing runs that leave the package as it was.
#include <gtest/gtest.h>

#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/stattext.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "Certificate.h"
#include "DocumentFixture.h"
#include "GuiFixture.h"
#include "IOSTools.h"
#include "LogCapture.h"
#include "ModalHook.h"
#include "SigningFixture.h"
#include "TWAppConfig.h"
#include "TWCodesignIPA.h"
#include "TWMultiLineText.h"
#include "TWZip.h"
#include "TestSupport.h"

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

// An IPA whose Payload lists a hidden file and another folder besides the
// bundle, so that "the first entry" would not be the bundle.  extra adds to
// the tree before it is packed.
std::string MakeIpa(const std::string& folder, bool entitlements = true,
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
        EXPECT_TRUE(WriteFile(bundle + "/archived-expanded-entitlements.xcent", kEntitlements));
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
    ModalHook hook;
    hook.Answer("ID_PUBLISHREPORT", wxID_OK);
    EXPECT_EQ(RunTool(ipa, hook), wxID_OK);
    EXPECT_EQ(hook.Count("ID_PUBLISHREPORT"), 1) << hook.Describe();
    EXPECT_EQ(hook.Count("ID_PUBLISHFAILED"), 0) << hook.Describe();
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();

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
    EXPECT_FALSE(wxDirExists(TWCodesignIPA::GetWorkFolder()));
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
            texts.Replace("\n", "");
            EXPECT_TRUE(texts.Contains(IOS_KeychainFolder())) << hook.Describe();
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
    // Both runs last until the signing tool has run: the box is up by then.
    const struct
    {
        const char* what;
        std::string ipa;
        const char* shown;
    } rows[] = {
        {"re-signed", MakeIpa(folder), "ID_PUBLISHREPORT"},
        {"signing failed", MakeIpa(MakeTempDir("no-xcent"), false), "ID_PUBLISHFAILED"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        LogCapture log;
        LoopGuard guard;
        ModalHook hook;
        hook.Answer(row.shown, wxID_OK);
        EXPECT_EQ(RunTool(row.ipa, hook, [&] { return log.Contains("A worker's end waits"); }),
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
    const std::string noEntitlements = MakeIpa(MakeTempDir("no-xcent"), false);
    const std::string lockedFolder = MakeTempDir("locked");
    const std::string lockedIpa = MakeIpa(lockedFolder);
    const std::string escaping = MakeIpa(MakeTempDir("escaping"), true, AddEscapingProfileLink);
    const std::string brokenName = MakeIpa(MakeTempDir("broken-name"));
    AddEntryWithABrokenName(brokenName);
    const std::string besideWork =
        wxFileName(TWCodesignIPA::GetWorkFolder()).GetPath().utf8_string() +
        "/escaped.mobileprovision";
    const LockedFolder locked(lockedFolder);

    const struct
    {
        const char* what;
        std::string ipa;
        bool run;
        const char* reason = nullptr; // what the system said, under the dialog's text
    } rows[] = {
        {"not a ZIP archive", notZip, true},
        {"bundle without its entitlements", noEntitlements, true},
        {"folder that cannot be written", lockedIpa, locked.Locked(), "Operation not permitted"},
        {"profile name linking out of the work folder", escaping, true},
        {"entry name that is not UTF-8", brokenName, true},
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
            EXPECT_FALSE(XRCCTRL(*dialog, "ID_ERRORMSG", wxStaticText)->IsShown());
            if (row.reason) {
                auto* reason = XRCCTRL(*dialog, "ID_ERRORREASON", wxStaticText);
                ASSERT_NE(reason, nullptr);
                EXPECT_TRUE(reason->IsShown());
                EXPECT_NE(reason->GetLabel().Find(row.reason), wxNOT_FOUND) << reason->GetLabel();
            }
        });
        EXPECT_EQ(RunTool(row.ipa, hook), wxID_OK);
        EXPECT_EQ(hook.Count("ID_PUBLISHFAILED"), 1) << hook.Describe();
        EXPECT_EQ(hook.Count("ID_PUBLISHREPORT"), 0) << hook.Describe();
        EXPECT_EQ(ReadFile(row.ipa), before);
        EXPECT_FALSE(wxDirExists(TWCodesignIPA::GetWorkFolder()));
        EXPECT_FALSE(FileExists(besideWork));
        EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
    }
}

TEST_F(CodesignIPATest, LeftoversOfAnEarlierRunAreNotPacked)
{
    const wxString work = TWCodesignIPA::GetWorkFolder();
    ASSERT_TRUE(wxFileName::Mkdir(work + "/Payload/Stale.app", 0777, wxPATH_MKDIR_FULL));
    ASSERT_TRUE(WriteFile((work + "/stale.txt").ToStdString(), "old run"));
    const std::string ipa = MakeIpa(folder);
    ModalHook hook;
    hook.Answer("ID_PUBLISHREPORT", wxID_OK);
    EXPECT_EQ(RunTool(ipa, hook), wxID_OK);
    const std::string unpacked = Unpack(ipa);
    EXPECT_FALSE(FileExists(unpacked + "/stale.txt"));
    EXPECT_FALSE(wxDirExists(wxString::FromUTF8(unpacked + "/Payload/Stale.app")));
    EXPECT_TRUE(FileExists(unpacked + "/Payload/PageDeck.app/embedded.mobileprovision"));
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
