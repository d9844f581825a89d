// libFuzzer target for reading the property list out of a provisioning
// profile's bytes: any bytes give the list or false with what is wrong;
// nothing escapes.  Bytes of the signed container around it, which hold
// neither marker, change nothing: the list reads the same, or fails the
// same way.  The sanitizers and libFuzzer's limits catch everything else.
#include "IOSProfilePlist.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

namespace {

struct Reading
{
    bool read = false;
    std::string problem;
    std::string xml; // the list read, written out again
};

Reading Read(const std::string& bytes)
{
    Reading reading;
    Plist::dictionary_type plist;
    reading.read = IOS_ReadProfilePlist(bytes, plist, reading.problem);
    if (reading.read == reading.problem.empty()) {
        if (reading.read) {
            std::ostringstream xml;
            Plist::writePlistXML(xml, plist);
            reading.xml = xml.str();
        }
        return reading;
    }
    __builtin_trap(); // a reason without a failure, or a failure without one
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const Reading alone = Read(bytes);
    // The start of a DER signed-data object, and a tail of signer info.
    const Reading wrapped =
        Read(std::string("\x30\x80\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x07\x02\xa0\x80", 15) + bytes +
             std::string("\x31\x82\x01\x00\x30\x82\x00\xfc\x02\x01\x01\x00\x00", 13));
    if (alone.read != wrapped.read || alone.problem != wrapped.problem || alone.xml != wrapped.xml)
        __builtin_trap();
    return 0;
}
