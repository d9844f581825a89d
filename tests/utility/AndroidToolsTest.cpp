// The Android tool wrappers: their argument lists and failure paths with a
// recording runner, and keytool, jarsigner and zipalign for real.
// tw-test: timeout=240
#include <gtest/gtest.h>

#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/filename.h>

#include <functional>
#include <set>

#include <map>
#include <string>
#include <vector>

#include "AndroidTools.h"
#include "TWConfig.h"
#include "TWZip.h"
#include "LogCapture.h"
#include "TestSupport.h"

using namespace tw::test;

namespace {

// Quotes, a command substitution and a semicolon: any shell-style handling of the password would
// change it, and the checks below look for it unchanged.
const char* const kPassword = "Pw'd $(true) \"x\" 8;";
// Every password a wrapper sees is masked in all later log lines, so the
// stand-in cases use long ones that no log line holds by chance.
const char* const kOtherPassword = "stand-in-password-0417";

// Stands where the tools are: records every call and answers with the
// status and output the test gives for each tool.
class RecordingRunner : public AndroidToolRunner
{
public:
    // One recorded call: the full tool path from Locate, the argument list and the environment,
    // secret entries included.
    struct Call
    {
        wxString tool;
        ShellArguments args;
        ShellEnvironment env;
    };

    wxString Locate(const wxString& name) override
    {
        return missing.count(name.ToStdString()) ? wxString() : "/stand-in/" + name;
    }
    int Run(const wxString& tool, const ShellArguments& args, const ShellEnvironment& env,
            wxString* output) override
    {
        // The call is recorded before answering, so calls already holds it when onRun sees it.
        calls.push_back({tool, args, env});
        const std::string name = wxFileName(tool).GetFullName().ToStdString();
        // A tool without a canned output answers with an empty string, since operator[] inserts a
        // default entry.
        if (output)
            *output = outputs[name];
        // onRun can act as the tool would, for instance by writing the file the wrapper expects
        // afterwards.
        if (onRun)
            onRun(calls.back());
        // A tool with no status set succeeds with 0.
        return statuses.count(name) ? statuses[name] : 0;
    }

    // Package checks are recorded apart from calls, so a test can tell a check from a tool run;
    // why is set even when the answer is yes.
    bool VerifySignedPackage(const wxString& package, wxString& why) override
    {
        verified.push_back(package);
        why = "the stand-in says no";
        return verifies;
    }

    std::vector<Call> calls;
    std::vector<wxString> verified;
    bool verifies = true;
    std::map<std::string, int> statuses;
    std::map<std::string, wxString> outputs;
    std::set<std::string> missing;
    std::function<void(const Call&)> onRun;
};

// Installs the runner for the scope's lifetime and clears it on leaving, so no later test reaches
// a runner that no longer exists.
class RunnerScope
{
public:
    explicit RunnerScope(AndroidToolRunner* runner) { Android_SetToolRunner(runner); }
    ~RunnerScope() { Android_SetToolRunner(nullptr); }
};

// UTF-8 copies, so argument lists compare and print as plain string vectors.
std::vector<std::string> Strings(const ShellArguments& args)
{
    std::vector<std::string> out;
    for (const wxString& a : args)
        out.push_back(a.utf8_string());
    return out;
}

// The first entry with the name decides: it must hold the value and be marked secret; a name that
// is absent gives false.
bool EnvHoldsSecret(const ShellEnvironment& env, const char* name, const wxString& value)
{
    for (const ShellVariable& v : env)
        if (v.name == name)
            return v.value == value && v.secret;
    return false;
}

// Twenty hex pairs joined by colons, 59 characters, in the form keytool prints after SHA1:.
const std::string kSha1 = "2C:E5:BE:39:20:DD:E9:8B:66:B2:A1:AD:71:0B:0D:67:F9:89:A4:18";

} // namespace

// --- Argument lists -----------------------------------------------------------

