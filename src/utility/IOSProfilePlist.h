// The property list a provisioning profile carries: a profile is a signed
// binary container whose content, the property list, stands in it as one
// contiguous text.  Read from the profile's bytes, apart from any file, so
// that any bytes at all can be driven through the reading.
#pragma once

#include "plist/Plist.hpp"

#include <string>

// Reads the text from the first "<?xml" to the last "</plist>" of bytes as
// a property list into plist.  False when the bytes hold no such text, or
// it cannot be read; problem then says which, as the end of a sentence
// about the profile ("holds no property list", "cannot be read: ...").
bool IOS_ReadProfilePlist(const std::string& bytes, Plist::dictionary_type& plist,
                          std::string& problem);
