// Repacking a folder with the earlier archive's compressed entries: the
// new archive must always hold the folder as it is now, whatever changed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "LogCapture.h"
#include "TWZip.h"
#include "TWZipUpdate.h"
#include "TestSupport.h"

namespace fs = std::filesystem;
using tw::test::ReadFile;
using tw::test::RunProcess;
using tw::test::WriteFile;

namespace {

// Gives a file times well before now, as a book copied minutes ago has.
void Age(const std::string& path)
{
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 600;
    times[1] = times[0];
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

std::string Listing(const std::string& zip)
{
    std::string out;
    RunProcess({"zipinfo", "-1", zip}, &out, 30);
    return out;
}

} // namespace

TEST(ZipUpdate, RepackedArchiveHoldsTheFolderAsItIsNow)
{
    const std::string dir = tw::test::MakeTempDir("zipupdate");
    const std::string src = dir + "/app";
    fs::create_directories(src + "/Payload/A.app/LocalBook/1");
    fs::create_directories(src + "/Payload/A.app/Empty");
    WriteFile(src + "/Payload/A.app/Info.plist", "first info");
    WriteFile(src + "/Payload/A.app/same-size", "AAAA");
    WriteFile(src + "/Payload/A.app/LocalBook/1/page1.jpg", std::string(200000, 'p'));
    WriteFile(src + "/Payload/A.app/exe", "#!/bin/sh\n");
    fs::permissions(src + "/Payload/A.app/exe", fs::perms::owner_all);
    fs::create_symlink("exe", src + "/Payload/A.app/link");
    for (const char* f : {"Info.plist", "same-size", "LocalBook/1/page1.jpg", "exe"})
        Age(src + "/Payload/A.app/" + f);

    // Their status changed just now (ctime cannot be set back): let them
    // settle as copied books have by the time a bundle is packed.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string first = dir + "/first.ipa";
    TWZipSnapshot snapshot;
    snapshot.Take(wxString::FromUTF8(src));
    ASSERT_TRUE(CreateZipFromDir(wxString::FromUTF8(src).wc_str(), wxString::FromUTF8(first).wc_str()));

    // Between the passes: one file rewritten, one changed in place with
    // the same size and its old times put back, one added, one removed.
    WriteFile(src + "/Payload/A.app/Info.plist", "second info, longer");
    {
        WriteFile(src + "/Payload/A.app/same-size", "BBBB");
        Age(src + "/Payload/A.app/same-size"); // ctime still moves
    }
    WriteFile(src + "/Payload/A.app/new-file", "new");
    fs::remove(src + "/Payload/A.app/exe");
    WriteFile(src + "/Payload/A.app/exe", "#!/bin/sh\necho 2\n");
    fs::permissions(src + "/Payload/A.app/exe", fs::perms::owner_all);

    const std::string second = dir + "/second.ipa";
    fs::copy_file(first, second);
    size_t reused = 0;
    ASSERT_TRUE(UpdateZipFromDir(wxString::FromUTF8(src), wxString::FromUTF8(second), snapshot,
                                 wxString::FromUTF8(second), &reused));
    EXPECT_EQ(reused, 1u); // the page alone: every other file changed

    std::string log;
    ASSERT_EQ(RunProcess({"unzip", "-t", second}, &log, 30), 0) << log;
    const std::string fresh = dir + "/fresh.ipa";
    ASSERT_TRUE(CreateZipFromDir(wxString::FromUTF8(src).wc_str(), wxString::FromUTF8(fresh).wc_str()));
    EXPECT_EQ(Listing(second), Listing(fresh)); // same entries in the same order

    const std::string out = dir + "/out";
    ASSERT_EQ(RunProcess({"unzip", "-q", second, "-d", out}, &log, 30), 0) << log;
    const std::string app = out + "/Payload/A.app/";
    EXPECT_EQ(ReadFile(app + "Info.plist"), "second info, longer");
    EXPECT_EQ(ReadFile(app + "same-size"), "BBBB");
    EXPECT_EQ(ReadFile(app + "new-file"), "new");
    EXPECT_EQ(ReadFile(app + "exe"), "#!/bin/sh\necho 2\n");
    EXPECT_EQ(ReadFile(app + "LocalBook/1/page1.jpg"), std::string(200000, 'p'));
    EXPECT_TRUE(fs::is_symlink(app + "link"));
    EXPECT_TRUE(fs::is_directory(app + "Empty"));
    EXPECT_NE(fs::status(app + "exe").permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST(ZipUpdate, WithoutAnEarlierArchiveEverythingIsPacked)
{
    const std::string dir = tw::test::MakeTempDir("zipupdate");
    fs::create_directories(dir + "/app/sub");
    WriteFile(dir + "/app/sub/file", "content");
    TWZipSnapshot snapshot;
    snapshot.Take(wxString::FromUTF8(dir + "/app"));
    const std::string zip = dir + "/out.zip";
    ASSERT_TRUE(UpdateZipFromDir(wxString::FromUTF8(dir + "/app"), wxString::FromUTF8(dir + "/missing.zip"),
                                 snapshot, wxString::FromUTF8(zip)));
    std::string log;
    EXPECT_EQ(RunProcess({"unzip", "-t", zip}, &log, 30), 0) << log;
    // A missing folder is an error, and nothing is left behind.
    EXPECT_FALSE(UpdateZipFromDir(wxString::FromUTF8(dir + "/nothing"), wxString::FromUTF8(zip), snapshot,
                                  wxString::FromUTF8(dir + "/none.zip")));
    EXPECT_FALSE(fs::exists(dir + "/none.zip"));
}

// A snapshot taken from a listing that failed part way (here every read of
// a folder's entries fails, as a failing disk makes it) would vouch for a
// part of the folder only: taking it fails instead.  The failure lasts for
// good, so it runs in a process of its own, this program started again
// with only the test below; TW_LISTING_FAILS names the folder.
TEST(SnapshotListingFailsChild, TakingTheSnapshotFails)
{
    const char* folder = getenv("TW_LISTING_FAILS");
    if (!folder)
        GTEST_SKIP() << "runs only as the child of AListingThatFailsIsAFailure";
    std::string why;
    ASSERT_TRUE(tw::test::RefuseSystemCall(__NR_getdents64, EIO, why)) << why;
    tw::test::LogCapture log;
    TWZipSnapshot snapshot;
    EXPECT_FALSE(snapshot.Take(wxString::FromUTF8(folder)));
    EXPECT_EQ(errno, EIO);
    EXPECT_TRUE(snapshot.IsEmpty());
    EXPECT_TRUE(log.HasLine("Can not read directory " + std::string(folder) + "/")) << log.All();
}

TEST(ZipUpdate, AListingThatFailsIsAFailure)
{
    const std::string dir = tw::test::MakeTempDir("zipupdate");
    fs::create_directories(dir + "/app/sub");
    WriteFile(dir + "/app/sub/file", "content");
    TWZipSnapshot snapshot;
    EXPECT_TRUE(snapshot.Take(wxString::FromUTF8(dir + "/app")));
    EXPECT_FALSE(snapshot.IsEmpty());
    std::string output;
    EXPECT_EQ(tw::test::RunThisProgram("SnapshotListingFailsChild.*", "TW_LISTING_FAILS=" + dir + "/app",
                                       output),
              0)
        << output;
    EXPECT_EQ(output.find("[  SKIPPED ]"), std::string::npos) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}
