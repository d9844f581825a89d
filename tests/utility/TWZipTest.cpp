// tw-test: timeout=240
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "TWZip.h"
#include "TWZipReader.h"
#include "TWZipUpdate.h"
#include "TWZipWriter.h"
#include "TestSupport.h"
#include "TreeFixture.h"
#include "ZipBuilder.h"

#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <functional>
#include <map>
#include <sstream>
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
    // How the name is stored: as Python stores it (ASCII, else UTF-8 with
    // the format's UTF-8 flag), or its bytes as they are, with or without
    // that flag.
    enum Form { Usual, RawBytes, RawBytesFlaggedUTF8 } form = Usual;
    bool deflated = false; // else stored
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
    std::string script = "import zipfile\n"
                         "class Raw(zipfile.ZipInfo):\n"
                         "    def _encodeFilenameFlags(self):\n"
                         "        return self.raw, self.flag_bits | self.utf8\n"
                         "z = zipfile.ZipFile(" + PyLiteral(path) +
                         ".decode(), 'w', zipfile.ZIP_DEFLATED)\n";
    for (const Entry& e : entries) {
        if (e.form == Entry::Usual) {
            script += "i = zipfile.ZipInfo(" + PyLiteral(e.name) + ".decode())\n";
        } else {
            script += "i = Raw('raw')\ni.raw = " + PyLiteral(e.name) + "\n";
            script += std::string("i.utf8 = ") + (e.form == Entry::RawBytes ? "0" : "0x800") + "\n";
        }
        if (e.deflated)
            script += "i.compress_type = zipfile.ZIP_DEFLATED\n";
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

std::vector<std::string> Listing(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : DescribeTree(folder))
        names.push_back(entry.first);
    return names;
}

// Writes size as the uncompressed size that the local header and the
// central directory declare for the entry called name: a size lie.
void PatchDeclaredSize(const std::string& path, const std::string& name, uint32_t size)
{
    std::string bytes = ReadFile(path);
    auto u16 = [&](size_t at) {
        return static_cast<size_t>(static_cast<unsigned char>(bytes[at])) |
               static_cast<size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
    };
    auto put32 = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>(value >> (8 * i));
    };
    size_t patched = 0;
    for (size_t at = bytes.find("PK\x01\x02"); at != std::string::npos;
         at = bytes.find("PK\x01\x02", at + 4)) {
        if (bytes.compare(at + 46, u16(at + 28), name) != 0 || u16(at + 28) != name.size())
            continue;
        put32(at + 24, size);
        size_t local = u16(at + 42) | u16(at + 44) << 16;
        put32(local + 22, size);
        ++patched;
    }
    ASSERT_EQ(patched, 1u) << name;
    WriteFile(path, bytes);
}

// Gives the local header of the entry called name no name of its own (the
// directory still names it): the toolkit cannot open such an entry.
void DropLocalName(std::string& bytes, const std::string& name)
{
    size_t dropped = 0;
    for (size_t at = bytes.find("PK\x03\x04"); at != std::string::npos;
         at = bytes.find("PK\x03\x04", at + 4)) {
        const size_t length = static_cast<unsigned char>(bytes[at + 26]) |
                              static_cast<unsigned char>(bytes[at + 27]) << 8;
        if (length != name.size() || bytes.compare(at + 30, length, name) != 0)
            continue;
        bytes[at + 26] = bytes[at + 27] = '\0';
        ++dropped;
    }
    ASSERT_EQ(dropped, 1u) << name;
}

