/*
 * Helpers shared by the tools for files, folders, digests, hex text, property-list values, OpenSSL
 * errors and '/'-separated paths. Failures return false or a fallback value instead of throwing.
 * ListFolder sorts names byte-wise, and ListTree and RemoveTree recurse through it, so walks have
 * a fixed order. Digests are raw bytes that become text through HexUpper or HexLower.
 */
#include "ToolSupport.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/sha.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>

namespace tw::tools {

// Reads in 64 KiB chunks until fread returns 0 and fails only on an open or read error; bytes is
// cleared only after a successful open.
bool ReadFile(const std::string& path, std::string& bytes)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return false;
    bytes.clear();
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, n);
    bool ok = !ferror(file);
    fclose(file);
    return ok;
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes, int mode)
{
    std::string temp = path + ".tmp-XXXXXX";
    // mkstemp fills in the X's in place and creates a unique file beside path, so the rename stays
    // on one file system.
    int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        // An interrupted write is retried, while zero or any other error stops the loop short and
        // fails the whole call.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    // fchmod applies the wanted mode, and fsync makes the contents reach the disk before the name
    // points at them.
    bool ok = done == bytes.size() && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    // The descriptor is closed even on failure, and a failed close also fails the call.
    ok = close(fd) == 0 && ok;
    if (ok && rename(temp.c_str(), path.c_str()) == 0)
        return true;
    // On any failure the temporary file is removed and path is left untouched.
    unlink(temp.c_str());
    return false;
}

bool IsDirectory(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ListFolder(const std::string& folder, std::vector<std::string>& names)
{
    names.clear();
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return false;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return true;
}

bool RemoveTree(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    if (S_ISDIR(st.st_mode)) {
        std::vector<std::string> names;
        if (ListFolder(path, names))
            for (const std::string& name : names)
                RemoveTree(JoinPath(path, name));
        // Failures among children are ignored, but rmdir then fails on a non-empty folder, so the
        // result still says whether path is gone.
        return rmdir(path.c_str()) == 0;
    }
    return unlink(path.c_str()) == 0;
}

bool MakeDirectories(const std::string& path, int mode)
{
    if (path.empty() || IsDirectory(path))
        return true;
    std::string parent = DirName(path);
    // Recursion stops at "." (DirName of a plain name) or at "/", whose parent is itself.
    if (parent != path && !MakeDirectories(parent, mode))
        return false;
    // EEXIST from a concurrent creator is accepted when the path is now a folder.
    return mkdir(path.c_str(), mode) == 0 || (errno == EEXIST && IsDirectory(path));
}

std::vector<TreeEntry> ListTree(const std::string& root)
{
    std::vector<TreeEntry> entries;
    std::function<void(const std::string&)> walk = [&](const std::string& relative) {
        std::string folder = relative.empty() ? root : JoinPath(root, relative);
        std::vector<std::string> names;
        if (!ListFolder(folder, names))
            return;
        for (const std::string& name : names) {
            std::string child = relative.empty() ? name : relative + "/" + name;
            struct stat st;
            if (lstat(JoinPath(root, child).c_str(), &st) != 0)
                continue;
            // lstat means a link is listed and never followed; folders that cannot be opened are
            // skipped silently.
            if (S_ISLNK(st.st_mode))
                entries.push_back({child, true});
            else if (S_ISDIR(st.st_mode))
                walk(child);
            else
                entries.push_back({child, false});
        }
    };
    walk("");
    // The walk order differs from byte order: names "a" and "a-c" yield "a/x" before "a-c", yet
    // '-' sorts before '/', hence this sort.
    std::sort(entries.begin(), entries.end(),
              [](const TreeEntry& a, const TreeEntry& b) { return a.path < b.path; });
    return entries;
}

std::string Sha1(const std::string& bytes)
{
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

std::string Sha256(const std::string& bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

bool HashFile(const std::string& path, std::string& sha1, std::string& sha256)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return false;
    EVP_MD_CTX* one = EVP_MD_CTX_new();
    EVP_MD_CTX* two = EVP_MD_CTX_new();
    bool ok = one && two && EVP_DigestInit_ex(one, EVP_sha1(), nullptr) &&
              EVP_DigestInit_ex(two, EVP_sha256(), nullptr);
    std::vector<char> buffer(1 << 16);
    size_t n;
    // One pass feeds both digests from the same 64 KiB chunk.
    while (ok && (n = fread(buffer.data(), 1, buffer.size(), file)) > 0)
        ok = EVP_DigestUpdate(one, buffer.data(), n) && EVP_DigestUpdate(two, buffer.data(), n);
    ok = ok && !ferror(file);
    fclose(file);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // sha1 can already be assigned when the SHA-256 step fails and the call returns false.
    if (ok && EVP_DigestFinal_ex(one, digest, &length))
        sha1.assign(reinterpret_cast<char*>(digest), length);
    else
        ok = false;
    if (ok && EVP_DigestFinal_ex(two, digest, &length))
        sha256.assign(reinterpret_cast<char*>(digest), length);
    else
        ok = false;
    EVP_MD_CTX_free(one);
    EVP_MD_CTX_free(two);
    return ok;
}

static std::string Hex(const std::string& raw, const char* digits)
{
    std::string text;
    text.reserve(raw.size() * 2);
    for (unsigned char c : raw) {
        // High nibble first, so the byte 0x3A becomes "3A".
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

std::string HexUpper(const std::string& raw)
{
    return Hex(raw, "0123456789ABCDEF");
}

std::string HexLower(const std::string& raw)
{
    return Hex(raw, "0123456789abcdef");
}

PlistData ToData(const std::string& bytes)
{
    return PlistData(bytes.begin(), bytes.end());
}

std::string FromData(const PlistData& data)
{
    return std::string(data.begin(), data.end());
}

std::string StringValue(const PlistDictionary& dict, const std::string& key,
                        const std::string& fallback)
{
    auto it = dict.find(key);
    if (it == dict.end())
        return fallback;
    // The pointer form of any_cast returns null for a non-string value, so a wrong type gives
    // fallback instead of throwing.
    if (const std::string* text = boost::any_cast<std::string>(&it->second))
        return *text;
    return fallback;
}

void EnableLegacyAlgorithms()
{
    // Loading a provider by hand stops OpenSSL from loading the default one
    // by itself: load both.
    OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER_load(nullptr, "default");
    // Clears the errors of a provider that failed to load, so they do not show up in a later
    // OpenSSLErrors.
    ERR_clear_error();
}

std::string OpenSSLErrors()
{
    std::string text;
    // Errors are popped oldest first until 0 and joined with "; ".
    while (unsigned long code = ERR_get_error()) {
        char line[256];
        ERR_error_string_n(code, line, sizeof line);
        if (!text.empty())
            text += "; ";
        text += line;
    }
    return text.empty() ? "unknown OpenSSL error" : text;
}

std::string BaseName(const std::string& path)
{
    std::string trimmed = path;
    // Trailing slashes go but a lone "/" stays: BaseName("/a/b/") is "b", and DirName gives "/a"
    // for "/a/b/", "/" for "/a" and "." for "a".
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string DirName(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : trimmed.substr(0, slash);
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    // Adds a slash only when folder lacks one; an empty folder leaves name unchanged.
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

} // namespace tw::tools
