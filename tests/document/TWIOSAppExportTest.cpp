// The iOS exporter end to end: the template built by this tree, real
// images and books, generated identities and profiles, and the stand-in
// tools.  The packages are checked with independent tools (unzip,
// plistutil, our codesign --verify).
// tw-test: timeout=600
#include <gtest/gtest.h>

#include <wx/filename.h>
#include <wx/image.h>
#include <wx/utils.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>

#include <unistd.h>

#include "DocumentFixture.h"
#include "IOSAppInfoPlist.h"
#include "IOSTools.h"
#include "LogCapture.h"
#include "SigningFixture.h"
#include "TWApp.h"
#include "TWAppConfig.h"
#include "TWAppExport.h"
#include "TWConfig.h"
#include "TWIOSAppExport.h"
#include "TWURLImage.h"
#include "TestSupport.h"
#include "plist/Plist.hpp"

#include "../plist/PlistlibView.h"

namespace fs = std::filesystem;
using tw::test::FileExists;
using tw::test::ReadFile;
using tw::test::RunProcess;

namespace {

// One progress report: its counter value and the message key, kept as UTF-8.
struct Step
{
    long value;
    std::string key;
};

// Records each progress report in arrival order and counts error reports. The step-order tests
// compare steps against kBothKeys.
class StepRecorder : public TWAppExportHandler
{
public:
    void OnExportUpdate(TWAppExport*, long value, const wxString& message) override
    {
        steps.push_back({value, message.utf8_string()});
    }
    void OnExportError(const wxString&) override { ++errors; }
    std::vector<Step> steps;
    int errors = 0;
};

// Sets an environment variable for one scope.
class ScopedEnv
{
public:
    // Remembers whether the variable existed and its old value before setting the new one, so the
    // destructor can put things back as they were.
    ScopedEnv(const char* name, const std::string& value) : name(name)
    {
        wxString old;
        had = wxGetEnv(name, &old);
        previous = old;
        wxSetEnv(name, wxString::FromUTF8(value));
    }
    // Restores the old value, or removes the variable if it did not exist. Tests hold these in
    // std::optional or in scope, so each setting ends with its iteration or test.
    ~ScopedEnv()
    {
        if (had)
            wxSetEnv(name, previous);
        else
            wxUnsetEnv(name);
    }

private:
    const char* name;
    bool had = false;
    wxString previous;
};

// The value of key in a property list as plistutil prints it in XML.
std::string PlistUtilValue(const std::string& file, const std::string& key)
{
    // Each call writes into a new temporary folder, so an earlier output cannot be read by
    // mistake.
    const std::string out = tw::test::MakeTempDir("plistutil") + "/out.xml";
    std::string log;
    // A failing plistutil gives a marked text holding its log, so the EXPECT that uses the value
    // fails and shows why.
    if (RunProcess({"plistutil", "-i", file, "-o", out, "-f", "xml"}, &log, 30) != 0)
        return "<plistutil failed: " + log + ">";
    const std::string xml = ReadFile(out);
    const std::string marker = "<key>" + key + "</key>";
    // Takes the first occurrence of the key. The value's tag is read from the next '<': for
    // <string>2</string> the result is 2. A self-closing true/ or false/ gives true or false.
    size_t at = xml.find(marker);
    if (at == std::string::npos)
        return "<absent>";
    at = xml.find('<', at + marker.size());
    const size_t close = xml.find('>', at);
    const std::string tag = xml.substr(at + 1, close - at - 1);
    if (tag == "true/" || tag == "false/")
        return tag.substr(0, tag.size() - 1);
    const size_t end = xml.find("</" + tag + ">", close);
    return xml.substr(close + 1, end - close - 1);
}

// Reads a property list in any form and writes it back as XML, so a binary file and an XML file
// with the same dictionary compare equal as text.
std::string Canonical(const std::string& plistFile)
{
    Plist::dictionary_type dict;
    Plist::readPlist(plistFile, dict);
    std::ostringstream xml;
    Plist::writePlistXML(xml, dict);
    return xml.str();
}

// The string values of a tree, wherever they stand.
void CollectStrings(const boost::any& value, std::vector<std::string>& strings)
{
    // The pointer form of any_cast gives null when the type differs. Values of other types, such
    // as numbers, booleans or data, are not collected.
    if (const auto* text = boost::any_cast<std::string>(&value)) {
        strings.push_back(*text);
    } else if (const auto* array = boost::any_cast<Plist::array_type>(&value)) {
        for (const boost::any& element : *array)
            CollectStrings(element, strings);
    } else if (const auto* dict = boost::any_cast<Plist::dictionary_type>(&value)) {
        for (const auto& entry : *dict)
            CollectStrings(entry.second, strings);
    }
}

// The bundle's property lists read alike in CPython's strict plistlib, and
// every team or bundle the signed entitlements name comes from the app's
// App ID: a value naming another team (the template's own, say) makes a
// device refuse the package under a profile for this one.
void CheckStrictlyReadableAndOwnTeam(const std::string& bundle, const std::string& appID)
{
    // All three files must read alike in plistlib: the Info.plist, the signed entitlements and the
    // archived entitlements.
    const std::string signedEntitlements = bundle + "/_CodeSignature/Entitlements.plist";
    for (const std::string& file :
         {bundle + "/Info.plist", signedEntitlements, bundle + "/archived-expanded-entitlements.xcent"})
        EXPECT_TRUE(PlistTest::PlistlibAgrees(file));

    // The team is the text before the first dot and the bundle ID everything after it; an App ID
    // A.b.c gives team A and bundle ID b.c.
    const std::string team = appID.substr(0, appID.find('.'));
    const std::string bundleID = appID.substr(appID.find('.') + 1);
    Plist::dictionary_type entitlements;
    Plist::readPlist(signedEntitlements, entitlements);
    std::vector<std::string> values;
    CollectStrings(entitlements, values);
    int named = 0;
    for (const std::string& text : values) {
        // A team identifier, or an identifier with dots (App IDs, groups,
        // containers); plain words such as "production" name neither.
        const bool teamShaped = text.size() == 10 && text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") ==
                                                         std::string::npos;
        if (!teamShaped && text.find('.') == std::string::npos)
            continue;
        ++named;
        EXPECT_TRUE(text == appID || text == team || text == bundleID)
            << "\"" << text << "\" does not come from the App ID " << appID;
    }
    // At least three values must have been checked, so a list where nothing matched either shape
    // cannot pass unnoticed.
    EXPECT_GE(named, 3) << "the application and team identifiers were not found";
}

// Gives (-1, -1) for a missing file or a non-PNG, so a size comparison fails with the file's name.
wxSize PngSize(const std::string& path)
{
    wxImage image;
    if (!image.LoadFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG))
        return wxSize(-1, -1);
    return image.GetSize();
}

