// Folder trees for the archive and copy tests: a builder for a tree with
// the awkward parts (non-ASCII names, hidden files, empty folders, modes,
// links) and a description of a tree to compare two of them.
#pragma once

#include <map>
#include <set>
#include <string>

namespace tw::test {

// Fills root (which must exist) with:
//   Bücher/中文.txt          text
//   .hidden                  text
//   empty/                   an empty folder
//   bin/run                  mode 0755
//   readonly.txt             mode 0444
//   nested/a/b/c/deep.txt    text
//   Versions/A/Resources/r   text, Versions/Current -> A (a folder link)
//   run-link -> bin/run      a file link
void MakeSampleTree(const std::string& root);

// Every entry below root by its relative path: "d 0755", "f 0644 <bytes>"
// or "l <target>" (links are not followed).
std::map<std::string, std::string> DescribeTree(const std::string& root);

// count folders 1 ... count in folder (made with its parents), each
// holding a page "page.txt" of two bytes and the links a and b to the next:
// folder n is reached from folder by 2^n - 1 paths.
void MakeLinkedLevels(const std::string& folder, int count);

// Every regular file that a reader reaches below root by path, links
// followed as the system follows them, with its bytes: "path: bytes".  A
// link back into a folder on the way is not followed (as a copy skips it),
// nor is a link that leads to nothing, and no path in left (relative to
// root) is read, nor anything below it.
std::map<std::string, std::string> FilesByPath(const std::string& root,
                                               const std::set<std::string>& left = {});

// The same as one text, one entry a line, for test failure output.
std::string TreeText(const std::map<std::string, std::string>& tree);

} // namespace tw::test
