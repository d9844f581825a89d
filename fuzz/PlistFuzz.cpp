// libFuzzer target for the property-list reader: any input must either read
// or throw a std::exception; the sanitizers catch everything else.  A tree
// that reads is written back in both forms, and the binary form must read
// back.
#include "plist/Plist.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Plist::dictionary_type result;
    try {
        Plist::readPlist(reinterpret_cast<const char*>(data), static_cast<long long>(size), result);
    } catch (const std::exception&) {
        return 0;
    }
    Plist::PlistHelperData binary;
    Plist::writePlistBinary(binary, result);
    Plist::dictionary_type again;
    Plist::readPlist(reinterpret_cast<const char*>(binary.objectBytes.data()),
                     static_cast<long long>(binary.objectBytes.size()), again);
    if (again.size() != result.size())
        __builtin_trap();
    std::ostringstream xml;
    Plist::writePlistXML(xml, result);
    return 0;
}
