// The stand-ins' door to our property-list codec: its exceptions become
// ordinary failures with their text.
#include "ToolSupport.h"

#include "plist/Plist.hpp"

#include <sstream>
#include <stdexcept>

namespace tw::tools {

namespace {

// Runs the codec's reader and turns its exceptions into false plus text; bad_any_cast derives from
// std::exception, so it must be caught first to get its own message.
bool ReadBytes(const std::string& bytes, PlistDictionary& result, std::string& error, bool strictly)
{
    try {
        if (strictly)
            Plist::readPlistStrictly(bytes.data(), static_cast<long long>(bytes.size()), result);
        else
            Plist::readPlist(bytes.data(), static_cast<long long>(bytes.size()), result);
        return true;
    } catch (const boost::bad_any_cast&) {
        error = "the root is not a dictionary";
    } catch (const std::exception& e) {
        error = e.what();
    }
    return false;
}

bool ReadPath(const std::string& path, PlistDictionary& result, std::string& error, bool strictly)
{
    std::string bytes;
    if (!ReadFile(path, bytes)) {
        error = "cannot be read";
        return false;
    }
    // An empty file is reported before parsing, so the message reads "is empty" instead of
    // whatever the codec would say; the texts carry no path.
    if (bytes.empty()) {
        error = "is empty";
        return false;
    }
    return ReadBytes(bytes, result, error, strictly);
}

} // namespace

bool ReadPlistBytes(const std::string& bytes, PlistDictionary& result, std::string& error)
{
    // Byte input is always read leniently; only a path can be read strictly.
    return ReadBytes(bytes, result, error, false);
}

bool ReadPlist(const std::string& path, PlistDictionary& result, std::string& error)
{
    return ReadPath(path, result, error, false);
}

bool ReadPlistStrictly(const std::string& path, PlistDictionary& result, std::string& error)
{
    return ReadPath(path, result, error, true);
}

bool PlistToXML(const boost::any& value, std::string& bytes, std::string& error)
{
    try {
        std::ostringstream out;
        Plist::writePlistXML(out, value);
        bytes = out.str();
        return true;
    } catch (const std::exception& e) {
        error = e.what();
    }
    return false;
}

bool PlistToBinary(const boost::any& value, std::string& bytes, std::string& error)
{
    try {
        Plist::PlistHelperData data;
        Plist::writePlistBinary(data, value);
        // The binary writer fills objectBytes in the helper, and those bytes are copied out as the
        // result.
        bytes.assign(data.objectBytes.begin(), data.objectBytes.end());
        return true;
    } catch (const std::exception& e) {
        error = e.what();
    }
    return false;
}

} // namespace tw::tools