unsigned long long GetLE(const std::string& bytes, size_t at, int width)
{
    unsigned long long value = 0;
    for (int i = width; i-- > 0;)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

void PutLE(std::string& bytes, size_t at, int width, unsigned long long value)
{
    for (int i = 0; i < width; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

const std::string kEndRecord = "PK\x05\x06";   // entries at 10, directory size at 12, offset at 16
const std::string kZip64EndRecord = "PK\x06\x06"; // entries at 32, size at 40, offset at 48

// Sets a field of the archive's last record with the signature: an end
// record that lies.
void SetRecordField(std::string& bytes, const std::string& signature, size_t field, int width,
                    unsigned long long value)
{
    size_t at = bytes.rfind(signature);
    ASSERT_NE(at, std::string::npos);
    PutLE(bytes, at + field, width, value);
}

// Rewrites the end record in the ZIP64 form with the same figures: a ZIP64
// end record and its locator before it, the old record holding only the
// escape values that send a reader to them, or (escapes false) its own
// figures still, as zip writes it beside an entry of 4 GiB or more.
void ToZip64(std::string& bytes, bool escapes = true)
{
    size_t at = bytes.rfind(kEndRecord);
    ASSERT_NE(at, std::string::npos);
    std::string record = kZip64EndRecord + std::string(52, '\0');
    PutLE(record, 4, 8, 44);
    PutLE(record, 12, 2, 45);
    PutLE(record, 14, 2, 45);
    PutLE(record, 24, 8, GetLE(bytes, at + 10, 2));
    PutLE(record, 32, 8, GetLE(bytes, at + 10, 2));
    PutLE(record, 40, 8, GetLE(bytes, at + 12, 4));
    PutLE(record, 48, 8, GetLE(bytes, at + 16, 4));
    std::string locator = "PK\x06\x07" + std::string(16, '\0');
    PutLE(locator, 8, 8, at);
    PutLE(locator, 16, 4, 1);
    std::string end = bytes.substr(at, 22);
    if (escapes) {
        PutLE(end, 8, 2, 0xFFFF);
        PutLE(end, 10, 2, 0xFFFF);
        PutLE(end, 12, 4, 0xFFFFFFFF);
        PutLE(end, 16, 4, 0xFFFFFFFF);
    }
    bytes = bytes.substr(0, at) + record + locator + end;
}

// The links below folder that do not resolve to something inside it.
std::vector<std::string> LinksNotInside(const std::string& folder)
{
    std::vector<std::string> bad;
    char* real = realpath(folder.c_str(), nullptr);
    std::string root = real ? real : folder;
    free(real);
    for (const auto& entry : DescribeTree(folder)) {
        if (entry.second.rfind("l ", 0) != 0)
            continue;
        char* to = realpath((folder + "/" + entry.first).c_str(), nullptr);
        std::string resolved = to ? to : "";
        free(to);
        if (resolved.empty() || (resolved != root && resolved.rfind(root + "/", 0) != 0))
            bad.push_back(entry.first + " -> " + entry.second.substr(2));
    }
    return bad;
}

// Every name below work that is neither the archive nor inside target.
std::vector<std::string> StrayNames(const std::string& work, const std::string& targetName)
{
    std::vector<std::string> stray;
    for (const std::string& name : Listing(work))
        if (name.rfind(targetName, 0) != 0 && name.rfind("a.zip", 0) != 0)
            stray.push_back(name);
    return stray;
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

    // The same in the ZIP64 form, whose directory only the ZIP64 end record
    // gives: links and modes are read from it all the same.
    ASSERT_EQ(RunProcess({"/bin/sh", "-c", "cd \"$0\" && zip -q -r -y -fz \"$1\" .", source,
                          work + "/theirs64.zip"},
                         &output),
              0)
        << output;
    ASSERT_NE(ReadFile(work + "/theirs64.zip").find("PK\x06\x06"), std::string::npos);
    std::string ours64 = work + "/ours64";
    ASSERT_TRUE(Unpack(work + "/theirs64.zip", ours64));
    EXPECT_EQ(TreeText(DescribeTree(ours64)), TreeText(expected));

    // With a data descriptor after each entry's data, as streaming packers
    // write them: the bytes between one entry's data and the next header
    // are no overlap.  (Zip writes these only for a tree without links.)
    std::string plain = work + "/plain";
    mkdir(plain.c_str(), 0755);
    mkdir((plain + "/nested").c_str(), 0755);
    WriteFile(plain + "/a.txt", "a");
    WriteFile(plain + "/nested/b.txt", std::string(100000, 'b'));
    WriteFile(plain + "/nested/noise.bin", Noise(5000));
    ASSERT_EQ(RunProcess({"/bin/sh", "-c", "cd \"$0\" && zip -q -r -fd \"$1\" .", plain,
                          work + "/descriptors.zip"},
                         &output),
              0)
        << output;
    ASSERT_EQ(RunProcess({"zipinfo", "-v", work + "/descriptors.zip"}, &output), 0);
    ASSERT_NE(output.find("extended local header:                          yes"),
              std::string::npos);
    std::string described = work + "/described";
    ASSERT_TRUE(Unpack(work + "/descriptors.zip", described));
    EXPECT_EQ(TreeText(DescribeTree(described)), TreeText(DescribeTree(plain)));

    // Streamed in the ZIP64 form, as Python's zipfile writes into a pipe:
    // data descriptors with 64-bit sizes after the data, and local headers
    // whose ZIP64 fields hold zeros.  Unzip reads the sizes from the
    // directory, and so must we.
    WriteFile(work + "/stream64.py",
              "import sys, zipfile\n"
              "with zipfile.ZipFile(sys.stdout.buffer, 'w', zipfile.ZIP_DEFLATED) as z:\n"
              "    for name in sys.argv[1:]:\n"
              "        with z.open(name, 'w', force_zip64=True) as entry:\n"
              "            entry.write(open(name, 'rb').read())\n");
    ASSERT_EQ(RunProcess({"/bin/sh", "-c",
                          "cd \"$0\" && python3 \"$1\" a.txt nested/b.txt nested/noise.bin | "
                          "cat >\"$2\"",
                          plain, work + "/stream64.py", work + "/stream64.zip"},
                         &output),
              0)
        << output;
    ASSERT_EQ(RunProcess({"unzip", "-t", work + "/stream64.zip"}, &output), 0) << output;
    ASSERT_EQ(RunProcess({"zipinfo", "-v", work + "/stream64.zip"}, &output), 0);
    ASSERT_NE(output.find("extended local header:                          yes"),
              std::string::npos);
    ASSERT_NE(output.find("minimum software version required to extract:   4.5"),
              std::string::npos);
    std::string streamed = work + "/streamed";
    ASSERT_TRUE(Unpack(work + "/stream64.zip", streamed));
    for (const char* name : {"a.txt", "nested/b.txt", "nested/noise.bin"})
        EXPECT_EQ(ReadFile(streamed + "/" + name), ReadFile(plain + "/" + name)) << name;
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

TEST(Zip, HostileArchivesLeaveNothingOutsideAndDropNothing)
{
    // Forty folders deep, "u" leads back up to the target folder itself: a
    // name that looks, as text, as if it stayed below the folder can climb
    // out through it.
    std::string deep;
    for (int i = 0; i < 40; ++i)
        deep += "d" + std::to_string(i) + "/";
    std::string up;
    for (int i = 0; i < 40; ++i)
        up += "../";
    const Entry u = {deep + "u", up, 0120777};
    const std::string bomb(5 << 20, '\0'); // deflates to a few kilobytes
    // So many entries that the archive's directory is in the ZIP64 form,
    // which our reader of the directory does not read: the toolkit's
    // entries alone must show the name that could not be read.
    auto zip64Sized = [](const Entry& last) {
        std::vector<Entry> entries;
        for (int i = 0; i < 0xFFFF; ++i)
            entries.push_back({"f/" + std::to_string(i), "", 0});
        entries.push_back(last);
        return entries;
    };

    struct Case {
        const char* name;
        std::vector<Entry> entries;
        bool ok;
        std::map<std::string, std::string> files; // what must be there afterwards
        std::string logged;
        unsigned long long freeSpace = ULLONG_MAX;
        std::string liar = ""; // an entry whose declared size is patched down
        std::function<void(std::string&)> patch = nullptr; // changes the archive's bytes
        bool untouched = false;                  // nothing at all may be written
        std::vector<ZipPart> raw = {};           // written byte by byte in place of entries
        // Packs the archive at the path given, in place of entries: Debian's
        // zip with options of its own.
        std::function<void(const std::string&)> packed = nullptr;
    };
    // The free space of the folder, as the probe gives it to these rows.
    const unsigned long long probe = 16 << 20;
    auto built = [&](const char* name, std::vector<ZipPart> parts, bool ok, std::string logged) {
        Case c{name, {}, ok, {}, std::move(logged), probe};
        c.raw = std::move(parts);
        c.untouched = !ok;
        return c;
    };
    const std::string zeros(20 << 20, '\0'); // deflates to about 20 KB
    const std::string mebibyte(1 << 20, '\0');
    const unsigned long long top = 1ULL << 63;
    auto declaring = [](std::string name, const std::string& data, unsigned long long size) {
        ZipPart part{std::move(name), data, true};
        part.zip64 = true;
        part.declareSize = true;
        part.declared = size;
        return part;
    };
    // Ten directory records over one deflate stream, each declaring size.
    auto overlapping = [&](unsigned long long size) {
        std::vector<ZipPart> parts;
        for (int i = 0; i < 10; ++i) {
            ZipPart part = declaring("copy" + std::to_string(i), mebibyte, size);
            if (i > 0)
                part.dataOf = 0;
            parts.push_back(part);
        }
        return parts;
    };
    ZipPart shifted{"shifted.txt", "data", false};
    shifted.offsetShift = 1;
    ZipPart padded{"padded.txt", "after the padding", false};
    padded.localPadding = 300;
    ZipPart honest64 = declaring("honest.bin", mebibyte, mebibyte.size());
    const Entry links[] = {{"A/r.txt", "r", 0100644},
                           {"Current", "A", 0120777},
                           {"Current/s.txt", "s", 0100644},
                           {"deep", deep + "u/A/r.txt", 0120777},
                           u};
    std::vector<Case> cases = {
        {"link out through a chain, target made later",
         {{"Payload/X.app/embedded.mobileprovision", "../../" + deep + "u/../../x", 0120777},
          {"Payload/X.app/Info.plist", "plist", 0100644}, u},
         false, {}, "leads outside the target folder", ULLONG_MAX, ""},
        {"link out through a chain, then a folder and a file through it",
         {u, {"w", deep + "u/..", 0120777}, {"w/made/x", "escaped", 0100644}},
         false, {}, "outside the target folder", ULLONG_MAX, ""},
        {"dangling link", {{"ok.txt", "fine", 0100644}, {"gone", "missing", 0120777}},
         false, {{"ok.txt", "fine"}}, "leads to nothing", ULLONG_MAX, ""},
        {"link loop", {{"a", "b", 0120777}, {"b", "a", 0120777}}, false, {}, "leads to nothing", ULLONG_MAX, ""},
        // The extraction stops at the entry; the link before it is judged
        // all the same.
        {"dangling link, then an entry that cannot be opened",
         {{"gone", "missing", 0120777}, {"b.txt", "lost", 0100644}}, false, {},
         "leads to nothing in the target folder, removed", ULLONG_MAX, "",
         [](std::string& b) { DropLocalName(b, "b.txt"); }},
        {"links that stay inside",
         {{"A/r.txt", "r", 0100644}, {"Current", "A", 0120777}, {"Current/s.txt", "s", 0100644},
          {"deep", deep + "u/A/r.txt", 0120777}, u},
         true, {{"A/r.txt", "r"}, {"A/s.txt", "s"}, {"deep", "r"}}, "", ULLONG_MAX, ""},
        {"names without the UTF-8 flag are CP437",
         {{"B\x81" "cher/\x9b.txt", "cents", 0, Entry::RawBytes}, {"plain.txt", "p", 0}},
         true, {{"Bücher/¢.txt", "cents"}, {"plain.txt", "p"}}, "", ULLONG_MAX, ""},
        {"a name flagged UTF-8 that is not UTF-8",
         {{"ok.txt", "fine", 0}, {"bad\xff\xfe.txt", "lost?", 0, Entry::RawBytesFlaggedUTF8}},
         false, {}, "not valid UTF-8", ULLONG_MAX, ""},
        {"a name flagged UTF-8 that is not UTF-8, in an archive of ZIP64 size",
         zip64Sized({"bad\xff\xfe.txt", "lost?", 0, Entry::RawBytesFlaggedUTF8}), false, {},
         "not valid UTF-8", ULLONG_MAX, ""},
        {"an entry that inflates past its declared size",
         {{"ok.txt", "fine", 0}, {"liar.bin", bomb, 0, Entry::Usual, true}}, false, {{"ok.txt", "fine"}},
         "more data than it declares", ULLONG_MAX, "liar.bin"},
        {"more declared than the folder has free",
         {{"ok.txt", "fine", 0}, {"bomb.bin", bomb, 0, Entry::Usual, true}}, false, {}, "free", 1 << 20, ""},
        {"as much declared as the folder has free",
         {{"ok.txt", "fine", 0}, {"bomb.bin", bomb, 0, Entry::Usual, true}}, true, {{"ok.txt", "fine"}}, "",
         (5 << 20) + 4, ""},
        {"an end record that gives a directory larger than the file",
         {{"ok.txt", "fine", 0}, {"l", "ok.txt", 0120777}}, false, {},
         "is damaged: its end record gives a directory of 4294967294 bytes", ULLONG_MAX, "",
         [](std::string& b) { SetRecordField(b, kEndRecord, 12, 4, 0xFFFFFFFE); }, true},
        {"a ZIP64 end record that gives a directory larger than the file",
         {{"ok.txt", "fine", 0}, {"l", "ok.txt", 0120777}}, false, {},
         "is damaged: its ZIP64 end record gives a directory of 4611686018427387904 bytes",
         ULLONG_MAX, "",
         [](std::string& b) { ToZip64(b); SetRecordField(b, kZip64EndRecord, 40, 8, 1ULL << 62); },
         true},
        // The toolkit's reader went to that offset before the directory
        // was judged, and its file stream stopped the program there.
        {"a ZIP64 end record that puts the directory at the last offset there is",
         {{"ok.txt", "fine", 0}, {"l", "ok.txt", 0120777}}, false, {},
         "is damaged: its ZIP64 end record gives a directory of 99 bytes at offset 18446744073709551615",
         ULLONG_MAX, "",
         [](std::string& b) { ToZip64(b); SetRecordField(b, kZip64EndRecord, 48, 8, ULLONG_MAX); },
         true},
        // 32 bytes before the locator a record's signature stands, and the
        // locator points there: a record read there would take its figures
        // from the locator and the end record.
        {"a ZIP64 end record that its locator puts over the locator itself",
         {{"ok.txt", "fine", 0}, {"l", "ok.txt", 0120777}}, false, {},
         "is damaged: its ZIP64 end record is not found at offset", ULLONG_MAX, "",
         [](std::string& b) {
             ToZip64(b);
             const size_t locator = b.rfind("PK\x06\x07");
             ASSERT_NE(locator, std::string::npos);
             b.replace(locator - 32, 4, kZip64EndRecord);
             PutLE(b, locator + 8, 8, locator - 32);
         },
         true},
        {"links in an archive whose end record has the ZIP64 form",
         {std::begin(links), std::end(links)}, true,
         {{"A/r.txt", "r"}, {"A/s.txt", "s"}, {"deep", "r"}}, "", ULLONG_MAX, "",
         [](std::string& b) { ToZip64(b); }},
        {"links in an archive with ZIP64 end records whose end record keeps its figures",
         {std::begin(links), std::end(links)}, true,
         {{"A/r.txt", "r"}, {"A/s.txt", "s"}, {"deep", "r"}}, "", ULLONG_MAX, "",
         [](std::string& b) { ToZip64(b, false); }},
        {"an archive behind other data, as a self-extracting one",
         {{"ok.txt", "fine", 0}, {"l", "ok.txt", 0120777}}, true, {{"ok.txt", "fine"}, {"l", "fine"}},
         "", ULLONG_MAX, "", [](std::string& b) { b = std::string(100, '#') + b; }},
        {"a file named x/..", {{"ok.txt", "fine", 0}, {"x/..", "lost?", 0}}, false, {},
         "Zip entry 'x/..' names a parent folder"},
        {"a folder named x/../", {{"x/../", "", 040755}}, false, {},
         "Zip entry 'x/../' names a parent folder"},
        {"a file named .. in an archive without the UTF-8 flag", {{"..", "lost?", 0}}, false, {},
         "Zip entry '..' names a parent folder"},
        {"a file named .", {{".", "lost?", 0}}, false, {},
         "Zip entry '.' names the current folder"},
        {"a file named x/.", {{"x/.", "lost?", 0}}, false, {},
         "Zip entry 'x/.' names the current folder"},
        {"a link with an empty target", {{"e", "", 0120777}}, false, {},
         "Zip entry 'e' is a link with an empty target"},
        {"an absolute link into the target folder",
         {{"ok.txt", "fine", 0}, {"abs", "{target}/ok.txt", 0120777}}, false, {{"ok.txt", "fine"}},
         "Zip entry 'abs' has an absolute link target '"},
    };
    cases.push_back(built("an honest archive with ZIP64 sizes and a padded local header",
                          {ZipPart{"ok.txt", "fine"}, honest64, padded}, true, ""));
    cases.push_back(built("a ZIP64 entry that declares 2^63 bytes",
                          {ZipPart{"ok.txt", "fine"}, declaring("big.bin", zeros, top)}, false,
                          "Zip entry 'big.bin' declares 9223372036854775808 bytes"));
    cases.push_back(built("a ZIP64 entry that declares 2^64-1 bytes",
                          {declaring("big.bin", zeros, ULLONG_MAX)}, false,
                          "Zip entry 'big.bin' declares 18446744073709551615 bytes"));
    cases.push_back(built("ZIP64 entries whose sizes add up past 2^64",
                          {declaring("a.bin", zeros, top + 1), declaring("b.bin", zeros, top + 1)},
                          false, "Zip entry 'a.bin' declares 9223372036854775809 bytes"));
    {
        ZipPart stored{"stored.bin", "only these bytes", false};
        stored.zip64 = stored.declareSize = true;
        stored.declared = 1ULL << 40;
        cases.push_back(built("a stored entry that declares more than it stores", {stored}, false,
                              "Zip entry 'stored.bin' declares 1099511627776 bytes"));
    }
    // The data ends, its checksum the directory's, before the size the
    // directory gives: the file would be shorter than the archive says.
    // The extraction stops there; the entry before it stays.
    for (const bool zip64 : {false, true}) {
        ZipPart shorter{"short.txt", "all that is there", true};
        shorter.zip64 = zip64;
        shorter.declareSize = true;
        shorter.declared = shorter.data.size() + 1;
        Case c{zip64 ? "a deflated ZIP64 entry that ends before its size"
                     : "a deflated entry that ends before its size",
               {}, false, {{"ok.txt", "fine"}}, "Zip entry 'short.txt' is damaged"};
        c.raw = {ZipPart{"ok.txt", "fine"}, shorter};
        cases.push_back(c);
    }
    cases.push_back(built("ten records over one deflate stream, each with its honest size",
                          overlapping(mebibyte.size()), false,
                          "entries 'copy0' and 'copy1' overlap"));
    cases.push_back(built("ten records over one deflate stream, each declaring 2^63 bytes",
                          overlapping(top), false, "entries 'copy0' and 'copy1' overlap"));
    cases.push_back(built("a record that points beside its local header",
                          {ZipPart{"ok.txt", "fine"}, shifted}, false,
                          "Zip file '{archive}' is damaged: entry 'shifted.txt' has no local header"));
    {
        ZipPart past = declaring("past.bin", "data", 4);
        past.declareCompressed = true;
        past.compressed = top;
        cases.push_back(built("a ZIP64 entry whose compressed size runs past the directory",
                              {ZipPart{"ok.txt", "fine"}, past}, false,
                              "entry 'past.bin' declares 9223372036854775808 compressed bytes"));
    }
    const struct {
        const char* name;
        Entry second;
    } twice[] = {
        {"a name stored twice", {"a.txt", "second", 0}},
        {"a name stored twice, once with './'", {"./a.txt", "second", 0}},
        {"a name stored twice, once through a folder and '..'", {"x/../a.txt", "second", 0}},
        {"a file and a folder of one name", {"a.txt/", "", 040755}},
    };
    for (const auto& row : twice) {
        Case c{row.name, {{"b.txt", "other", 0}, {"a.txt", "first", 0}, row.second}, false, {},
               "Zip entry 'a.txt' is stored twice", probe};
        c.untouched = true;
        cases.push_back(c);
    }
    // Methods other than stored and deflated are refused by their method,
    // before their sizes are held against deflate's ratio: 300,000 bytes
    // of bzip2 take 46 bytes.
    {
        Case c{"a bzip2 entry, as zip -Z bzip2 packs it", {}, false, {},
               "Zip entry 'd/big.txt' uses compression method 12 (bzip2), which is not supported",
               probe};
        c.packed = [](const std::string& archive) {
            const std::string tree = archive + ".tree";
            mkdir(tree.c_str(), 0755);
            mkdir((tree + "/d").c_str(), 0755);
            WriteFile(tree + "/small.txt", "hi");
            WriteFile(tree + "/d/big.txt", std::string(300000, 'x'));
            std::string output;
            ASSERT_EQ(RunProcess({"/bin/sh", "-c", "cd \"$0\" && zip -q -r -Z bzip2 \"$1\" .", tree,
                                  archive},
                                 &output),
                      0)
                << output;
        };
        c.untouched = true;
        cases.push_back(c);
        ZipPart deflate64{"big.bin", zeros.substr(0, 300000), true};
        deflate64.method = 9;
        cases.push_back(built("a Deflate64 entry", {ZipPart{"ok.txt", "fine"}, deflate64}, false,
                              "Zip entry 'big.bin' uses compression method 9 (Deflate64), which "
                              "is not supported"));
    }
    // One file reached by two names, through a link of the archive's own:
    // judged by where each entry lands, not by its name.
    const struct {
        const char* name;
        std::vector<Entry> entries;
        const char* logged;
    } throughLinks[] = {
        {"one file through a link to its folder",
         {{"d/", "", 040755}, {"l", "d", 0120777}, {"l/f", "first", 0100644},
          {"d/f", "second", 0100644}},
         "Zip entry 'd/f' is stored twice (as entries 3 'l/f' and 4 'd/f'"},
        {"one file through a chain of links and '..'",
         {{"d/e/", "", 040755}, {"a", "d/e", 0120777}, {"b", "a/..", 0120777},
          {"d/f", "first", 0100644}, {"b/f", "second", 0100644}},
         "Zip entry 'd/f' is stored twice (as entries 4 'd/f' and 5 'b/f'"},
    };
    for (const auto& row : throughLinks) {
        Case c{row.name, row.entries, false, {}, row.logged, probe};
        c.untouched = true;
        cases.push_back(c);
    }
    const rlim_t declared = 1000; // what the lying entry declares
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string work = MakeTempDir("hostile");
        std::string target = work + "/inner/target";
        std::vector<Entry> entries = c.entries;
        for (Entry& entry : entries)
            if (entry.data.rfind("{target}", 0) == 0)
                entry.data.replace(0, 8, target);
        if (c.packed)
            c.packed(work + "/a.zip");
        else if (c.raw.empty())
            WriteArchive(work + "/a.zip", entries);
        else
            ASSERT_TRUE(WriteFile(work + "/a.zip", BuildZip(c.raw)));
        if (!c.liar.empty())
            PatchDeclaredSize(work + "/a.zip", c.liar, declared);
        if (c.patch) {
            std::string bytes = ReadFile(work + "/a.zip");
            c.patch(bytes);
            WriteFile(work + "/a.zip", bytes);
        }
        unsigned long long asked = 0;
        TWSetFreeSpaceProbe([&](const std::string&) { return asked = c.freeSpace; });
        LogCapture log;
        {
            // Whatever the archive declares, the extraction allocates by
            // what the file holds; and no file gets more than the declared
            // size of the entry that lies about it.
            AddressSpaceLimit memory(512 << 20);
            FileSizeLimit disk(!c.liar.empty() ? declared
                               : !c.raw.empty() ? c.freeSpace : RLIM_INFINITY);
            EXPECT_EQ(Unpack(work + "/a.zip", target), c.ok) << log.All();
            EXPECT_FALSE(disk.Exceeded()) << "more than the declared size or the free space "
                                             "was written";
        }
        TWSetFreeSpaceProbe(nullptr);
        if (c.freeSpace < ULLONG_MAX && !Listing(target).empty())
            EXPECT_EQ(asked, c.freeSpace) << "written without asking for the free space";
        std::string logged = c.logged;
        if (logged.find("{archive}") != std::string::npos)
            logged.replace(logged.find("{archive}"), 9, work + "/a.zip");
        if (!logged.empty())
            EXPECT_TRUE(log.Contains(logged)) << log.All();

        EXPECT_EQ(StrayNames(work, "inner"), std::vector<std::string>{});
        EXPECT_EQ(StrayNames(work + "/inner", "target"), std::vector<std::string>{});
        EXPECT_EQ(LinksNotInside(target), std::vector<std::string>{});
        for (const auto& file : c.files)
            EXPECT_EQ(ReadFile(target + "/" + file.first), file.second) << file.first;
        for (const std::string& name : Listing(target))
            EXPECT_EQ(name.find(".tw-unzip"), std::string::npos) << name;
        if ((c.freeSpace < ULLONG_MAX && !c.ok) || c.untouched)
            EXPECT_EQ(Listing(target), std::vector<std::string>{}) << "nothing written";
    }
}

// The local header that the writer writes before a file's data must have
// room for 64-bit sizes wherever the data, deflated, may reach 4 GiB: by
// zlib's own bound for the stream the writer deflates with, which data
// that does not compress comes near.
TEST(Zip, AFileThatDeflateMayGrowTo4GiBHasRoomForZip64Sizes)
{
    z_stream stream{};
    ASSERT_EQ(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                           Z_DEFAULT_STRATEGY),
              Z_OK);
    auto bound = [&](unsigned long long size) { return deflateBound(&stream, size); };

    // A mebibyte that does not compress, packed as every archive is: it
    // grows, and no more than the bound.
    const std::string work = MakeTempDir("growth");
    ASSERT_EQ(::mkdir((work + "/tree").c_str(), 0755), 0);
    const std::string noise = Noise(1 << 20);
    ASSERT_TRUE(WriteFile(work + "/tree/noise.bin", noise));
    ASSERT_TRUE(Pack(work + "/tree", work + "/a.zip"));
    const std::string archive = ReadFile(work + "/a.zip");
    const size_t record = archive.find("PK\x01\x02");
    ASSERT_NE(record, std::string::npos);
    const unsigned long long compressed = GetLE(archive, record + 20, 4);
    EXPECT_EQ(GetLE(archive, record + 24, 4), noise.size());
    EXPECT_GT(compressed, noise.size());
    EXPECT_LE(compressed, bound(noise.size()));

    const unsigned long long GiB = 1ULL << 30, MiB = 1ULL << 20;
    const struct
    {
        unsigned long long size;
        // Far enough below 4 GiB to keep the form every reader knows; else
        // deflate may take it to 4 GiB.
        bool plain;
    } rows[] = {
        {0, true},
        {MiB, true},
        {3 * GiB, true},
        {4 * GiB - 16 * MiB, true},
        {4 * GiB - 8 * MiB, true},
        {4 * GiB - MiB, false},
        {4 * GiB - 4096, false},
        {0xFFFFFFFFull - 1, false},
        {0xFFFFFFFFull, false},
        {4 * GiB, false},
        {1ULL << 40, false},
        {(1ULL << 63) - 1, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.size);
        const bool mayReach = row.size >= 0xFFFFFFFFull || bound(row.size) >= 0xFFFFFFFFull;
        EXPECT_EQ(mayReach, !row.plain) << "the row's own premise";
        EXPECT_EQ(TWZipNeedsZip64(row.size), !row.plain);
    }
    deflateEnd(&stream);
}

TEST(Zip, AnEntryOf4GiBIsPackedInTheZip64FormAndReadBack)
{
    // An app with a page of 4 GiB: the packing must keep 64-bit sizes where
    // the entry needs them, and Debian's unzip and our reader both read the
    // archive.  The file is sparse; unpacking it would write 4 GiB, so our
    // reader is stopped by the free space it is told of, once it has judged
    // the whole directory and every entry's place.
    std::string work = MakeTempDir("zip64");
    std::string app = work + "/source/Payload/X.app";
    ASSERT_EQ(RunProcess({"mkdir", "-p", app}), 0);
    ASSERT_TRUE(MakeSparseFile(app + "/big.bin", 4LL << 30));
    WriteFile(app + "/Info.plist", "plist");
    ASSERT_TRUE(Pack(work + "/source", work + "/big.ipa"));

    std::string output;
    ASSERT_EQ(RunProcess({"unzip", "-l", work + "/big.ipa"}, &output), 0) << output;
    EXPECT_NE(output.find("4294967296  "), std::string::npos) << output;
    ASSERT_EQ(RunProcess({"unzip", "-t", work + "/big.ipa", "Payload/X.app/Info.plist"}, &output),
              0)
        << output;
    EXPECT_NE(output.find("No errors detected"), std::string::npos) << output;
    // The small entries keep the plain form.
    ASSERT_EQ(RunProcess({"zipinfo", "-v", work + "/big.ipa", "Payload/X.app/Info.plist"}, &output),
              0);
    EXPECT_NE(output.find("minimum software version required to extract:   2.0"),
              std::string::npos)
        << output;

    TWSetFreeSpaceProbe([](const std::string&) { return 1ULL << 20; });
    LogCapture log;
    EXPECT_FALSE(Unpack(work + "/big.ipa", work + "/out"));
    TWSetFreeSpaceProbe(nullptr);
    EXPECT_TRUE(log.Contains("holds 4294967301 bytes, more than the 1048576 bytes free"))
        << log.All();
    EXPECT_EQ(Listing(work + "/out"), std::vector<std::string>{});

    // Repacked after a small change, as the export's second package is: the
    // large entry's compressed data is copied, and keeps its 64-bit sizes.
    TWZipSnapshot snapshot;
    snapshot.Take(U(work + "/source"));
    WriteFile(app + "/Info.plist", "changed");
    size_t reused = 0;
    ASSERT_TRUE(UpdateZipFromDir(U(work + "/source"), U(work + "/big.ipa"), snapshot,
                                 U(work + "/again.ipa"), &reused));
    EXPECT_EQ(reused, 1u);
    ASSERT_EQ(RunProcess({"unzip", "-l", work + "/again.ipa"}, &output), 0) << output;
    EXPECT_NE(output.find("4294967296  "), std::string::npos) << output;
    ASSERT_EQ(RunProcess({"unzip", "-p", work + "/again.ipa", "Payload/X.app/Info.plist"}, &output),
              0);
    EXPECT_EQ(output, "changed");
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
    EXPECT_TRUE(log.HasLine("Can not open zip file '" + work + "/missing.zip'")) << log.All();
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
                            "/no/such/folder/x.zip: No such file or directory"))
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
