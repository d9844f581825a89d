// Build-time helper of the iOS template: reads a property list (XML source
// in the tree) and writes it in the binary form a bundle carries.
//   tw_plist_to_binary <source> <destination>
#include <cstdio>
#include <exception>

#include "plist/Plist.hpp"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <source plist> <binary destination>\n", argv[0]);
        return 2;
    }
    try {
        Plist::dictionary_type plist;
        Plist::readPlist(argv[1], plist);
        Plist::writePlistBinary(argv[2], plist);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
