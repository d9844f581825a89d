// libFuzzer target for reading ZIP archives: the central directory, the
// entries' data and the extraction into a scratch folder, with a budget of
// free bytes the extraction is told of.  Whatever the archive says, nothing
// lands beside the target folder, no link left in it leads out of it, and
// it never holds more bytes than the budget.  The sanitizers and libFuzzer's
// memory and time limits catch everything else.
#include "FuzzSupport.h"
#include "TWZip.h"
#include "TWZipReader.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the extraction may write, as the free space of its file system.
const unsigned long long kBudget = 8ull * 1024 * 1024;

// <tmp>/tw-zipfuzz.XXXXXX, holding archive.zip and the target a/b/c/out:
// an entry that climbs out of the target by up to four levels lands in a
// folder that must hold nothing else.
std::string scratch;

void Fail(const char* what, const std::string& path)
{
    std::fprintf(stderr, "ZipFuzz: %s: %s\n", what, path.c_str());
    std::abort();
}

// Removes everything below path (links as links), path itself too.
void Remove(const std::string& path)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return;
    if (S_ISDIR(info.st_mode)) {
        chmod(path.c_str(), 0700); // an entry may have left its folder unreadable
        if (DIR* dir = opendir(path.c_str())) {
            while (const dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..")
                    Remove(path + "/" + name);
            }
            closedir(dir);
        }
        if (rmdir(path.c_str()) != 0)
            Fail("cannot remove", path);
    } else if (unlink(path.c_str()) != 0) {
        Fail("cannot remove", path);
    }
}

bool Inside(const std::string& path, const std::string& folder)
{
    return path == folder || path.compare(0, folder.size() + 1, folder + "/") == 0;
}

// The bytes of the regular files below path; every link must lead to
// something inside root.
unsigned long long Check(const std::string& path, const std::string& root)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        Fail("vanished", path);
    if (S_ISLNK(info.st_mode)) {
        char* real = realpath(path.c_str(), nullptr);
        if (!real)
            Fail("a link that leads to nothing", path);
        const std::string target = real;
        std::free(real);
        if (!Inside(target, root))
            Fail("a link that leads outside", path);
        return 0;
    }
    if (!S_ISDIR(info.st_mode))
        return S_ISREG(info.st_mode) ? static_cast<unsigned long long>(info.st_size) : 0;
    chmod(path.c_str(), 0700);
    unsigned long long bytes = 0;
    if (DIR* dir = opendir(path.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                bytes += Check(path + "/" + name, root);
        }
        closedir(dir);
    }
    return bytes;
}

// Whether folder holds nothing but name (when it exists at all).
bool HoldsOnly(const std::string& folder, const std::string& name, const std::string& also = "")
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return false;
    bool only = true;
    while (const dirent* entry = readdir(dir)) {
        const std::string found = entry->d_name;
        if (found != "." && found != ".." && found != name && found != also)
            only = false;
    }
    closedir(dir);
    return only;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tw::fuzz::SetUp();
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tw-zipfuzz.XXXXXX";
    if (!mkdtemp(pattern.data()))
        Fail("no scratch folder", pattern);
    char* real = realpath(pattern.c_str(), nullptr);
    scratch = real;
    std::free(real);
    for (const char* folder : {"/a", "/a/b", "/a/b/c"})
        if (mkdir((scratch + folder).c_str(), 0700) != 0)
            Fail("cannot make", scratch + folder);
    TWSetFreeSpaceProbe([](const std::string&) { return kBudget; });
    std::atexit([] { Remove(scratch); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string archive = scratch + "/archive.zip";
    const std::string out = scratch + "/a/b/c/out";
    {
        const int fd = open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size) || close(fd) != 0)
            Fail("cannot write", archive);
    }
    ExtractZipFiles(wxString::FromUTF8(archive), wxString::FromUTF8(out));

    struct stat info;
    if (lstat(out.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode))
            Fail("the target is no folder", out);
        if (Check(out, out) > kBudget)
            Fail("more bytes than the budget", out);
    }
    if (!HoldsOnly(scratch, "archive.zip", "a") || !HoldsOnly(scratch + "/a", "b") ||
        !HoldsOnly(scratch + "/a/b", "c") || !HoldsOnly(scratch + "/a/b/c", "out"))
        Fail("an entry beside the target", scratch);
    Remove(out);
    return 0;
}