// The suite shares one SigningFixture, made before its first test and deleted after its last. Each
// test's SetUp activates it, then makes a fresh work folder and an output folder.
class IOSExport : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { signing = new tw::test::SigningFixture; }
    static void TearDownTestSuite()
    {
        delete signing;
        signing = nullptr;
    }

    void SetUp() override
    {
        tw::test::ResetDocuments();
        // Activate runs after ResetDocuments, for every test, including the repeated SetUp calls
        // inside the table tests.
        signing->Activate();
        work = tw::test::MakeTempDir("ios");
        output = work + "/output";
        fs::create_directories(output);
    }

    // An app with a local and an online book (its image in the cache), a
    // year subscription, both packages on, and stored ad hoc and App Store
    // profiles matching the keychain's distribution identity.
    TWApp* MakeApp(const wxString& name)
    {
        const std::string local = tw::test::MakeEBookFolder(work, "Local Book", "local");
        TWApp* app = tw::test::MakeListedApp(name, {local});
        // The listed app starts with exactly the local book; the online book is added after it, so
        // it lands in bundle folder 2.
        EXPECT_EQ(app->books.size(), 1u);
        TWBookInfo online;
        online.isURL = true;
        online.url = "http://127.0.0.1:9/online/book";
        online.title = "Online Book";
        online.path = online.url;
        // The online book takes the next free ID from the app's counter and advances it, so its ID
        // follows the local book's.
        online.id = static_cast<int>(app->nextBookID++);
        const wxString cached = TWURLImage::GetInstance()->GetImagePath(online.url).GetFullPath();
        fs::create_directories(fs::path(cached.utf8_string()).parent_path());
        // The online book's first-page image is put in the cache, because the book step fails with
        // 1020 without it.
        tw::test::WriteJpeg(cached.utf8_string(), 60, 80);
        app->books.push_back(online);

        EXPECT_TRUE(tw::test::WritePng(work + "/icon.png", 400, 300));
        EXPECT_TRUE(tw::test::WritePng(work + "/launch.png", 640, 960));
        EXPECT_TRUE(app->SetAppIcon(wxString::FromUTF8(work + "/icon.png").wc_str()));
        EXPECT_TRUE(app->SetStartupImage(wxString::FromUTF8(work + "/launch.png").wc_str()));
        app->subscribeYear = true;
        app->subscribeIAPYear = "com.tomewright.test.year";

        TWAppConfig& config = app->config;
        config.enableIOSExport = true;
        config.outputPath = wxString::FromUTF8(output);
        IOSAppInfo& ios = config.iosInfo;
        // The bundle ID carries the team prefix. The packages' Info.plist shows only the part
        // after it, while the entitlements carry the whole value.
        ios.bundleID = "TWTEAM0001.com.tomewright.test";
        // With bundleVersion 2 and versionString "5.0" the packages read "2.5.0" as
        // CFBundleVersion and CFBundleShortVersionString, and "2" as AppVersion.
        ios.bundleVersion = 2;
        ios.versionString = "5.0";
        ios.appCategory = "Books";
        ios.enableTestOutput = true;
        ios.enableAppStoreOutput = true;
        ios.testProvision = "Test AdHoc";
        ios.releaseProvision = "Test Store";
        // Both passes sign with the distribution identity's SHA-1. The two profiles are stored
        // under the names the config refers to.
        ios.testCASha1 = wxString::FromUTF8(signing->Distribution().sha1);
        ios.releaseCASha1 = ios.testCASha1;
        StoreProfile(PROVISION_ADHOC, "Test AdHoc", signing->AdHocProfile());
        StoreProfile(PROVISION_APPSTORE, "Test Store", signing->AppStoreProfile());
        return app;
    }

    static void StoreProfile(ProvisioningTarget target, const std::string& name, const std::string& file)
    {
        // The target picks the ad hoc or the App Store profile folder. The profile is stored there
        // as the name plus .mobileprovision.
        const std::string folder = (target == PROVISION_ADHOC ? TWAppConfig::GetAdHocProvisionPath()
                                                              : TWAppConfig::GetAppStoreProvisionPath())
                                       .utf8_string();
        fs::create_directories(folder);
        // The copy overwrites any existing file, so MakeApp can run many times in one test against
        // the same profile store.
        fs::copy_file(file, folder + "/" + name + ".mobileprovision", fs::copy_options::overwrite_existing);
    }

    // Unpacks a package after checking it, and gives the bundle's folder.
    std::string Unpack(const std::string& ipa, const std::string& name)
    {
        // unzip -t checks the archive before it is unpacked. Both checks are EXPECTs, so the
        // bundle path is returned even when they fail.
        std::string log;
        EXPECT_EQ(RunProcess({"unzip", "-t", ipa}, &log, 60), 0) << log;
        const std::string folder = tw::test::MakeTempDir("unpacked");
        EXPECT_EQ(RunProcess({"unzip", "-q", ipa, "-d", folder}, &log, 60), 0) << log;
        return folder + "/Payload/" + name + ".app";
    }

    std::string Ipa(TWApp* app, bool test)
    {
        // The test package and the App Store package each have their own file path, and the tests
        // use it to find the .ipa.
        return (test ? app->GetIOSTestFile() : app->GetAppStoreFile()).GetFullPath().utf8_string();
    }

    static tw::test::SigningFixture* signing;
    std::string work, output;
};

