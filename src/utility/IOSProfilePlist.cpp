/*
 * Cuts the text from the first "<?xml" to the end of the last "</plist>" out of the profile's
 * bytes and parses only that span, turning any exception from the parser into a false result with
 * a problem text.
 */
#include "IOSProfilePlist.h"

#include <exception>

bool IOS_ReadProfilePlist(const std::string& bytes, Plist::dictionary_type& plist,
                          std::string& problem)
{
    const std::string closing = "</plist>";
    const size_t begin = bytes.find("<?xml");
    const size_t end = bytes.rfind(closing);
    // The check end < begin refuses bytes whose last "</plist>" lies before the first "<?xml",
    // where the span would have a negative length.
    if (begin == std::string::npos || end == std::string::npos || end < begin) {
        problem = "holds no property list";
        return false;
    }
    try {
        // The length runs to the end of the closing tag. For example, with begin 10 and "</plist>"
        // found at 100, it is 100 + 8 - 10 = 98 bytes.
        Plist::readPlist(bytes.data() + begin, static_cast<long long>(end + closing.size() - begin),
                         plist);
    } catch (const std::exception& e) {
        problem = std::string("cannot be read: ") + e.what();
        return false;
    }
    return true;
}