TEST(AndroidToolsArguments, EachWrapperRunsItsToolWithTheExactArguments)
{
    const std::string dir = MakeTempDir();
    // Both paths hold a space, which would split an argument if the list passed through a shell
    // word split.
    const wxString apk = wxString::FromUTF8(dir + "/in put.apk");
    ASSERT_TRUE(WriteFile(apk.utf8_string(), "PK"));
    const wxString keystore = wxString::FromUTF8(dir + "/key store");

    RecordingRunner runner;
    // Canned listing in which Android_LoadKeyInfo must find the SHA1 line.
    runner.outputs["keytool"] = "Certificate fingerprints:\n\t SHA1: " + kSha1 + "\n\t SHA256: 00\n";
    // keytool makes the keystore file it is given.
    runner.onRun = [](const RecordingRunner::Call& call) {
        // For -genkey, index 8 is the path after -keystore; writing a file there stands in for
        // what keytool would make.
        if (call.args.size() > 8 && call.args[0] == "-genkey")
            WriteFile(call.args[8].utf8_string(), "new keystore");
    };
    RunnerScope scope(&runner);

    AndroidKeyInfo info;
    ASSERT_TRUE(Android_ZipAlign(apk, apk + ".out"));
    ASSERT_TRUE(Android_CreateKey("Tomewright", kPassword, keystore));
    ASSERT_TRUE(Android_LoadKeyInfo(keystore, "Tomewright", kPassword, info));
    ASSERT_TRUE(Android_CodeSign(apk, keystore, "Tomewright", kPassword));
    ASSERT_TRUE(Android_ExtractApp(apk, "/out/app"));
    ASSERT_TRUE(Android_BuildApp("/out/app", "/out/built.apk"));
    EXPECT_EQ(info.SHA1.utf8_string(), kSha1);

    const std::string pass[] = {"-storepass:env", kAndroidStorePassVariable, "-keypass:env",
                                kAndroidKeyPassVariable};
    // Appends the password flags that the three password-taking calls end with.
    auto with = [&](std::vector<std::string> v) {
        v.insert(v.end(), std::begin(pass), std::end(pass));
        return v;
    };
    // One call for each wrapper, in the order they ran.
    ASSERT_EQ(runner.calls.size(), 6u);
    struct Expected
    {
        std::string tool;
        std::vector<std::string> args;
    };
    // The framework folder is private per call: checked apart below.
    const std::string fw = "<framework>";
    // The genkey keystore argument is taken from the call itself, since the wrapper picks that
    // temporary name.
    std::vector<Expected> expected = {
        {"zipalign", {"-v", "4", apk.utf8_string(), apk.utf8_string() + ".out"}},
        {"keytool", with({"-genkey", "-alias", "Tomewright", "-keysize", "2048", "-keyalg", "RSA",
                          "-keystore", runner.calls[1].args[8].utf8_string(), "--validity",
                          "10000", "-dname", kAndroidKeyDistinguishedName})},
        {"keytool", with({"-v", "-list", "-alias", "Tomewright", "-keystore", keystore.utf8_string()})},
        {"jarsigner", with({"-verbose", "-sigalg", "SHA256withRSA", "-digestalg", "SHA-256",
                            "-keystore", keystore.utf8_string(), apk.utf8_string(), "Tomewright"})},
        {"apktool", {"-f", "d", apk.utf8_string(), "-o", "/out/app", "-p", fw}},
        {"apktool", {"-f", "b", "/out/app", "-o", "/out/built.apk", "-p", fw}},
    };
    std::vector<std::string> frameworks;
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& call = runner.calls[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(call.tool.utf8_string(), "/stand-in/" + expected[i].tool);
        std::vector<std::string> got = Strings(call.args);
        // apktool's last argument is its private framework folder; it is set aside and replaced by
        // the placeholder before comparing.
        if (expected[i].tool == "apktool") {
            ASSERT_GE(got.size(), 2u);
            frameworks.push_back(got.back());
            got.back() = fw;
        }
        EXPECT_EQ(got, expected[i].args);
    }
    // The keystore is made under another name and moved into place, which
    // the stand-in cannot do: the create still ran with a fresh name beside
    // the keystore.
    EXPECT_NE(runner.calls[1].args[8], keystore);
    // Worked: a keystore named .../key store is created under a longer name that begins with that
    // same path.
    EXPECT_TRUE(runner.calls[1].args[8].StartsWith(keystore));

    // Signing checks nothing: the package is checked once, as delivered.
    EXPECT_TRUE(runner.verified.empty());

    // Passwords: only in secret environment entries.
    for (size_t i : {1u, 2u, 3u}) {
        // Calls 1 to 3 are the two keytool runs and jarsigner; each gets both passwords only
        // through secret variables.
        EXPECT_TRUE(EnvHoldsSecret(runner.calls[i].env, kAndroidStorePassVariable, kPassword));
        EXPECT_TRUE(EnvHoldsSecret(runner.calls[i].env, kAndroidKeyPassVariable, kPassword));
        for (const wxString& a : runner.calls[i].args)
            EXPECT_EQ(a.Find(kPassword), wxNOT_FOUND);
    }
    // Every apktool call has a framework folder of its own below the
    // private temporary root, and none is left.
    ASSERT_EQ(frameworks.size(), 2u);
    // The two apktool runs got distinct folders.
    EXPECT_NE(frameworks[0], frameworks[1]);
    for (const std::string& f : frameworks) {
        EXPECT_EQ(f.rfind(TWConfig::GetTempPath().utf8_string() + "/", 0), 0u) << f;
        // Each framework folder is under the temporary root and is removed once its run ends.
        EXPECT_FALSE(wxFileName::DirExists(wxString::FromUTF8(f)));
    }
}