tw::test::SigningFixture* IOSExport::signing = nullptr;

// The ten progress keys of a run with both packages: template and book copy once, then prepare,
// sign, pack and check for the test package, then the same four for the App Store package. A run
// with one package reports the first six.
const std::vector<std::string> kBothKeys = {
    "IOSExport_PrepareTemplate", "IOSExport_CopyEBook", "IOSExport_PrepareTemplate",
    "IOSExport_Codesign",        "IOSExport_MakeIPA",   "IOSExport_CheckIPA",
    "IOSExport_PrepareTemplate", "IOSExport_Codesign",  "IOSExport_MakeIPA",
    "IOSExport_CheckIPA"};

} // namespace

TEST_F(IOSExport, BothPackagesEndToEnd)
{
    TWApp* app = MakeApp("Tome Test");
    StepRecorder steps;
    TWIOSAppExport exporter(app, &steps);
    // maxStep is known as soon as the exporter is made, before DoExport runs.
    ASSERT_EQ(exporter.maxStep, 10);
    ASSERT_TRUE(exporter.DoExport()) << app->GetExportError();

    ASSERT_EQ(steps.steps.size(), 10u);
    for (size_t i = 0; i < steps.steps.size(); ++i) {
        // The reported values count 1 to 10 in step order.
        EXPECT_EQ(steps.steps[i].value, static_cast<long>(i + 1));
        EXPECT_EQ(steps.steps[i].key, kBothKeys[i]);
    }
    EXPECT_EQ(exporter.step, exporter.maxStep);
    EXPECT_TRUE(exporter.IsTestCodesignPass);
    EXPECT_TRUE(exporter.IsAppStoreCodesignPass);
    EXPECT_TRUE(app->testCodesignPassed);
    EXPECT_TRUE(app->appStoreCodesignPassed);
    // The display name comes from the app's name when the config leaves it unset.
    EXPECT_EQ(app->config.iosInfo.bundleDisplayName, "Tome Test");

    EXPECT_EQ(Ipa(app, true), output + "/Tome Test/IOSTest/Tome Test.ipa");
    EXPECT_EQ(Ipa(app, false), output + "/Tome Test/AppStore/Tome Test.ipa");
    // The rewritten property lists went through the run's own folder and
    // nothing of them is left there.
    EXPECT_FALSE(FileExists(exporter.workDir.utf8_string() + "/tmp.plist"));
    EXPECT_FALSE(FileExists(exporter.workDir.utf8_string() + "/tmp.xcent"));
    // rfind with position 0 succeeds only at the start, so this checks that workDir begins with
    // the temporary output path followed by "/export-".
    EXPECT_EQ(exporter.workDir.utf8_string().rfind(
                  TWConfig::GetOutputTempPath().GetFullPath().utf8_string() + "/export-", 0),
              0u);

    for (bool test : {true, false}) {
        SCOPED_TRACE(test ? "device testing" : "App Store");
        ASSERT_TRUE(FileExists(Ipa(app, test)));
        const std::string bundle = Unpack(Ipa(app, test), "Tome Test");
        const std::string info = bundle + "/Info.plist";
        // Info.plist is written in binary form; "bplist00" is the binary property list header.
        EXPECT_EQ(ReadFile(info).substr(0, 8), "bplist00");
        EXPECT_EQ(PlistUtilValue(info, "CFBundleIdentifier"), "com.tomewright.test");
        EXPECT_EQ(PlistUtilValue(info, "CFBundleVersion"), "2.5.0");
        EXPECT_EQ(PlistUtilValue(info, "CFBundleShortVersionString"), "2.5.0");
        EXPECT_EQ(PlistUtilValue(info, "AppVersion"), "2");
        EXPECT_EQ(PlistUtilValue(info, "CFBundleDisplayName"), "Tome Test");
        EXPECT_EQ(PlistUtilValue(info, "CFBundleName"), "Tome Test");
        EXPECT_EQ(PlistUtilValue(info, "LSApplicationCategoryType"), "public.app-category.books");
        EXPECT_EQ(PlistUtilValue(info, "CFBundleExecutable"), "PageDeck"); // kept from the template

        // Each package embeds the profile of its own pass.
        EXPECT_EQ(ReadFile(bundle + "/embedded.mobileprovision"),
                  ReadFile(test ? signing->AdHocProfile() : signing->AppStoreProfile()));

        std::string log;
        // The codesign named by IOS_ToolPath must verify the unpacked bundle.
        EXPECT_EQ(RunProcess({IOS_ToolPath("codesign").utf8_string(), "--verify", bundle}, &log, 60), 0)
            << log;
        const std::string xcent = bundle + "/archived-expanded-entitlements.xcent";
        // The entitlements in the signature and the archived .xcent must hold the same dictionary,
        // compared as canonical XML.
        EXPECT_EQ(Canonical(bundle + "/_CodeSignature/Entitlements.plist"), Canonical(xcent));
        // beta-reports-active is false in the test package and true in the App Store one; the
        // other keys are the same in both.
        EXPECT_EQ(PlistUtilValue(xcent, "beta-reports-active"), test ? "false" : "true");
        EXPECT_EQ(PlistUtilValue(xcent, "get-task-allow"), "false");
        EXPECT_EQ(PlistUtilValue(xcent, "aps-environment"), "production");
        EXPECT_EQ(PlistUtilValue(xcent, "application-identifier"), "TWTEAM0001.com.tomewright.test");
        EXPECT_EQ(PlistUtilValue(xcent, "com.apple.developer.team-identifier"), "TWTEAM0001");
        CheckStrictlyReadableAndOwnTeam(bundle, "TWTEAM0001.com.tomewright.test");

        EXPECT_TRUE(FileExists(bundle + "/Assets.car"));
        // The asset catalog source is left neither in the bundle nor beside it, and the compiled
        // Assets.car is present.
        EXPECT_FALSE(fs::exists(fs::path(bundle).parent_path().parent_path() / "Images.xcassets"));
        EXPECT_FALSE(fs::exists(bundle + "/Images.xcassets"));
        // The bundle's executable keeps its owner execute bit after packing and unpacking.
        EXPECT_EQ(fs::status(bundle + "/PageDeck").permissions() & fs::perms::owner_exec,
                  fs::perms::owner_exec);

        for (int i = 0; i < TWIOSAppExport::GetIconCount(); ++i) {
            const IconInfo* row = TWIOSAppExport::GetIconInfo(i);
            EXPECT_EQ(PngSize(bundle + "/" + row->fileName), wxSize(row->width, row->height)) << row->fileName;
        }
        for (int i = 0; i < TWIOSAppExport::GetStartupImageCount(); ++i) {
            const IconInfo* row = TWIOSAppExport::GetStartupImageInfo(i);
            if (i != 11) // row 13 rewrites row 12's file
                EXPECT_EQ(PngSize(bundle + "/" + row->fileName), wxSize(row->width, row->height))
                    << row->fileName;
        }

        // Folder 1 is the local book and folder 2 the online one, in the order MakeApp added them.
        EXPECT_TRUE(FileExists(bundle + "/LocalBook/1/data/bookinfo.xml"));
        EXPECT_TRUE(FileExists(bundle + "/LocalBook/2/content/medium/page1.jpg"));
        EXPECT_TRUE(FileExists(bundle + "/LocalBook/BookIndex.xml"));
        EXPECT_TRUE(FileExists(bundle + "/LocalBook/Subscribe.xml"));
    }
}

