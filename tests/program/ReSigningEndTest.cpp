// tw-test: gui serial wm timeout=600
// The real program's re-signing tool, driven through the X server as a
// user drives it, ended by the system while it unpacks a large package:
// the program waits for the re-signing to stop, which takes its work
// folder away and leaves the package as it was.
#include <gtest/gtest.h>

#include <wx/filename.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "DocumentFixture.h"
#include "ProgramFixture.h"
#include "SigningFixture.h"
#include "TWAppConfig.h"
#include "TWAppManager.h"
#include "TWConfig.h"
#include "TWLog.h"
#include "TWZip.h"
#include "TestSupport.h"
#include "ZipBuilder.h"

using namespace tw::test;

namespace {

// The width and height of a window, as the X server has them.
std::pair<int, int> SizeOf(const std::string& window)
{
    std::string output;
    RunProcess({"xdotool", "getwindowgeometry", "--shell", window}, &output, 10);
    int width = 0, height = 0;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("WIDTH=", 0) == 0)
            width = std::atoi(line.c_str() + 6);
        if (line.rfind("HEIGHT=", 0) == 0)
            height = std::atoi(line.c_str() + 7);
    }
    return {width, height};
}

TEST(ReSigningEnd, TheSystemsRequestToCloseStopsTheUnpackingAndLeavesThePackage)
{
    ASSERT_TRUE(XdotoolInstalled());
    ProgramFixture fixture;
    ASSERT_NO_FATAL_FAILURE(fixture.Prepare("resign"));
    ASSERT_NO_FATAL_FAILURE(fixture.InstallProfiles());
    std::unique_ptr<TWAppConfig> defaults(TWAppConfig::LoadDefault());
    defaults->iosInfo.releaseCASha1 = wxString::FromUTF8(fixture.signing.Distribution().sha1);
    defaults->iosInfo.releaseProvision = "Sample Store";
    TWAppConfig::SaveDefault(defaults.get());
    // An app is listed, so that no first-start wizard comes up.
    MakeListedApp("Shelf", {fixture.book});
    ASSERT_TRUE(TWAppManager::Get()->Save());

    // A package with a page of 3.5 GiB (a hole in the file: it reads at
    // once and takes no disk, but unpacks as real zeros).
    constexpr unsigned long long kPage = 3584ull << 20;
    const std::string tree = MakeTempDir("ipa-tree");
    ASSERT_TRUE(wxFileName::Mkdir(wxString::FromUTF8(tree + "/Payload/Shelf.app"), 0777, wxPATH_MKDIR_FULL));
    ASSERT_TRUE(WriteFile(tree + "/Payload/Shelf.app/Info.plist", "<plist/>"));
    const std::string folder = MakeTempDir("packages");
    const std::string ipa = folder + "/Shelf.ipa";
    ASSERT_TRUE(CreateZipFromDir(wxString::FromUTF8(tree).wc_str(), wxString::FromUTF8(ipa).wc_str()));
    ASSERT_TRUE(AppendLargeStoredEntry(ipa, "Payload/Shelf.app/page.mp4", kPage));
    struct stat before;
    ASSERT_EQ(::stat(ipa.c_str(), &before), 0);
    const std::string output = TWConfig::GetOutputTempPath().GetFullPath().utf8_string();

    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        long long unpacked = 0;
        const std::string logFile = TWLog::GetLogFile().utf8_string();
        const size_t logged = ReadFile(logFile).size();
        {
            ProgramProcess program({ProgramPath()});
            const std::string main = FindWindow("Tomewright", 90);
            ASSERT_FALSE(main.empty()) << "the main window did not open";
            PressKeyIn(main, "alt+a");
            RunProcess({"xdotool", "key", "--clearmodifiers", "r"}, nullptr, 10);
            const std::string tool = FindWindow("Re-sign iOS Package", 20);
            ASSERT_FALSE(tool.empty()) << "the re-signing tool did not open";
            // Its first control is the package's chooser.
            PressKeyIn(tool, "space");
            const std::string chooser = FindWindow("Choose an iOS package", 20);
            ASSERT_FALSE(chooser.empty()) << "the chooser did not open";
            PressKeyIn(chooser, "ctrl+l");
            TypeIn(chooser, ipa);
            PressKeyIn(chooser, "Return");
            ASSERT_TRUE(WaitUntilGone("Choose an iOS package", 20));
            // The Re-sign button, at the bottom right of the tool.
            const auto [width, height] = SizeOf(tool);
            ASSERT_GT(width, 100);
            ClickIn(tool, width - 50, height - 30);
            // Ended once the page is being unpacked.
            for (int i = 0; i < 1200 && BytesBelow(output) < (1 << 20) && program.Running(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ASSERT_GE(BytesBelow(output), 1 << 20) << "the unpacking did not begin";
            ASSERT_EQ(::kill(program.pid, signal), 0);
            // Far more than closing takes on a loaded machine; the unpacking
            // is watched meanwhile.
            for (int i = 0; i < 600 && program.Running(); ++i) {
                unpacked = std::max(unpacked, BytesBelow(output));
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            EXPECT_FALSE(program.Running()) << "the program went on after the request to close";
        }
        EXPECT_LT(unpacked, static_cast<long long>(kPage / 2)) << "the unpacking went on after the request to close";
        // The stop is told as a stop, once: no step of the re-signing failed.
        const std::string log = ReadFile(logFile).substr(logged);
        EXPECT_NE(log.find("TWCodesignIPA stopped; the package is left as it was"), std::string::npos) << log;
        EXPECT_EQ(log.find("TWError"), std::string::npos) << log;
        EXPECT_EQ(log.find("unzip ipa error"), std::string::npos) << log;
        std::error_code error;
        EXPECT_TRUE(!std::filesystem::exists(output, error) || std::filesystem::is_empty(output, error))
            << "the work folder is left";
        struct stat after;
        ASSERT_EQ(::stat(ipa.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the package was replaced";
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        std::vector<std::string> beside;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            beside.push_back(entry.path().filename().string());
        EXPECT_EQ(beside, std::vector<std::string>{"Shelf.ipa"}) << "a file was left beside the package";
        if (std::filesystem::exists(output, error))
            std::filesystem::remove_all(output, error); // 3.5 GiB where the stop failed
    }
}

} // namespace
