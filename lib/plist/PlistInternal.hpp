// Shared between the two forms of the codec; not part of its interface.
#pragma once

#include "plist/Plist.hpp"

#include <boost/core/demangle.hpp>

#include <stdexcept>
#include <string>

namespace Plist {

// Deeper nesting than this is refused: no real property list comes close,
// and the readers recurse once per level.
constexpr int kMaxNesting = 512;

// The root value of a binary property list (data starts with "bplist00").
// Strictly: an ASCII string object must hold ASCII bytes only.
boost::any parseBinaryPlist(const unsigned char* data, uint64_t size, bool strictly);

// Writes the bytes to the file at path, created or truncated; throws when the
// file cannot be created or the bytes do not all reach it.
void writeFile(const std::string& path, const void* bytes, size_t size);

[[noreturn]] inline void throwCantSerialize(const boost::any& value)
{
    throw std::runtime_error("Plist Error: Can't serialize type " + boost::core::demangle(value.type().name()));
}

} // namespace Plist