TEST_F(IOSExport, NonAsciiNameIsWrittenWideAndReadBackByTheSecondPass)
{
    // 16 characters: the bundle keeps the name, the home screen the first 14.
    const wxString name = wxString::FromUTF8("Tomé Bücher 東京の本");
    // length counts characters, not UTF-8 bytes, so the name is 16 characters even though its byte
    // length is larger.
    ASSERT_EQ(name.length(), 16u);
    TWApp* app = MakeApp(name);
    // A version text of a hand-edited app.xml, written as it stands.
    app->config.iosInfo.versionString = wxString::FromUTF8("5.0 β");
    TWIOSAppExport exporter(app, nullptr);
    ASSERT_TRUE(exporter.DoExport()) << app->GetExportError();
    // Without a handler the step counter stays at 0, although the run succeeds.
    EXPECT_EQ(exporter.step, 0); // no handler: nothing counted

    for (bool test : {true, false}) {
        const std::string bundle = Unpack(Ipa(app, test), name.utf8_string());
        const std::string info = bundle + "/Info.plist";
        // The display name and the bundle name both keep only the first 14 characters of the app
        // name.
        EXPECT_EQ(PlistUtilValue(info, "CFBundleDisplayName"), "Tomé Bücher 東京");
        EXPECT_EQ(PlistUtilValue(info, "CFBundleName"), "Tomé Bücher 東京");
        EXPECT_EQ(PlistUtilValue(info, "CFBundleIdentifier"), "com.tomewright.test");
        // The hand-edited version text goes into CFBundleVersion as written, after the bundle
        // version 2.
        EXPECT_EQ(PlistUtilValue(info, "CFBundleVersion"), "2.5.0 β");
        CheckStrictlyReadableAndOwnTeam(bundle, "TWTEAM0001.com.tomewright.test");
    }
}

