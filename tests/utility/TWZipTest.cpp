// tw-test: timeout=120
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "TWZip.h"
#include "TestSupport.h"
#include "TreeFixture.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace tw::test;

namespace {

wxString U(const std::string& s) { return wxString::FromUTF8(s.data(), s.size()); }

bool Pack(const std::string& folder, const std::string& archive)
{
    return CreateZipFromDir(U(folder).wc_str(), U(archive).wc_str());
}

bool Unpack(const std::string& archive, const std::string& folder)
{
    return ExtractZipFiles(U(archive), U(folder));
}

// Writes an archive with Python's zipfile, one entry per (name, data, mode)
// row: hostile names and links that no honest packer would make.
struct Entry {
    std::string name;
    std::string data;
    unsigned mode; // with file type bits; 0 for a plain entry without modes
};

std::string PyLiteral(const std::string& s)
{
    std::string out = "b'";
    for (unsigned char c : s) {
        char buf[8];
        snprintf(buf, sizeof buf, "\\x%02x", c);
        out += buf;
    }
    return out + "'";
}

void WriteArchive(const std::string& path, const std::vector<Entry>& entries)
{
    std::string script = "import zipfile\nz = zipfile.ZipFile(" + PyLiteral(path) +
                         ".decode(), 'w', zipfile.ZIP_DEFLATED)\n";
    for (const Entry& e : entries) {
        script += "i = zipfile.ZipInfo(" + PyLiteral(e.name) + ".decode())\n";
        if (e.mode) {
            script += "i.create_system = 3\n";
            script += "i.external_attr = " + std::to_string(e.mode) + " << 16\n";
        }
        script += "z.writestr(i, " + PyLiteral(e.data) + ")\n";
    }
    script += "z.close()\n";
    std::string scriptPath = path + ".py";
    WriteFile(scriptPath, script);
    std::string output;
    ASSERT_EQ(RunProcess({"/usr/bin/python3", scriptPath}, &output), 0) << output;
}

// Bytes that do not compress.
std::string Noise(size_t size)
{
    std::string data(size, '\0');
    unsigned state = 12345;
    for (char& c : data) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    return data;
}

// While it lives, no file of the process can grow beyond limit bytes: a
// write error on demand, also for root.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        getrlimit(RLIMIT_FSIZE, &old);
        previous = signal(SIGXFSZ, SIG_IGN);
        rlimit next = old;
        next.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &next);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, previous);
    }

private:
    rlimit old{};
    void (*previous)(int) = nullptr;
};

std::vector<std::string> Listing(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : DescribeTree(folder))
        names.push_back(entry.first);
    return names;
}

} // namespace

TEST(Zip, RoundTripKeepsNamesModesLinksAndEmptyFolders)
{
    std::string work = MakeTempDir("zip");
    std::string source = work + "/source";
    mkdir(source.c_str(), 0755);
    MakeSampleTree(source);
    auto expected = DescribeTree(source);

    LogCapture log;
    ASSERT_TRUE(Pack(source, work + "/tree.zip"));
    EXPECT_TRUE(log.HasLine("Append dir to zip: empty"));
    EXPECT_TRUE(log.HasLine("Append file to zip: .hidden"));

    // Into a folder that does not exist yet, several levels deep.
    std::string target = work + "/out/one/two";
    ASSERT_TRUE(Unpack(work + "/tree.zip", target));
    EXPECT_EQ(TreeText(DescribeTree(target)), TreeText(expected));

    // Unpacking again over the same tree replaces files and links alike.
    ASSERT_TRUE(Unpack(work + "/tree.zip", target));
    EXPECT_EQ(TreeText(DescribeTree(target)), TreeText(expected));

    // What was unpacked packs again to the same tree.
    ASSERT_TRUE(Pack(target, work + "/again.zip"));
    std::string again = work + "/again";
    ASSERT_TRUE(Unpack(work + "/again.zip", again));
    EXPECT_EQ(TreeText(DescribeTree(again)), TreeText(expected));
}

