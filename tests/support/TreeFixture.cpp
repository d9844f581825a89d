/*
 * Builds folder trees for the archive and copy tests and reads them back for comparison. The
 * builders make entries through Folder and File, which ignore failures, so a missing entry shows
 * only when trees are compared. DescribeTree walks with lstat and records links as links.
 * FilesByPath walks with stat and follows links, keeping the folders on the current path so that a
 * link back into one of them is skipped.
 */
#include "TreeFixture.h"

#include "TestSupport.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace tw::test {

namespace {

void Folder(const std::string& path)
{
    mkdir(path.c_str(), 0755);
}

// The mode is set after the write, so a read-only mode such as 0444 does not stop the write
// itself.
void File(const std::string& path, const std::string& bytes, mode_t mode = 0644)
{
    WriteFile(path, bytes);
    chmod(path.c_str(), mode);
}

// The names in folder but "." and ".."; none when it cannot be read.
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

// Recurses into real folders only, because lstat reports a link to a folder as a link, which is
// described as "l <target>". The mode is the low twelve bits in four octal digits: rwxr-xr-x gives
// "0755".
void Describe(const std::string& root, const std::string& relative,
              std::map<std::string, std::string>& tree)
{
    std::string folder = relative.empty() ? root : root + "/" + relative;
    for (const std::string& name : Names(folder)) {
        std::string rel = relative.empty() ? name : relative + "/" + name;
        std::string path = root + "/" + rel;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0)
            continue;
        char mode[8];
        snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        if (S_ISLNK(info.st_mode)) {
            char target[4096];
            // readlink adds no terminating zero, so the length bounds the text; a failed read
            // gives an empty target.
            ssize_t length = readlink(path.c_str(), target, sizeof target);
            tree[rel] = "l " + std::string(target, length > 0 ? static_cast<size_t>(length) : 0);
        } else if (S_ISDIR(info.st_mode)) {
            tree[rel] = std::string("d ") + mode;
            Describe(root, rel, tree);
        } else {
            tree[rel] = std::string("f ") + mode + " " + ReadFile(path);
        }
    }
}

// onTheWay holds the device and inode of each folder from root down to this one, and a folder
// already in it is a link back into the path and is skipped. Erasing on return lets a folder be
// read again along another path: with MakeLinkedLevels(f, 3), folder 3 is read as 3, 2/a, 2/b and
// four times below 1.
void ReadByPath(const std::string& root, const std::string& relative, const std::set<std::string>& left,
                std::set<std::pair<dev_t, ino_t>>& onTheWay, std::map<std::string, std::string>& files)
{
    const std::string folder = relative.empty() ? root : root + "/" + relative;
    struct stat self;
    if (stat(folder.c_str(), &self) != 0 || !onTheWay.insert({self.st_dev, self.st_ino}).second)
        return;
    for (const std::string& name : Names(folder)) {
        const std::string rel = relative.empty() ? name : relative + "/" + name;
        struct stat info;
        // Broken links fail stat and are skipped, and a path in left is never entered.
        if (left.count(rel) || stat((root + "/" + rel).c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
            ReadByPath(root, rel, left, onTheWay, files);
        else if (S_ISREG(info.st_mode))
            files[rel] = ReadFile(root + "/" + rel);
    }
    onTheWay.erase({self.st_dev, self.st_ino});
}

} // namespace

void MakeLinkedLevels(const std::string& folder, int count)
{
    // find starts after the first character, so a leading '/' gives no empty prefix. Each parent
    // is made in turn, and the round where at is npos makes folder itself.
    for (size_t at = 0; at != std::string::npos;) {
        at = folder.find('/', at + 1);
        Folder(folder.substr(0, at));
    }
    for (int n = 1; n <= count; ++n) {
        const std::string level = folder + "/" + std::to_string(n);
        Folder(level);
        File(level + "/page.txt", "pg");
        if (n < count) {
            const std::string next = "../" + std::to_string(n + 1);
            symlink(next.c_str(), (level + "/a").c_str());
            symlink(next.c_str(), (level + "/b").c_str());
        }
    }
}

std::map<std::string, std::string> FilesByPath(const std::string& root, const std::set<std::string>& left)
{
    std::map<std::string, std::string> files;
    std::set<std::pair<dev_t, ino_t>> onTheWay;
    ReadByPath(root, "", left, onTheWay, files);
    return files;
}

void MakeSampleTree(const std::string& root)
{
    Folder(root + "/Bücher");
    File(root + "/Bücher/中文.txt", "Seite eins\n");
    File(root + "/.hidden", "hidden\n");
    Folder(root + "/empty");
    Folder(root + "/bin");
    File(root + "/bin/run", "#!/bin/sh\necho run\n", 0755);
    File(root + "/readonly.txt", "read only\n", 0444);
    Folder(root + "/nested");
    Folder(root + "/nested/a");
    Folder(root + "/nested/a/b");
    Folder(root + "/nested/a/b/c");
    File(root + "/nested/a/b/c/deep.txt", std::string(100000, 'z'));
    Folder(root + "/Versions");
    Folder(root + "/Versions/A");
    Folder(root + "/Versions/A/Resources");
    File(root + "/Versions/A/Resources/r", "resource\n");
    symlink("A", (root + "/Versions/Current").c_str());
    symlink("bin/run", (root + "/run-link").c_str());
}

std::map<std::string, std::string> DescribeTree(const std::string& root)
{
    std::map<std::string, std::string> tree;
    Describe(root, "", tree);
    return tree;
}

// Each value is cut to 60 characters so that file bytes do not flood the failure output.
std::string TreeText(const std::map<std::string, std::string>& tree)
{
    std::string text;
    for (const auto& [path, what] : tree)
        text += path + ": " + what.substr(0, 60) + "\n";
    return text;
}

} // namespace tw::test