TEST_F(IOSExport, ReportsFollowTheThreeSwitches)
{
    struct Case
    {
        bool platform, test, store;
        long maxStep;
        std::vector<std::string> keys;
        bool testFile, storeFile;
    } cases[] = {
        {false, true, true, 0, {}, false, false},
        {true, false, false, 6, {}, false, false},
        {true, true, false, 6, {kBothKeys.begin(), kBothKeys.begin() + 6}, true, false},
        {true, false, true, 6, {kBothKeys.begin(), kBothKeys.begin() + 6}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.platform << c.test << c.store);
        // SetUp runs again, so each case gets fresh documents, work and output folders.
        SetUp();
        TWApp* app = MakeApp("Switches");
        app->config.enableIOSExport = c.platform;
        app->config.iosInfo.enableTestOutput = c.test;
        app->config.iosInfo.enableAppStoreOutput = c.store;
        // The flag is set to true before each run and must still be true after it, both where the
        // test pass runs and passes and where it does not run at all.
        app->testCodesignPassed = true; // a pass that does not run leaves it
        StepRecorder steps;
        TWIOSAppExport exporter(app, &steps);
        EXPECT_EQ(exporter.maxStep, c.maxStep);
        ASSERT_TRUE(exporter.DoExport()) << app->GetExportError();
        std::vector<std::string> keys;
        for (const Step& s : steps.steps)
            keys.push_back(s.key);
        EXPECT_EQ(keys, c.keys);
        // With the platform on, step reaches maxStep even in the case that reports no keys; with
        // it off, step stays 0.
        EXPECT_EQ(exporter.step, c.platform ? c.maxStep : 0);
        EXPECT_EQ(FileExists(Ipa(app, true)), c.testFile);
        EXPECT_EQ(FileExists(Ipa(app, false)), c.storeFile);
        EXPECT_TRUE(app->testCodesignPassed);
        // When no package is to be made, the exporter never takes a work folder.
        if (!c.platform || (!c.test && !c.store))
            EXPECT_TRUE(exporter.workDir.empty()) << "no work folder is taken";
    }
}