TEST(Zip, ArchivesAgreeWithDebiansZipTools)
{
    std::string work = MakeTempDir("zip");
    std::string source = work + "/source";
    mkdir(source.c_str(), 0755);
    MakeSampleTree(source);
    auto expected = DescribeTree(source);
    ASSERT_TRUE(Pack(source, work + "/ours.zip"));

    std::string output;
    EXPECT_EQ(RunProcess({"unzip", "-t", work + "/ours.zip"}, &output), 0) << output;
    EXPECT_NE(output.find("No errors detected"), std::string::npos) << output;

    ASSERT_EQ(RunProcess({"zipinfo", work + "/ours.zip"}, &output), 0) << output;
    auto lineOf = [&](const std::string& name) {
        size_t at = output.find(" " + name + "\n");
        if (at == std::string::npos)
            return std::string();
        size_t start = output.rfind('\n', at);
        return output.substr(start + 1, at - start);
    };
    EXPECT_EQ(lineOf("bin/run").substr(0, 10), "-rwxr-xr-x") << output;
    EXPECT_EQ(lineOf("readonly.txt").substr(0, 10), "-r--r--r--") << output;
    EXPECT_EQ(lineOf("run-link").substr(0, 10), "lrwxrwxrwx") << output;
    EXPECT_EQ(lineOf("empty/").substr(0, 10), "drwxr-xr-x") << output;
    EXPECT_FALSE(lineOf("Bücher/中文.txt").empty()) << output; // UTF-8 names

    // Debian's unzip makes the same tree of our archive ...
    std::string theirs = work + "/unzipped";
    ASSERT_EQ(RunProcess({"unzip", "-q", work + "/ours.zip", "-d", theirs}, &output), 0) << output;
    EXPECT_EQ(TreeText(DescribeTree(theirs)), TreeText(expected));

    // ... and we make the same tree of Debian zip's archive.
    ASSERT_EQ(RunProcess({"/bin/sh", "-c", "cd \"$0\" && zip -q -r -y \"$1\" .", source,
                          work + "/theirs.zip"},
                         &output),
              0)
        << output;
    std::string ours = work + "/ours";
    ASSERT_TRUE(Unpack(work + "/theirs.zip", ours));
    EXPECT_EQ(TreeText(DescribeTree(ours)), TreeText(expected));
}

TEST(Zip, EntriesOutsideTheFolderAreRefused)
{
    struct Case {
        const char* name;
        std::vector<Entry> entries;
    };
    const std::vector<Case> cases = {
        {"parent", {{"ok.txt", "fine", 0}, {"../x", "escaped", 0}}},
        {"climbing through a folder", {{"a/../../x", "escaped", 0}}},
        {"deep climb", {{"a/b/../../../x", "escaped", 0}}},
        {"link out, then through it", {{"l", "..", 0120777}, {"l/x", "escaped", 0100644}}},
        {"absolute link", {{"l", "/tmp", 0120777}}},
        {"link through a link", {{"up", "sub/..", 0120777}, {"sub/", "", 040755},
                                 {"sub/z", "..", 0120777}, {"w", "sub/z/..", 0120777},
                                 {"w/x", "escaped", 0100644}}},
    };
    for (const Case& c : cases) {
        std::string work = MakeTempDir("slip");
        std::string archive = work + "/slip.zip";
        WriteArchive(archive, c.entries);
        std::string target = work + "/inner/target";
        LogCapture log;
        EXPECT_FALSE(Unpack(archive, target)) << c.name;
        EXPECT_FALSE(FileExists(work + "/x")) << c.name;
        EXPECT_FALSE(FileExists(work + "/inner/x")) << c.name;
        EXPECT_FALSE(FileExists("/tmp/x") && ReadFile("/tmp/x") == "escaped") << c.name;
        // Nothing beside the target folder (entries before the refused one
        // stay, as extracted).
        for (const std::string& name : Listing(work + "/inner"))
            EXPECT_EQ(name.rfind("target", 0), 0u) << c.name << ": " << name;
        for (const std::string& name : Listing(work))
            EXPECT_TRUE(name.rfind("inner", 0) == 0 || name.rfind("slip.zip", 0) == 0)
                << c.name << ": " << name;
        EXPECT_TRUE(log.Contains("outside the target folder")) << c.name << "\n" << log.All();
    }

    // An absolute name is refused too, not written at the root (nor, with
    // its "/" dropped, under the folder).
    std::string work = MakeTempDir("slip");
    WriteArchive(work + "/abs.zip", {{"ok", "fine", 0}, {"/tw-absolute-entry/x", "x", 0}});
    std::string target = work + "/target";
    EXPECT_FALSE(Unpack(work + "/abs.zip", target));
    EXPECT_FALSE(FileExists("/tw-absolute-entry/x"));
    EXPECT_EQ(Listing(work),
              (std::vector<std::string>{"abs.zip", "abs.zip.py", "target", "target/ok"}));
}

