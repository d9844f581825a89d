// tw-test: gui serial timeout=600
// The real program, end to end: an app in app.xml with a book, then
// `tomewright -n <name> <book>` on a private display and home.  The
// publishing window is driven through the X server as a user would (its
// Publish button has the focus), both exporters run for real, and the
// report lists the Android package and the two iOS packages, which pass
// the packages' own checks.
#include <gtest/gtest.h>

#include <wx/filename.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DocumentFixture.h"
#include "IOSTools.h"
#include "ProgramFixture.h"
#include "SigningFixture.h"
#include "TWApp.h"
#include "TWAppManager.h"
#include "TWConfig.h"
#include "TWLog.h"
#include "TestSupport.h"

using namespace tw::test;

namespace {

TEST(CommandLinePublish, BothExportersWriteTheirPackages)
{
    std::string output;
    ASSERT_TRUE(XdotoolInstalled());

    ProgramFixture fixture;
    ASSERT_NO_FATAL_FAILURE(fixture.Prepare("e2e"));
    const SigningFixture& signing = fixture.signing;
    const std::string& book = fixture.book;

    TWApp* app = MakeListedApp("Sample Shelf", {book});
    ASSERT_EQ(app->books.size(), 1u);
    fixture.ConfigureExports(app->config, "com.tomewright.sampleshelf");
    ASSERT_NO_FATAL_FAILURE(fixture.InstallProfiles());
    ASSERT_TRUE(TWAppManager::Get()->Save());
    const std::string testIpa = app->GetIOSTestFile().GetFullPath().ToStdString();
    const std::string storeIpa = app->GetAppStoreFile().GetFullPath().ToStdString();
    const std::string apk = app->GetAndroidFile().GetFullPath().ToStdString();

    {
        ProgramProcess program({ProgramPath(), "-n", "Sample Shelf", book});
        const std::string window = FindWindow("Publish App", 90);
        ASSERT_FALSE(window.empty()) << "the publishing window did not open";
        PressKeyIn(window, "space");

        ASSERT_EQ(WaitForPublishOutcome(program), "report") << "the export did not finish with the report";
        PressKeyIn(FindWindow("Publish Report", 5), "Return");
        const std::string main = FindWindow("Tomewright", 20);
        ASSERT_FALSE(main.empty());
        ASSERT_TRUE(WaitUntilGone("Publish Report", 10)) << "Return did not close the report";
        WaitForLogLine("Publish report: " + apk);
        program.Quit(main);
    }

    // The report named the three packages.
    const std::string log = ReadFile(TWLog::GetLogFile().ToStdString());
    for (const std::string& package : {testIpa, storeIpa, apk}) {
        EXPECT_NE(log.find("Publish report: " + package), std::string::npos) << package;
        EXPECT_TRUE(FileExists(package)) << package;
    }

    // The Android package is aligned and signed.
    EXPECT_EQ(RunProcess({"zipalign", "-c", "4", apk}, &output, 60), 0) << output;
    EXPECT_EQ(RunProcess({"apksigner", "verify", apk}, &output, 120), 0) << output;
    EXPECT_EQ(RunProcess({"aapt", "dump", "badging", apk}, &output, 60), 0) << output;
    EXPECT_NE(output.find("package: name='com.tomewright.sampleshelf'"), std::string::npos) << output;

    // Both iOS packages carry their profile and a signature that verifies.
    for (const auto& [ipa, profile] :
         {std::pair{testIpa, signing.AdHocProfile()}, std::pair{storeIpa, signing.AppStoreProfile()}}) {
        const std::string unpacked = MakeTempDir("ipa");
        ASSERT_EQ(RunProcess({"unzip", "-q", ipa, "-d", unpacked}, &output, 60), 0) << output;
        const std::string bundle = unpacked + "/Payload/Sample Shelf.app";
        EXPECT_EQ(ReadFile(bundle + "/embedded.mobileprovision"), ReadFile(profile)) << ipa;
        EXPECT_EQ(RunProcess({IOS_ToolPath("codesign").ToStdString(), "--verify", bundle}, &output, 60), 0)
            << ipa << ": " << output;
    }

    // Published, and stored so.
    TWAppManager::Reset();
    ASSERT_EQ(TWAppManager::Get()->GetAppCount(), 1);
    EXPECT_TRUE(TWAppManager::Get()->GetAppAtIndex(0)->isPublished);
}

// The bytes of the files below folder named like the book's video pages.
off_t VideoBytesBelow(const std::string& folder)
{
    off_t bytes = 0;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        struct stat st;
        if (it->path().extension() == ".mp4" && ::lstat(it->path().c_str(), &st) == 0 &&
            S_ISREG(st.st_mode))
            bytes += st.st_size;
    }
    return bytes;
}

TEST(CommandLinePublish, TheSystemsRequestToCloseEndsTheCopyOfALargeBook)
{
    // A book of 9 GiB of video (sparse, so the test fills no disk; it
    // copies as real zeros).  SIGTERM while the Android exporter copies it
    // into the app: the program ends long before the copy could be done,
    // the work folder goes and no package is left.
    ASSERT_TRUE(XdotoolInstalled());
    ProgramFixture fixture;
    ASSERT_NO_FATAL_FAILURE(fixture.Prepare("term"));
    constexpr off_t kPage = off_t(3) << 30;
    constexpr int kPages = 3;
    for (int i = 1; i <= kPages; ++i) {
        const std::string page = fixture.book + "/content/video" + std::to_string(i) + ".mp4";
        const int fd = ::open(page.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, kPage), 0);
        ::close(fd);
    }
    TWApp* app = MakeListedApp("Video Shelf", {fixture.book});
    ASSERT_EQ(app->books.size(), 1u);
    fixture.ConfigureExports(app->config, "com.tomewright.videoshelf");
    app->config.enableIOSExport = false;
    ASSERT_TRUE(TWAppManager::Get()->Save());
    const std::string output = TWConfig::GetOutputTempPath().GetFullPath().utf8_string();

    off_t copied = 0;
    {
        ProgramProcess program({ProgramPath(), "-n", "Video Shelf", fixture.book});
        const std::string window = FindWindow("Publish App", 90);
        ASSERT_FALSE(window.empty()) << "the publishing window did not open";
        PressKeyIn(window, "space");
        // Asked to close once the copy of the book is under way.
        for (int i = 0; i < 1800 && VideoBytesBelow(output) == 0 && program.Running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_GT(VideoBytesBelow(output), 0) << "the copy of the book did not begin";
        ASSERT_EQ(::kill(program.pid, SIGTERM), 0);
        // Far more than closing takes on a loaded machine, and far less
        // than the copy of 9 GiB; the copy is watched meanwhile.
        for (int i = 0; i < 600 && program.Running(); ++i) {
            copied = std::max(copied, VideoBytesBelow(output));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_FALSE(program.Running()) << "the program went on after the request to close";
    }
    EXPECT_LT(copied, kPage * kPages / 2) << "the copy went on after the request to close";
    std::error_code error;
    EXPECT_TRUE(!std::filesystem::exists(output, error) || std::filesystem::is_empty(output, error))
        << "the work folder is left";
    EXPECT_FALSE(FileExists(app->GetAndroidFile().GetFullPath().utf8_string())) << "a package is left";
    EXPECT_TRUE(std::filesystem::is_empty(fixture.packages, error) ||
                !std::filesystem::exists(fixture.packages + "/Video Shelf/Android", error));
}

} // namespace
