// Property lists: reading the XML and the binary ("bplist00") form into a
// tree of boost::any values, and writing such a tree in either form.
//
// Values.  A value is a boost::any holding one of:
//   Plist::dictionary_type  std::map<std::string, boost::any>, keys in byte order
//   Plist::array_type       std::vector<boost::any>
//   std::string             bytes (UTF-8 from XML, and from UTF-16 binary strings)
//   std::u16string          UTF-16 text; written by the binary writer only
//   long long               integers (the writers also take int, long, short)
//   unsigned long long      integers from 2^63 to 2^64 - 1 (the writers take
//                           any value; up to 2^63 - 1 it is written as signed)
//   double                  reals (the writers also take float)
//   bool
//   Plist::data_type        std::vector<char>, raw bytes
//   PlistDate
// The readers produce dictionary_type, array_type, std::string, long long,
// unsigned long long (for 2^63 to 2^64 - 1 only), double, bool, data_type and
// PlistDate only.  Trees own their values.
//
// What callers can rely on:
//   - Every fault throws: std::runtime_error with a text naming it, or
//     boost::bad_any_cast when a file's root is not a dictionary.  Catch
//     std::exception to treat any of them as "could not read/write".
//   - A failed read leaves the caller's dictionary exactly as it was.
//   - Malformed or hostile input (truncated files, counts or offsets out of
//     range, reference cycles, absurd nesting, dates that are not finite or
//     out of range) is refused with an exception, never undefined
//     behaviour.  Objects shared by several containers, as other writers
//     produce them, are read as copies.
//   - Binary UTF-16 strings (and keys) read back as UTF-8 std::string, so a
//     file this writer made with std::u16string values reads back.
//   - The binary writer puts a std::string (value or key) into an ASCII
//     object only when all its bytes are below 0x80; any other is UTF-8
//     written as a UTF-16 object, as Apple's readers demand, and text that
//     is not UTF-8 throws "Plist: string is not valid UTF-8".
//   - Writing to a path throws when the file cannot be created or fully
//     written; an unknown value type throws before the file is touched.
//     Nesting deeper than 512 containers is refused in both forms.
//   - The text of an XML string, key, date, data, integer or real element is
//     all its text and CDATA joined ("x<![CDATA[y]]>z" is "xyz"); a string
//     or key of blanks only keeps them.
//   - Integers from 2^63 to 2^64 - 1 read and write back as themselves: in
//     XML as decimal text, in the binary form as the 16-byte integer Apple's
//     writer makes of them.  A value outside [-2^63, 2^64 - 1] is refused
//     with "Plist: integer out of range", never wrapped.
//   - A binary date with a fraction of a second reads as the whole second
//     it falls in (rounded down: 2000-12-31T23:59:59.5 is 23:59:59).
//   - Reals are read in the "C" locale, whatever the program's locale.
//   - Reals are written with the fewest digits that read back the same value.
#pragma once

#include "plist/PlistDate.hpp"

#include <boost/any.hpp>

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace Plist {

typedef std::map<std::string, boost::any> dictionary_type;
typedef std::vector<boost::any> array_type;
typedef std::vector<char> data_type;
typedef std::u16string wstring_type;

// Reading.  Each fills result (replacing its content) with the root
// dictionary.  The binary reader is used when the data starts with
// "bplist00", the XML reader otherwise.
void readPlist(const std::string& path, dictionary_type& result);
// Reads from the stream's current position to its end.
void readPlist(std::istream& stream, dictionary_type& result);
void readPlist(const char* data, long long size, dictionary_type& result);
// The same, as strict as Apple's reader where ours takes what older writers
// made: a binary ASCII string object holding a byte of 0x80 or above is
// refused ("Plist: non-ASCII byte in an ASCII string").  For checking files.
void readPlistStrictly(const char* data, long long size, dictionary_type& result);

// Writing the XML form: tab-indented, with the XML declaration and the
// property-list DOCTYPE.  Throws "Can't create file: " / "Can't write file: "
// followed by the path, or "Plist Error: Can't serialize type " for a value
// the XML form cannot hold (std::u16string among them).
void writePlistXML(const std::string& path, const boost::any& value);
void writePlistXML(std::ostream& stream, const boost::any& value);
// The same for a dictionary root, without copying it into a boost::any.
void writePlistXML(const std::string& path, const dictionary_type& value);
void writePlistXML(std::ostream& stream, const dictionary_type& value);

// The working state of one binary write (or read).  After writePlistBinary,
// objectBytes holds the whole file image.
struct PlistHelperData
{
    std::vector<int32_t> offsetEntries;
    std::vector<unsigned char> objectBytes;
    int32_t offsetWidth = 0;
    int64_t offsetTableStart = 0;
    int32_t refWidth = 0;
    int32_t nextRef = 0;
};

// Writing the binary form into data.objectBytes; any value may be the root.
// Throws "Plist Error: Can't serialize type " for an unknown value type.
void writePlistBinary(PlistHelperData& data, const boost::any& value);
// The same, written to a file; throws as writePlistXML does on a failed write.
void writePlistBinary(const std::string& path, const boost::any& value);
// The same for a dictionary root, without copying it into a boost::any.
void writePlistBinary(PlistHelperData& data, const dictionary_type& value);
void writePlistBinary(const std::string& path, const dictionary_type& value);

// The address of a byte vector's first byte; an empty vector throws.
unsigned char* vecData(std::vector<unsigned char>& vec);
const unsigned char* vecData(const std::vector<unsigned char>& vec);
const char* vecData(const std::vector<char>& vec);

} // namespace Plist