TEST(Zip, DamagedArchivesGiveFalse)
{
    std::string work = MakeTempDir("damaged");
    std::string source = work + "/source";
    mkdir(source.c_str(), 0755);
    MakeSampleTree(source);
    ASSERT_TRUE(Pack(source, work + "/good.zip"));
    std::string good = ReadFile(work + "/good.zip");

    // Cut at several points: inside the data, inside the central directory.
    for (size_t length : {good.size() / 3, good.size() / 2, good.size() - 30, good.size() - 1}) {
        std::string cut = work + "/cut.zip";
        WriteFile(cut, good.substr(0, length));
        EXPECT_FALSE(Unpack(cut, work + "/cut-out")) << length;
    }

    // A flipped byte in the big file's compressed data: a CRC or inflate
    // error, never a quietly wrong file.
    std::string flipped = good;
    size_t name = good.find("nested/a/b/c/deep.txt");
    ASSERT_NE(name, std::string::npos);
    size_t header = name - 30;
    ASSERT_EQ(good.substr(header, 4), "PK\x03\x04");
    auto u16 = [&](size_t at) {
        return static_cast<size_t>(static_cast<unsigned char>(good[at])) |
               static_cast<size_t>(static_cast<unsigned char>(good[at + 1])) << 8;
    };
    size_t dataStart = header + 30 + u16(header + 26) + u16(header + 28);
    flipped[dataStart + 5] ^= 0x55;
    WriteFile(work + "/flipped.zip", flipped);
    EXPECT_FALSE(Unpack(work + "/flipped.zip", work + "/flipped-out"));

    // Stored (uncompressed) data with a wrong byte: only the CRC can tell.
    WriteArchive(work + "/stored.zip", {{"a.txt", std::string(1000, 'a'), 0}});
    std::string stored = ReadFile(work + "/stored.zip");
    size_t data = stored.find(std::string(100, 'a'));
    ASSERT_NE(data, std::string::npos);
    stored[data + 500] = 'b';
    WriteFile(work + "/stored-bad.zip", stored);
    // An existing good file is not replaced by the damaged entry.
    std::string keep = work + "/keep";
    mkdir(keep.c_str(), 0755);
    WriteFile(keep + "/a.txt", "mine");
    EXPECT_FALSE(Unpack(work + "/stored-bad.zip", keep));
    EXPECT_EQ(ReadFile(keep + "/a.txt"), "mine");

    WriteFile(work + "/nozip.zip", "this is plain text, not an archive\n");
    EXPECT_FALSE(Unpack(work + "/nozip.zip", work + "/nozip-out"));
    WriteFile(work + "/empty.zip", "");
    EXPECT_FALSE(Unpack(work + "/empty.zip", work + "/empty-out"));

    LogCapture log;
    EXPECT_FALSE(Unpack(work + "/missing.zip", work + "/missing-out"));
    EXPECT_TRUE(log.HasLine("Can not open zip file '" + work + "/missing.zip")) << log.All();
}

