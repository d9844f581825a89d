// Small helpers the stand-in tools share: files, digests, property lists,
// OpenSSL errors.  No wxWidgets here: the tools are plain programs.
#pragma once

#include <boost/any.hpp>

#include <map>
#include <string>
#include <vector>

namespace tw::tools {

using PlistDictionary = std::map<std::string, boost::any>;
using PlistArray = std::vector<boost::any>;
using PlistData = std::vector<char>;

bool ReadFile(const std::string& path, std::string& bytes);
// Writes bytes to a temporary file beside path, then renames it over path:
// readers see the old file or the whole new one.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, int mode = 0644);

bool IsDirectory(const std::string& path);
bool IsRegularFile(const std::string& path);
// The names in folder ("." and ".." left out), sorted byte-wise; false
// when folder cannot be opened.
bool ListFolder(const std::string& folder, std::vector<std::string>& names);
// Removes path and everything below it; true when nothing is left.
bool RemoveTree(const std::string& path);
// mkdir -p, each new folder with mode.
bool MakeDirectories(const std::string& path, int mode = 0755);

// Every entry below root, as paths relative to root with "/" separators,
// sorted byte-wise.  Folders are descended into (not listed); symbolic links
// are listed and not followed.
struct TreeEntry
{
    std::string path;
    bool isSymlink = false;
};
std::vector<TreeEntry> ListTree(const std::string& root);

std::string Sha1(const std::string& bytes);   // raw 20 bytes
std::string Sha256(const std::string& bytes); // raw 32 bytes
// The raw SHA-1 and SHA-256 of a file, read in pieces (book folders hold
// large files); false when it cannot be read.
bool HashFile(const std::string& path, std::string& sha1, std::string& sha256);
std::string HexUpper(const std::string& raw);
std::string HexLower(const std::string& raw);
PlistData ToData(const std::string& bytes);
std::string FromData(const PlistData& data);

// Reads a property list (XML or binary); false with the reason in error.
bool ReadPlist(const std::string& path, PlistDictionary& result, std::string& error);
bool ReadPlistBytes(const std::string& bytes, PlistDictionary& result, std::string& error);
// The same, held to Apple's reader where ours is lenient: non-ASCII bytes in
// a binary ASCII string object make the list unreadable (plutil's rule).
bool ReadPlistStrictly(const std::string& path, PlistDictionary& result, std::string& error);
// The XML and the binary form of a value, as bytes.
bool PlistToXML(const boost::any& value, std::string& bytes, std::string& error);
bool PlistToBinary(const boost::any& value, std::string& bytes, std::string& error);

// The value of key when it is a string, else fallback.
std::string StringValue(const PlistDictionary& dict, const std::string& key,
                        const std::string& fallback = "");

// Makes the older PKCS#12 ciphers (RC2, as Keychain Access long exported
// them) available beside the default ones, where OpenSSL has them.
void EnableLegacyAlgorithms();

// The queued OpenSSL errors as one line (and clears the queue).
std::string OpenSSLErrors();

// The file name part and the folder part of a path.
std::string BaseName(const std::string& path);
std::string DirName(const std::string& path);
std::string JoinPath(const std::string& folder, const std::string& name);

} // namespace tw::tools