TEST(AndroidToolsArguments, MissingToolsAndInputsFailBeforeAnythingRuns)
{
    const std::string dir = MakeTempDir();
    const wxString apk = wxString::FromUTF8(dir + "/a.apk");
    ASSERT_TRUE(WriteFile(apk.utf8_string(), "PK"));
    AndroidKeyInfo info;
    info.SHA1 = "unchanged";

    struct Case
    {
        const char* missingTool; // null: a missing input file instead
        std::function<bool()> call;
        const char* record;
    };
    // Each case fails either because Locate finds no tool or because the input file is absent, and
    // in both ways before any tool runs.
    const std::vector<Case> cases = {
        {"zipalign", [&] { return Android_ZipAlign(apk, apk + ".2"); }, "zip align tool is not found"},
        {nullptr, [&] { return Android_ZipAlign(apk + ".none", apk + ".2"); }, "source file not found"},
        {"keytool", [&] { return Android_CreateKey("a", kOtherPassword, apk + ".ks"); }, "keytool is not found"},
        {"keytool", [&] { return Android_LoadKeyInfo(apk + ".ks", "a", kOtherPassword, info); },
         "keytool is not found"},
        {"jarsigner", [&] { return Android_CodeSign(apk, apk + ".ks", "a", kOtherPassword); },
         "codesign tool is not found"},
        {nullptr, [&] { return Android_CodeSign(apk + ".none", apk + ".ks", "a", kOtherPassword); },
         "apk file is not found"},
        {"apktool", [&] { return Android_ExtractApp(apk, apk + ".dir"); }, "apktool is not found"},
        {"apktool", [&] { return Android_BuildApp(apk + ".dir", apk + ".b"); }, "apktool is not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        // A fresh runner per case keeps earlier calls out of the count.
        RecordingRunner runner;
        if (c.missingTool)
            runner.missing.insert(c.missingTool);
        RunnerScope scope(&runner);
        LogCapture log;
        // The call must fail and log its record, while the runner stays untouched.
        EXPECT_FALSE(c.call());
        EXPECT_TRUE(runner.calls.empty());
        EXPECT_TRUE(log.HasLine(c.record)) << log.All();
    }
    // None of the failed LoadKeyInfo attempts wrote into info.
    EXPECT_EQ(info.SHA1, "unchanged");
}

TEST(AndroidToolsArguments, ANonZeroStatusIsAFailure)
{
    const std::string dir = MakeTempDir();
    const wxString apk = wxString::FromUTF8(dir + "/a.apk");
    ASSERT_TRUE(WriteFile(apk.utf8_string(), "PK"));

    struct Case
    {
        const char* failing;
        int status;
        std::function<bool()> call;
        size_t runs; // tool runs made before giving up
    };
    AndroidKeyInfo info;
    // Both 256 and -1 count as failure; each wrapper runs its tool once and does not try again.
    const std::vector<Case> cases = {
        {"zipalign", 256, [&] { return Android_ZipAlign(apk, apk + ".2"); }, 1},
        {"keytool", 256, [&] { return Android_LoadKeyInfo(apk, "a", kOtherPassword, info); }, 1},
        {"jarsigner", 256, [&] { return Android_CodeSign(apk, apk, "a", kOtherPassword); }, 1},
        {"apktool", -1, [&] { return Android_ExtractApp(apk, apk + ".d"); }, 1},
        {"apktool", 256, [&] { return Android_BuildApp(apk + ".d", apk + ".b"); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        RecordingRunner runner;
        runner.statuses[c.failing] = c.status;
        RunnerScope scope(&runner);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(runner.calls.size(), c.runs);
    }

    {
        // The check says the package is not signed.
        RecordingRunner runner;
        runner.verifies = false;
        RunnerScope scope(&runner);
        LogCapture log;
        EXPECT_FALSE(Android_VerifySignedPackage(apk));
        // The package goes to the runner's check exactly once and no tool runs for it.
        EXPECT_EQ(runner.verified, std::vector<wxString>{apk});
        EXPECT_TRUE(runner.calls.empty());
        EXPECT_TRUE(log.Contains("the signed apk does not verify")) << log.All();
    }

    // A listing without a well-formed fingerprint is no key information.
    for (const char* listing : {"Alias name: a\n", "SHA1: 2C:E5\n", "SHA1 2C:E5:BE:39:20:DD:E9:8B"}) {
        RecordingRunner runner;
        // The three listings lack a fingerprint line, cut the fingerprint short, or leave out the
        // colon after SHA1.
        runner.outputs["keytool"] = listing;
        RunnerScope scope(&runner);
        info.SHA1 = "kept";
        EXPECT_FALSE(Android_LoadKeyInfo(apk, "a", kOtherPassword, info)) << listing;
        // A rejected listing leaves the stored fingerprint as it was.
        EXPECT_EQ(info.SHA1, "kept");
    }
}

TEST(AndroidToolsArguments, ZipAlignDeletesAnExistingDestinationFirst)
{
    const std::string dir = MakeTempDir();
    const std::string src = dir + "/a.apk", dst = dir + "/b.apk";
    ASSERT_TRUE(WriteFile(src, "PK"));
    ASSERT_TRUE(WriteFile(dst, "old"));
    RecordingRunner runner;
    bool destinationGone = false;
    // Checked at the moment the tool runs: the old destination must already be gone by then.
    runner.onRun = [&](const RecordingRunner::Call&) { destinationGone = !FileExists(dst); };
    RunnerScope scope(&runner);
    EXPECT_TRUE(Android_ZipAlign(wxString::FromUTF8(src), wxString::FromUTF8(dst)));
    EXPECT_TRUE(destinationGone);
}

// --- The real tools ---------------------------------------------------------------

class AndroidToolsReal : public ::testing::Test
{
protected:
    // One keystore for the whole program: keytool takes a second or two.
    static void SetUpTestSuite()
    {
        // The key is made once for the suite, and SetUp turns a failure into a failure of every
        // test.
        keystoreDir = new std::string(MakeTempDir("keystore"));
        keystore = new wxString(wxString::FromUTF8(*keystoreDir + "/Tomewright.keystore"));
        created = Android_CreateKey("Tomewright", kPassword, *keystore);
    }
    static void TearDownTestSuite()
    {
        delete keystore;
        delete keystoreDir;
    }
    void SetUp() override { ASSERT_TRUE(created) << "keytool could not create the keystore"; }

    static std::string* keystoreDir;
    static wxString* keystore;
    static bool created;
};
std::string* AndroidToolsReal::keystoreDir = nullptr;
wxString* AndroidToolsReal::keystore = nullptr;
bool AndroidToolsReal::created = false;

TEST_F(AndroidToolsReal, KeyInfoIsTheKeysFingerprint)
{
    LogCapture log;
    AndroidKeyInfo info;
    ASSERT_TRUE(Android_LoadKeyInfo(*keystore, "Tomewright", kPassword, info));
    // 59 characters: 20 hex pairs and 19 colons.
    EXPECT_EQ(info.SHA1.length(), 59u);

    // The same fingerprint as keytool prints it for the exported certificate.
    std::string listing;
    // keytool is given the password directly here, outside the wrapper, to get a listing made
    // independently.
    ASSERT_EQ(RunProcess({"keytool", "-list", "-v", "-alias", "Tomewright", "-keystore",
                          keystore->utf8_string(), "-storepass", kPassword},
                         &listing),
              0);
    EXPECT_NE(listing.find("SHA1: " + info.SHA1.utf8_string()), std::string::npos);
    // The wrapper's log lines never hold the password.
    EXPECT_FALSE(log.Contains(kPassword));
}

TEST_F(AndroidToolsReal, WrongPasswordAliasOrFileLeavesTheKeyInfoAlone)
{
    struct Case
    {
        const char* what;
        wxString file;
        wxString alias;
        wxString password;
    };
    // Each case fails in keytool itself, so the wrapper must report it as a key info error.
    const std::vector<Case> cases = {
        {"wrong password", *keystore, "Tomewright", "not the password"},
        {"wrong alias", *keystore, "Someone", kPassword},
        {"missing file", *keystore + ".missing", "Tomewright", kPassword},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        AndroidKeyInfo info;
        info.SHA1 = "before";
        EXPECT_FALSE(Android_LoadKeyInfo(c.file, c.alias, c.password, info));
        // A failed load leaves the fingerprint as it was.
        EXPECT_EQ(info.SHA1, "before");
        EXPECT_TRUE(log.HasLine("get key info error")) << log.All();
        EXPECT_FALSE(log.Contains(kPassword));
    }
}

TEST_F(AndroidToolsReal, AFailingCreateKeepsTheOldKeystoreAndARecreateReplacesIt)
{
    const std::string dir = MakeTempDir();
    const wxString copy = wxString::FromUTF8(dir + "/k.keystore");
    // A copy, so the shared keystore stays usable for the other tests.
    ASSERT_TRUE(wxCopyFile(*keystore, copy));
    const std::string before = ReadFile(copy.utf8_string());

    // keytool refuses an alias it cannot take and a password of 5
    // characters: the former keystore must come through byte for byte.
    EXPECT_FALSE(Android_CreateKey("Tomewright", "short", copy));
    EXPECT_EQ(ReadFile(copy.utf8_string()), before);
    wxArrayString left;
    wxDir::GetAllFiles(wxString::FromUTF8(dir), &left);
    // Exactly one file remains, the old keystore, so the temporary name used for creating is
    // removed after a failure.
    EXPECT_EQ(left.size(), 1u) << "no temporary keystore may be left behind";

    AndroidKeyInfo first, second;
    ASSERT_TRUE(Android_LoadKeyInfo(copy, "Tomewright", kPassword, first));
    // Creating again with another alias replaces the file, so the fingerprints of the two keys
    // differ.
    ASSERT_TRUE(Android_CreateKey("Second", kPassword, copy));
    ASSERT_TRUE(Android_LoadKeyInfo(copy, "Second", kPassword, second));
    EXPECT_NE(first.SHA1, second.SHA1);
    AndroidKeyInfo gone;
    EXPECT_FALSE(Android_LoadKeyInfo(copy, "Tomewright", kPassword, gone))
        << "the new keystore holds only the new key";
}

TEST_F(AndroidToolsReal, APasswordOutsideAsciiReachesKeytoolWhole)
{
    // Eight characters, none of them ASCII.  Passed through the C library's
    // conversion (this program runs in the "C" locale) it would arrive
    // empty, and keytool would ask for at least 6 characters; arriving as
    // UTF-8 it is refused for what it is.
    const wxString password = wxString::FromUTF8(
        "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F");
    // The length counts characters: eight, though their UTF-8 form takes 16 bytes.
    ASSERT_EQ(password.length(), 8u);
    LogCapture log;
    EXPECT_FALSE(Android_CreateKey("Tomewright",
                                   password, wxString::FromUTF8(MakeTempDir() + "/k.keystore")));
    EXPECT_TRUE(log.Contains("Password is not ASCII")) << log.All();
    EXPECT_FALSE(log.Contains("at least 6 characters")) << log.All();
}

TEST_F(AndroidToolsReal, SignVerifyAndAlignThePackage)
{
    const std::string dir = MakeTempDir();
    const wxString apk = wxString::FromUTF8(dir + "/t.apk");
    ASSERT_TRUE(wxCopyFile(wxString::FromUTF8(ResourcesDir() + "/PageDeck.apk"), apk));

    LogCapture log;
    // A wrong password fails first; the same file must still sign afterwards.
    EXPECT_FALSE(Android_CodeSign(apk, *keystore, "Tomewright", "not the password"));
    ASSERT_TRUE(Android_CodeSign(apk, *keystore, "Tomewright", kPassword));
    std::string out;
    // apksigner accepts what the wrapper signed.
    EXPECT_EQ(RunProcess({"apksigner", "verify", apk.utf8_string()}, &out), 0) << out;

    const wxString aligned = apk + ".aligned";
    // The destination already holds an older file, which aligning must replace.
    ASSERT_TRUE(WriteFile(aligned.utf8_string(), "an older file"));
    ASSERT_TRUE(Android_ZipAlign(apk, aligned));
    // zipalign -c checks the four-byte alignment the wrapper asked for.
    EXPECT_EQ(RunProcess({"zipalign", "-c", "4", aligned.utf8_string()}, &out), 0) << out;
    EXPECT_EQ(RunProcess({"apksigner", "verify", aligned.utf8_string()}, &out), 0) << out;
    // The wrapper's own check agrees with apksigner on the aligned package.
    EXPECT_TRUE(Android_VerifySignedPackage(aligned)) << log.All();
    // What a tool that breaks the package leaves: its head alone.
    const wxString broken = apk + ".broken";
    // Only the first 1000 bytes remain, so the archive's central directory at its end is gone.
    ASSERT_TRUE(WriteFile(broken.utf8_string(), ReadFile(aligned.utf8_string()).substr(0, 1000)));
    EXPECT_FALSE(Android_VerifySignedPackage(broken));
    EXPECT_FALSE(log.Contains(kPassword));
}

TEST_F(AndroidToolsReal, AlignAnOrdinaryZipArchive)
{
    const std::string dir = MakeTempDir();
    // A nested folder, so the archive also holds an entry inside a subfolder.
    ASSERT_TRUE(wxFileName::Mkdir(wxString::FromUTF8(dir + "/content/b"), 0777, wxPATH_MKDIR_FULL));
    ASSERT_TRUE(WriteFile(dir + "/content/a.txt", "alpha"));
    ASSERT_TRUE(WriteFile(dir + "/content/b/c.bin", std::string(3001, 'x')));
    const wxString zip = wxString::FromUTF8(dir + "/plain.zip");
    ASSERT_TRUE(CreateZipFromDir(wxString::FromUTF8(dir + "/content").wc_str(), zip.wc_str()));
    const wxString aligned = wxString::FromUTF8(dir + "/out/aligned.zip");
    // The output folder exists beforehand; aligning only makes the file.
    ASSERT_TRUE(wxFileName::Mkdir(wxString::FromUTF8(dir + "/out")));
    ASSERT_TRUE(Android_ZipAlign(zip, aligned));
    std::string out;
    EXPECT_EQ(RunProcess({"zipalign", "-c", "4", aligned.utf8_string()}, &out), 0) << out;
    // unzip -t tests each entry, so aligning must keep the content intact.
    EXPECT_EQ(RunProcess({"unzip", "-t", aligned.utf8_string()}, &out), 0) << out;
}

TEST_F(AndroidToolsReal, DecodingAMissingPackageFailsThroughApktool)
{
    const std::string dir = MakeTempDir();
    LogCapture log;
    // apktool runs on a package that does not exist and must fail.
    EXPECT_FALSE(Android_ExtractApp(wxString::FromUTF8(dir + "/missing.apk"),
                                    wxString::FromUTF8(dir + "/out")));
    // A failed decode leaves no decoded resources behind.
    EXPECT_FALSE(wxFileName::DirExists(wxString::FromUTF8(dir + "/out/res")));
    // The private framework folder is gone again.
    wxDir temp(TWConfig::GetOutputTempPath().GetFullPath());
    ASSERT_TRUE(temp.IsOpened());
    wxString name;
    // Searches the output temporary folder, hidden entries included, for any framework folder left
    // by the failed decode.
    EXPECT_FALSE(temp.GetFirst(&name, "apktool-framework-*", wxDIR_DIRS | wxDIR_HIDDEN)) << name;
}