TEST_F(IOSExport, SigningFailuresStillDeliverAnUnsignedPackage)
{
    // Each case spoils the test pass's signing. The export still succeeds, stores the signing
    // error's text and delivers an unsigned package.
    struct Case
    {
        const char* what;
        std::function<void(TWApp*)> spoil;
        const char* text;
    } cases[] = {
        {"identity not in the keychain",
         [](TWApp* app) { app->config.iosInfo.testCASha1 = wxString::FromUTF8(signing->Other().sha1); },
         "Fail to sign iOS app. Error Code: 1031"},
        {"profile missing from the store",
         [](TWApp* app) { app->config.iosInfo.testProvision = "No Such Profile"; },
         "Fail to sign iOS app. Error Code: 1030"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        TWApp* app = MakeApp("Unsigned");
        // Only the test pass runs, so the stored error and the flags belong to it alone.
        app->config.iosInfo.enableAppStoreOutput = false;
        c.spoil(app);
        app->testCodesignPassed = true;
        TWIOSAppExport exporter(app, nullptr);
        EXPECT_TRUE(exporter.DoExport());
        EXPECT_EQ(app->GetExportError(), c.text);
        EXPECT_FALSE(app->testCodesignPassed);
        EXPECT_FALSE(exporter.IsTestCodesignPass);
        EXPECT_TRUE(FileExists(Ipa(app, true)));
    }
}

TEST_F(IOSExport, EachFailureEndsWithItsCode)
{
    const std::string resources = tw::test::ResourcesDir();
    const std::string realTools = resources + "/tools";

    // A resources folder of the test's own whose template's Info.plist is
    // not a property list.
    auto malformedTemplate = [&](const std::string& folder) {
        const std::string unpacked = folder + "/unpacked";
        fs::create_directories(unpacked);
        EXPECT_EQ(RunProcess({"unzip", "-q", resources + "/PageDeck.ipa", "-d", unpacked}), 0);
        tw::test::WriteFile(unpacked + "/Payload/PageDeck.app/Info.plist", "<plist><dict><key>");
        // Under sh -c the first argument after the script is $0, so the shell changes into the
        // unpacked folder. -X leaves extra file attributes out of the zip.
        EXPECT_EQ(RunProcess({"sh", "-c", "cd \"$0\" && zip -q -r -X ../PageDeck.ipa Payload", unpacked}), 0);
        fs::copy_file(resources + "/iosimages.zip", folder + "/iosimages.zip");
    };

    struct Case
    {
        const char* what;
        std::function<void(TWApp*, const std::string& folder)> spoil;
        // ownResources points TOMEWRIGHT_RESOURCES at the case's folder. failingXcrun puts a
        // failing xcrun first among the tools.
        bool ownResources;
        bool failingXcrun;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"no template", [](TWApp*, const std::string&) {}, true, false,
         "Could not prepare iOS app resource. Error Code: 1001"},
        {"no asset-catalog skeleton",
         [&](TWApp*, const std::string& folder) {
             // Only the template is copied, without iosimages.zip, so preparing the resources
             // stops at 1052 instead of 1001.
             fs::copy_file(resources + "/PageDeck.ipa", folder + "/PageDeck.ipa");
         },
         true, false, "Could not prepare iOS app resource. Error Code: 1052"},
        {"icon that does not load",
         [](TWApp* app, const std::string&) {
             tw::test::WriteFile((app->appFolder + "/" + app->appIcon).utf8_string(), "no image");
         },
         false, false, "Could not create magazine files. Error Code: 1023"},
        {"actool failing", [](TWApp*, const std::string&) {}, false, true,
         "Could not prepare iOS app resource. Error Code: 1053"},
        {"malformed Info.plist", [&](TWApp*, const std::string& folder) { malformedTemplate(folder); }, true,
         false, "Fail to create your iOS app. Error Code: 1010"},
        {"rewritten Info.plist that cannot be written",
         [](TWApp*, const std::string& folder) {
             // A stale result must not be copied into the bundle either.
             fs::create_directories(folder + "/work/ios/tmp.plist/stale");
         },
         false, false, "Fail to create your iOS app. Error Code: 1010"},
        {"package that cannot be written",
         [](TWApp*, const std::string& folder) {
             // A folder at the package's path in the lent work folder blocks writing the package:
             // 1040.
             fs::create_directories(folder + "/work/ios/Failing.ipa/in-the-way");
         },
         false, false, "Fail to create your iOS app. Error Code: 1040"},
        {"output folder that cannot be written",
         [](TWApp* app, const std::string& folder) {
             // A file where the output folder should be: no user can write below it.
             tw::test::WriteFile(folder + "/not-a-folder", "file");
             app->config.outputPath = wxString::FromUTF8(folder + "/not-a-folder");
         },
         false, false, "Fail to create your iOS app. Error Code: 1050"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        TWApp* app = MakeApp("Failing");
        const std::string folder = tw::test::MakeTempDir("spoiled");
        c.spoil(app, folder);
        // Each variable lives in an optional that is destroyed at the end of the iteration, so
        // every case starts from the environment the test began with.
        std::optional<ScopedEnv> res, tools, xcode;
        if (c.ownResources)
            res.emplace("TOMEWRIGHT_RESOURCES", folder);
        // Xcode always points at the real tools' Xcode.app; only the tools folder and the
        // resources folder change per case.
        xcode.emplace("TOMEWRIGHT_XCODE", realTools + "/Xcode.app");
        if (c.failingXcrun) {
            tw::test::WriteFile(folder + "/xcrun", "#!/bin/sh\necho 'actool: broken' >&2\nexit 1\n");
            // owner_all makes the script executable. It writes to standard error and exits with 1,
            // which gives 1053.
            fs::permissions(folder + "/xcrun", fs::perms::owner_all);
            tools.emplace("TOMEWRIGHT_TOOLS", folder);
        } else {
            tools.emplace("TOMEWRIGHT_TOOLS", realTools);
        }
        // The run's work folder, lent as the export thread lends one.
        TWIOSAppExport exporter(app, nullptr);
        // The work folder is lent as folder/work, so the spoils made under work/ios before the run
        // stand in the paths the run writes.
        exporter.workFolder = wxString::FromUTF8(folder + "/work");
        EXPECT_FALSE(exporter.DoExport());
        EXPECT_EQ(app->GetExportError(), c.text);
    }
}

TEST_F(IOSExport, AppNameThatWouldLeaveItsFolderIsRefused)
{
    TWApp* app = MakeApp("Escape");
    // The name would put the app's output folder outside the output path; the export refuses it
    // with 1004.
    app->name = "../Escape";
    TWIOSAppExport exporter(app, nullptr);
    EXPECT_FALSE(exporter.DoExport());
    EXPECT_NE(app->GetExportError().Find("Error Code: 1004"), wxNOT_FOUND);
    EXPECT_TRUE(exporter.workDir.empty()) << "no work folder is taken";
    // Nothing is written into the output folder when the name is refused.
    EXPECT_TRUE(fs::is_empty(output));
}

TEST_F(IOSExport, AppStoreCopyFailingKeepsTheDeliveredTestPackage)
{
    TWApp* app = MakeApp("Half Done");
    // A file where the App Store folder should be made.
    fs::create_directories(output + "/Half Done");
    // A plain file stands where the App Store folder must be made, so the second pass fails with
    // 1051 after the test package is written.
    tw::test::WriteFile(output + "/Half Done/AppStore", "in the way");
    TWIOSAppExport exporter(app, nullptr);
    EXPECT_FALSE(exporter.DoExport());
    EXPECT_EQ(app->GetExportError(), "Fail to create your iOS app. Error Code: 1051");
    EXPECT_TRUE(FileExists(Ipa(app, true)));
    std::string log;
    // The test package that was written before the failure must still be a complete, readable
    // archive.
    EXPECT_EQ(RunProcess({"unzip", "-t", Ipa(app, true)}, &log, 60), 0) << log;
    // No partial package is left under the App Store name either.
    EXPECT_FALSE(fs::exists(output + "/Half Done/AppStore/Half Done.ipa.part"));
}

TEST_F(IOSExport, AppStoreFolderThatCannotBeWrittenGivesTheSystemReason)
{
    TWApp* app = MakeApp("Locked Store");
    app->config.iosInfo.enableTestOutput = false;
    const std::string store = output + "/Locked Store/AppStore";
    fs::create_directories(store);
    // The folder is locked for the scope of the test. The assertion stops the test where the
    // platform does not allow locking.
    const tw::test::LockedFolder locked(store);
    ASSERT_TRUE(locked.Locked()) << "cannot lock a folder here";
    class Window : public TWAppExportHandler
    {
    public:
        void OnExportUpdate(TWAppExport*, long, const wxString&) override {}
        void OnExportError(const wxString&) override { ++errors; }
        void OnExportFinish() override {}
        int errors = 0;
    } window;
    {
        // The manager is in its own block, so it is destroyed before the checks read the handler's
        // counts and the stored texts.
        TWAppExportManager manager(app, &window);
        manager.AddExport(new TWIOSAppExport(app, nullptr));
        manager.DoExport(true);
    }
    // The failure reaches the window's handler exactly once.
    EXPECT_EQ(window.errors, 1);
    EXPECT_EQ(app->GetExportError(), "Fail to create your iOS app. Error Code: 1051");
    // What the system said when the package was to be written there.
    const std::string reason = app->GetExportReason().utf8_string();
    // The expected reason is the system's text for the error a locked folder gives: EPERM for
    // root, EACCES for other users.
    const int refused = geteuid() == 0 ? EPERM : EACCES; // root meets the immutable flag
    EXPECT_EQ(reason, "Cannot create a temporary file beside " + store + "/Locked Store.ipa: " +
                          std::strerror(refused));
}

TEST_F(IOSExport, EmptyOutputFolderBuildsInTheTemporaryFolderOnly)
{
    TWApp* app = MakeApp("Nowhere");
    // With no output path the packages are built in the temporary folder only. ipaPath still names
    // an existing package, and the output folder stays empty.
    app->config.outputPath.clear();
    TWIOSAppExport exporter(app, nullptr);
    ASSERT_TRUE(exporter.DoExport()) << app->GetExportError();
    EXPECT_TRUE(FileExists(exporter.ipaPath.utf8_string()));
    EXPECT_TRUE(fs::is_empty(output));
}

TEST_F(IOSExport, RunsOnTheExportThreadThroughTheDefaultSet)
{
    class Window : public TWAppExportHandler
    {
    public:
        void OnExportUpdate(TWAppExport*, long value, const wxString&) override { percent.push_back(value); }
        void OnExportError(const wxString&) override { ++errors; }
        void OnExportFinish() override { ++finished; }
        std::vector<long> percent;
        int errors = 0, finished = 0;
    } window;

    TWApp* app = MakeApp("Threaded");
    // Android is off and only the test package is on, so the default set runs the six iOS steps
    // alone.
    app->config.enableAndroidExport = false;
    app->config.iosInfo.enableAppStoreOutput = false;
    {
        TWAppExportManager manager(app, &window);
        manager.AddDefaultExport();
        manager.DoExport(true);
    }
    EXPECT_EQ(window.errors, 0) << app->GetExportError();
    EXPECT_EQ(window.finished, 1);
    // Six steps give the integer percentages i × 100 / 6: step 1 gives 16, step 4 gives 66 and
    // step 6 gives 100.
    EXPECT_EQ(window.percent, (std::vector<long>{16, 33, 50, 66, 83, 100}));
    EXPECT_TRUE(FileExists(Ipa(app, true)));
    EXPECT_TRUE(app->testCodesignPassed);
    // After the threaded run, the temporary output folder is empty again.
    EXPECT_TRUE(fs::is_empty(TWConfig::GetOutputTempPath().GetFullPath().utf8_string()))
        << "the run's work folder is left";
}

TEST_F(IOSExport, AStopWhileAToolRunsIsOneLineThatSaysSo)
{
    // The signing tool hangs; the export is stopped while it runs: the
    // runner ends it, the packing that follows ends at the stop too, and
    // the run's end is told as a stop, not as failures of those steps.
    TWApp* app = MakeApp("Stopped");
    app->config.enableAndroidExport = false;
    app->config.iosInfo.enableAppStoreOutput = false;
    const std::string tools = tw::test::MakeTempDir("tools");
    ASSERT_TRUE(tw::test::WriteWaitingTool(tools + "/codesign", tools + "/pid"));
    const ScopedEnv toolsFirst("TOMEWRIGHT_TOOLS", tools);
    class Window : public TWAppExportHandler
    {
    public:
        void OnExportUpdate(TWAppExport*, long, const wxString&) override {}
        void OnExportError(const wxString&) override { ++errors; }
        void OnExportFinish() override { ++finished; }
        // The handler's counts are atomic because the reports come from the export thread while
        // the test thread reads them.
        std::atomic<int> errors{0}, finished{0};
    } window;
    tw::test::LogCapture log;
    {
        TWAppExportManager manager(app, &window);
        manager.AddDefaultExport();
        // With false, DoExport returns while the run goes on, so the test waits for the tool's
        // process ID before stopping.
        manager.DoExport(false);
        const pid_t tool = tw::test::WaitForNotedPid(tools + "/pid", 60);
        // A process ID above 1 shows the tool really started; otherwise the captured log is
        // printed.
        ASSERT_GT(tool, 1) << log.All();
        manager.StopExport();
        // The stopped tool's process must end.
        EXPECT_TRUE(tw::test::WaitUntilProcessEnds(tool));
    }
    // The stop is logged as such, and none of the codesign or packing failure lines appear.
    EXPECT_EQ(log.Errors(), std::vector<std::string>{}) << log.All();
    EXPECT_TRUE(log.Contains("Tool ended by the program")) << log.All();
    EXPECT_TRUE(log.Contains("AppExport stopped on request, in the step")) << log.All();
    for (const char* failure :
         {"IOS codesign error", "IOSExport codesign error", "IOSExport create ipa error"})
        EXPECT_FALSE(log.Contains(failure)) << log.All();
    // No export error text is stored. The handler gets exactly one error report and no finish
    // report, and no package is left.
    EXPECT_TRUE(app->GetExportError().empty()) << app->GetExportError();
    EXPECT_EQ(window.errors, 1);
    EXPECT_EQ(window.finished, 0);
    EXPECT_FALSE(FileExists(Ipa(app, true)));
}