TEST(Zip, ExtractionReplacesFilesAndReusesFolders)
{
    std::string work = MakeTempDir("zip");
    WriteArchive(work + "/a.zip", {{"two/levels/file.txt", "new", 0}, {"top.txt", "top", 0}});
    std::string target = work + "/target";
    mkdir(target.c_str(), 0755);
    mkdir((target + "/two").c_str(), 0755);
    WriteFile(target + "/two/mine.txt", "mine");
    WriteFile(target + "/top.txt", "old content, longer than the new one");
    // A link where a file is unpacked is replaced, not written through.
    WriteFile(work + "/outside.txt", "outside");
    mkdir((target + "/two/levels").c_str(), 0755);
    symlink((work + "/outside.txt").c_str(), (target + "/two/levels/file.txt").c_str());

    ASSERT_TRUE(Unpack(work + "/a.zip", target));
    EXPECT_EQ(ReadFile(target + "/two/levels/file.txt"), "new");
    EXPECT_EQ(ReadFile(target + "/top.txt"), "top");
    EXPECT_EQ(ReadFile(target + "/two/mine.txt"), "mine");
    EXPECT_EQ(ReadFile(work + "/outside.txt"), "outside");

    // A folder where the archive has a file: false, and the folder stays.
    WriteArchive(work + "/b.zip", {{"two", "file", 0}});
    EXPECT_FALSE(Unpack(work + "/b.zip", target));
    EXPECT_EQ(ReadFile(target + "/two/mine.txt"), "mine");
}

TEST(Zip, PackingFailuresLeaveTheOldArchive)
{
    std::string work = MakeTempDir("pack");
    LogCapture log;

    std::string empty = work + "/empty";
    mkdir(empty.c_str(), 0755);
    EXPECT_FALSE(Pack(empty, work + "/e.zip"));
    EXPECT_TRUE(log.HasLine("Get first file error " + empty + "/")) << log.All();

    std::string source = work + "/source";
    mkdir(source.c_str(), 0755);
    WriteFile(source + "/a.txt", "a");
    EXPECT_FALSE(Pack(source, work + "/no/such/folder/x.zip"));
    EXPECT_TRUE(log.HasLine("Create zip error, can't open dest file: " + work +
                            "/no/such/folder/x.zip"))
        << log.All();
    EXPECT_FALSE(Pack(work + "/missing", work + "/m.zip"));
    EXPECT_TRUE(log.HasLine("Create zip error, source directory is not exist"));
    EXPECT_FALSE(CreateZipFromDir(nullptr, nullptr));

    // A write error (the file size limit stands in for a full disk): the
    // pack fails and the archive already at that path is left as it was,
    // with no stray file beside it.
    WriteFile(work + "/user.ipa", "the user's own package");
    std::string big = work + "/big";
    mkdir(big.c_str(), 0755);
    WriteFile(big + "/noise.bin", Noise(300000));
    {
        FileSizeLimit limit(100000);
        EXPECT_FALSE(Pack(big, work + "/user.ipa"));
    }
    EXPECT_EQ(ReadFile(work + "/user.ipa"), "the user's own package");
    for (const std::string& name : Listing(work))
        EXPECT_EQ(name.find("partial"), std::string::npos) << name;
    // Packed without the limit, the same tree unpacks under it with a write
    // error: false, and no cut-off file under the real name.
    ASSERT_TRUE(Pack(big, work + "/big.zip"));
    {
        FileSizeLimit limit(100000);
        EXPECT_FALSE(Unpack(work + "/big.zip", work + "/big-out"));
    }
    EXPECT_FALSE(FileExists(work + "/big-out/noise.bin"));
    EXPECT_EQ(Listing(work + "/big-out"), std::vector<std::string>{});

    // Packing into the folder being packed does not put the archive in itself.
    EXPECT_TRUE(Pack(source, source + "/self.zip"));
    std::string out = work + "/self-out";
    ASSERT_TRUE(Unpack(source + "/self.zip", out));
    EXPECT_EQ(Listing(out), std::vector<std::string>{"a.txt"});
}
