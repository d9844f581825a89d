// Reading (choosing the form) and the XML form.
#include "plist/Plist.hpp"

#include "plist/PlistInternal.hpp"
#include "plist/base64.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <iterator>
#include <locale.h>
#include <ostream>
#include <stdlib.h>

namespace Plist {

namespace {

// Declared ahead because the dictionary and array readers below call it and it calls them back;
// depth counts the containers above the node, starting at 0 for the element inside plist.
boost::any parse(const pugi::xml_node& node, int depth);

// The integer element: optional blanks and sign, then digits up to the first
// other character; no digits give 0.  Values from 2^63 to 2^64 - 1 are
// unsigned, as other writers' 16-byte binary integers are; a value outside
// [-2^63, 2^64 - 1] is refused, not wrapped.
boost::any parseXMLInteger(const char* text)
{
    // Skips a space and the characters tab through carriage return (tab, line feed, vertical tab,
    // form feed, return), as isspace does in the "C" locale.
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    // A '+' leaves negative false; only one sign is taken, so "--5" stops at the second '-' with
    // no digits and gives 0.
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    // Digits stop at the first other character: "12abc" gives 12 and " 7 " gives 7.
    uint64_t magnitude = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        const unsigned digit = unsigned(*text - '0');
        // magnitude * 10 + digit fits exactly when magnitude <= (UINT64_MAX - digit) / 10. With
        // magnitude 1844674407370955161, digit 5 passes (bound 1844674407370955161, result 2^64 -
        // 1) and digit 6 throws (bound 1844674407370955160).
        if (magnitude > (UINT64_MAX - digit) / 10)
            throw std::runtime_error("Plist: integer out of range");
        magnitude = magnitude * 10 + digit;
    }
    // 2^63: the first magnitude a long long cannot hold as a positive value.
    constexpr uint64_t kSignBit = uint64_t(1) << 63;
    if (negative) {
        // A negative magnitude may reach 2^63 because -2^63 is INT64_MIN; 2^63 itself needs its
        // own branch, since casting it to long long before negating would not fit. "-0" gives a
        // long long 0.
        if (magnitude > kSignBit)
            throw std::runtime_error("Plist: integer out of range");
        return magnitude == kSignBit ? static_cast<long long>(INT64_MIN) : -static_cast<long long>(magnitude);
    }
    // Values from 2^63 to 2^64 - 1 stay unsigned; everything below stays long long, so the reader
    // hands out unsigned long long for that range only.
    if (magnitude >= kSignBit)
        return static_cast<unsigned long long>(magnitude);
    return static_cast<long long>(magnitude);
}

// The real element, converted as atof does in the "C" locale: a program that
// runs under a user's locale must still read "1.5" as one and a half.
double parseXMLReal(const char* text)
{
    // Made once, on the first call, and kept for the life of the program.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    // Without the "C" locale object this falls back to the current locale's conversion.
    if (!cLocale)
        return std::strtod(text, nullptr);
    // The end pointer is not asked for: trailing text is ignored, and text with no number gives
    // 0.0.
    return strtod_l(text, nullptr, cLocale);
}

// The text of a value element: all its text and CDATA children joined, as
// other readers take "x<![CDATA[y]]>z".  Comments are not kept by the parser
// and elements inside add nothing.
std::string textOf(const pugi::xml_node& node)
{
    // An element with no children has a null first child, whose next sibling is null and whose
    // value is empty, so "<string></string>" gives "" here.
    const pugi::xml_node first = node.first_child();
    // One child is returned directly unless it is an element, which contributes nothing; only
    // mixed content pays for the join below.
    if (!first.next_sibling())
        return first.type() == pugi::node_element ? std::string() : std::string(first.value());
    std::string text;
    // Joins text and CDATA in document order and skips nested elements: "a<b/>c" gives "ac".
    for (pugi::xml_node child = first; child; child = child.next_sibling())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            text += child.value();
    return text;
}

// The parser keeps a text of blanks only where it is an element's one child
// ("<string> </string>"); inside a dict or an array ("<array>\n</array>") it is
// layout, not a value.
bool isLayout(const pugi::xml_node& node)
{
    // A null node (an empty container) is not layout; its first_child is null and the loop below
    // then does nothing.
    if (node.type() != pugi::node_pcdata)
        return false;
    // Only space, tab, line feed and return count as layout here, unlike the integer reader's
    // wider set.
    for (const char* c = node.value(); *c; ++c)
        if (*c != ' ' && *c != '\t' && *c != '\n' && *c != '\r')
            return false;
    return true;
}

dictionary_type parseDictionary(const pugi::xml_node& node, int depth)
{
    dictionary_type result;
    pugi::xml_node child = node.first_child();
    // "<dict>\n</dict>" holds a single blank text child; skipping it makes the dictionary empty
    // rather than failing the key check.
    if (isLayout(child))
        child = child.next_sibling();
    while (child) {
        // Every entry has to open with a key element; stray text between entries lands here too.
        if (child.type() != pugi::node_element || std::strcmp(child.name(), "key") != 0)
            throw std::runtime_error("Plist: XML dictionary key expected but not found");
        std::string key = textOf(child);
        pugi::xml_node value = child.next_sibling();
        if (!value)
            throw std::runtime_error("Plist: XML dictionary value expected for key " + key + "but not found");
        // Two keys in a row are refused instead of taking the second key as a value.
        if (value.type() == pugi::node_element && std::strcmp(value.name(), "key") == 0)
            throw std::runtime_error("Plist: XML dictionary value expected for key " + key +
                                     "but found another key node");
        // A repeated key replaces the earlier value, so the last one wins. The end() hint is only
        // a hint, and keys still go to their sorted place.
        result.insert_or_assign(result.end(), std::move(key), parse(value, depth + 1));
        // Steps past the key and its value together; a trailing key with no value throws above.
        child = value.next_sibling();
    }
    return result;
}

array_type parseArray(const pugi::xml_node& node, int depth)
{
    array_type result;
    pugi::xml_node child = node.first_child();
    // The same blank-only single child rule as for dictionaries: "<array>\n</array>" is an empty
    // array.
    if (isLayout(child))
        child = child.next_sibling();
    // Every remaining child must be a value element; non-blank text reaches parse with an empty
    // name and throws.
    for (; child; child = child.next_sibling())
        result.push_back(parse(child, depth + 1));
    return result;
}

PlistDate parseDate(const pugi::xml_node& node)
{
    PlistDate date;
    date.setTimeFromXMLConvention(textOf(node));
    return date;
}

boost::any parse(const pugi::xml_node& node, int depth)
{
    // Checked before any recursion, so a chain of nested containers stops once depth passes
    // kMaxNesting instead of growing the stack further.
    if (depth > kMaxNesting)
        throw std::runtime_error("Plist: nesting too deep");
    // Text, CDATA and null nodes get an empty name and fall through to the unknown-type throw; a
    // document with no plist element, or an empty one, ends there too.
    const char* name = node.type() == pugi::node_element ? node.name() : "";
    if (std::strcmp(name, "dict") == 0)
        return parseDictionary(node, depth);
    if (std::strcmp(name, "array") == 0)
        return parseArray(node, depth);
    if (std::strcmp(name, "string") == 0)
        return textOf(node);
    if (std::strcmp(name, "integer") == 0)
        return parseXMLInteger(textOf(node).c_str());
    if (std::strcmp(name, "real") == 0)
        return parseXMLReal(textOf(node).c_str());
    if (std::strcmp(name, "false") == 0)
        return false;
    if (std::strcmp(name, "true") == 0)
        return true;
    if (std::strcmp(name, "data") == 0) {
        const std::string text = textOf(node);
        data_type bytes;
        // A fresh decoder state for each data element.
        int state = 0;
        base64<char>().get(text.begin(), text.end(), std::back_inserter(bytes), state);
        return bytes;
    }
    if (std::strcmp(name, "date") == 0)
        return parseDate(node);
    throw std::runtime_error(std::string("Plist: XML unknown node type ") + name);
}

// readBuffer has already refused a size of zero or less, so the cast to size_t is never given a
// negative value.
boost::any parseXMLPlist(const char* data, long long size)
{
    pugi::xml_document document;
    // A string of blanks is its value: the parser keeps a text of blanks where
    // it is an element's one child.
    const pugi::xml_parse_result parsed =
        document.load_buffer(data, static_cast<size_t>(size), pugi::parse_default | pugi::parse_ws_pcdata_single);
    // On a parse failure, pugixml's description of the error goes into the exception text.
    if (!parsed)
        throw std::runtime_error(std::string("Plist: XML parsed with error ") + parsed.description());
    // Only the first child of plist is read; any later siblings are ignored.
    return parse(document.child("plist").first_child(), 0);
}

// --- Writing -------------------------------------------------------------------

template <typename T>
std::string stringFromValue(const T& value)
{
    // 64 characters hold any integer and the shortest round-trip text of any double or float that
    // to_chars makes.
    char text[64];
    // Plain to_chars on a floating value writes the fewest digits that read back to the same
    // value.
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

// A string is written as it stands; as an exact match, this overload wins over the template.
std::string stringFromValue(const std::string& value)
{
    return value;
}

template <typename T>
void writeXMLSimpleNode(pugi::xml_node& parent, const char* name, const T& value)
{
    // pugixml escapes the text when the document is saved, so "<" and "&" in a value are safe to
    // set here.
    parent.append_child(name).append_child(pugi::node_pcdata).set_value(stringFromValue(value).c_str());
}

void writeXMLNode(pugi::xml_node& parent, const boost::any& value);

// The map's order puts keys in byte order, and each key is written just before its value.
void writeXMLDictionary(pugi::xml_node& parent, const dictionary_type& dictionary)
{
    pugi::xml_node node = parent.append_child("dict");
    for (const auto& entry : dictionary) {
        node.append_child("key").append_child(pugi::node_pcdata).set_value(entry.first.c_str());
        writeXMLNode(node, entry.second);
    }
}

void writeXMLArray(pugi::xml_node& parent, const array_type& array)
{
    pugi::xml_node node = parent.append_child("array");
    for (const auto& element : array)
        writeXMLNode(node, element);
}

void writeXMLData(pugi::xml_node& parent, const data_type& data)
{
    std::string text;
    int state = 0;
    // A fresh encoder state for each data element.
    base64<char>().put(data.begin(), data.end(), std::back_inserter(text), state, base64<char>::lf());
    writeXMLSimpleNode(parent, "data", text);
}

void writeXMLNode(pugi::xml_node& parent, const boost::any& value)
{
    // Dispatch is on the exact type, so a std::u16string or any other unlisted type reaches
    // throwCantSerialize. This happens while the document is built in memory, before any output is
    // written.
    const std::type_info& type = value.type();
    if (type == typeid(int))
        writeXMLSimpleNode(parent, "integer", boost::any_cast<const int&>(value));
    else if (type == typeid(long long))
        writeXMLSimpleNode(parent, "integer", boost::any_cast<const long long&>(value));
    else if (type == typeid(long))
        writeXMLSimpleNode(parent, "integer", boost::any_cast<const long&>(value));
    else if (type == typeid(short))
        writeXMLSimpleNode(parent, "integer", boost::any_cast<const short&>(value));
    else if (type == typeid(unsigned long long))
        writeXMLSimpleNode(parent, "integer", boost::any_cast<const unsigned long long&>(value));
    else if (type == typeid(dictionary_type))
        writeXMLDictionary(parent, boost::any_cast<const dictionary_type&>(value));
    else if (type == typeid(std::string))
        writeXMLSimpleNode(parent, "string", boost::any_cast<const std::string&>(value));
    else if (type == typeid(array_type))
        writeXMLArray(parent, boost::any_cast<const array_type&>(value));
    else if (type == typeid(data_type))
        writeXMLData(parent, boost::any_cast<const data_type&>(value));
    else if (type == typeid(double))
        writeXMLSimpleNode(parent, "real", boost::any_cast<const double&>(value));
    else if (type == typeid(float))
        writeXMLSimpleNode(parent, "real", boost::any_cast<const float&>(value));
    else if (type == typeid(PlistDate))
        writeXMLSimpleNode(parent, "date", boost::any_cast<const PlistDate&>(value).timeAsXMLConvention());
    else if (type == typeid(bool))
        parent.append_child(boost::any_cast<bool>(value) ? "true" : "false");
    else
        throwCantSerialize(value);
}

// Separate overloads let xmlText take a dictionary root directly, without wrapping it in a
// boost::any.
void writeXMLRoot(pugi::xml_node& parent, const boost::any& value)
{
    writeXMLNode(parent, value);
}

void writeXMLRoot(pugi::xml_node& parent, const dictionary_type& value)
{
    writeXMLDictionary(parent, value);
}

// Collects pugixml's output into one string so the blank before "/>" can be removed before
// anything is written.
struct StringWriter : pugi::xml_writer
{
    std::string text;
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

// The whole XML file as text.  pugixml writes an empty element as "<true />";
// property lists have "<true/>".  Text and attribute values never hold " />"
// (">" is escaped in both), so the blank can be dropped wherever it stands.
template <typename Root>
std::string xmlText(const Root& value)
{
    pugi::xml_document document;
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    document.append_child(pugi::node_doctype)
        .set_value("plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\"");
    // The value goes inside a plist element with version 1.0, after the declaration and DOCTYPE.
    pugi::xml_node plist = document.append_child("plist");
    plist.append_attribute("version") = "1.0";
    writeXMLRoot(plist, value);

    StringWriter writer;
    document.save(writer, "\t", pugi::format_indent, pugi::encoding_utf8);
    std::string& text = writer.text;
    // Compacts the text in place: kept never passes i, so each write lands on a character already
    // read. "<true />\n" becomes "<true/>\n".
    size_t kept = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // At the last character i + 1 equals size, and compare then sees an empty range, which
        // does not match.
        if (text[i] == ' ' && text.compare(i + 1, 2, "/>") == 0)
            continue;
        text[kept++] = text[i];
    }
    text.resize(kept);
    return text;
}

} // namespace

void readPlist(const std::string& path, dictionary_type& result)
{
    // A folder opens like a file on Linux, and then claims an absurd size.
    std::error_code error;
    std::ifstream stream;
    // The error_code form never throws. A missing path is not a folder either, so its open then
    // fails and the check below throws.
    if (!std::filesystem::is_directory(path, error))
        stream.open(path, std::ios::in | std::ios::binary);
    if (!stream.is_open() || !stream)
        throw std::runtime_error("Can't open file: " + path);
    readPlist(stream, result);
}

void readPlist(std::istream& stream, dictionary_type& result)
{
    std::vector<char> buffer;
    // tellg gives -1 for a stream that cannot seek, and the read then goes by iterators instead.
    const std::istream::pos_type start = stream.tellg();
    if (start != std::istream::pos_type(-1) && stream.seekg(0, std::ios::end)) {
        const std::istream::pos_type end = stream.tellg();
        // Counted from the current position, not the start of the stream.
        const long long size = static_cast<long long>(end - start);
        if (size <= 0)
            throw std::runtime_error("Can't read zero length data");
        stream.seekg(start);
        // In steps, so that a stream claiming more than it holds costs no
        // more memory than what it does hold.
        const long long step = 1 << 20;
        while (static_cast<long long>(buffer.size()) < size) {
            const size_t done = buffer.size();
            // Each pass grows the buffer by at most 1 MiB: a 2.5 MiB claim takes steps of 1, 1 and
            // 0.5 MiB, and the first short read stops it.
            buffer.resize(done + static_cast<size_t>(std::min(step, size - static_cast<long long>(done))));
            stream.read(buffer.data() + done, static_cast<std::streamsize>(buffer.size() - done));
            if (static_cast<size_t>(stream.gcount()) != buffer.size() - done)
                throw std::runtime_error("Plist: can't read the stream to its end");
        }
    } else {
        // Not seekable (a pipe): read what there is.
        stream.clear();
        buffer.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
        if (buffer.empty())
            throw std::runtime_error("Can't read zero length data");
    }
    readPlist(buffer.data(), static_cast<long long>(buffer.size()), result);
}

namespace {

void readBuffer(const char* data, long long size, dictionary_type& result, bool strictly)
{
    // Refused here, before any parser sees the pointer.
    if (data == nullptr || size <= 0)
        throw std::runtime_error("Plist: Empty plist data");
    boost::any root;
    // The binary form is chosen only by its eight-byte magic; everything else goes to the XML
    // reader.
    if (size >= 8 && std::memcmp(data, "bplist00", 8) == 0)
        root = parseBinaryPlist(reinterpret_cast<const unsigned char*>(data), static_cast<uint64_t>(size), strictly);
    else
        root = parseXMLPlist(data, size);
    // A root that is not a dictionary throws bad_any_cast, as the header promises.
    dictionary_type* dictionary = boost::any_cast<dictionary_type>(&root);
    if (dictionary == nullptr)
        throw boost::bad_any_cast();
    // Swapping only after the whole parse succeeds leaves result untouched on every throw above;
    // its old content goes into root and is freed with it.
    result.swap(*dictionary);
}

} // namespace

void readPlist(const char* data, long long size, dictionary_type& result)
{
    // strictly only reaches the binary reader; XML reads the same in both modes.
    readBuffer(data, size, result, false);
}

void readPlistStrictly(const char* data, long long size, dictionary_type& result)
{
    readBuffer(data, size, result, true);
}

void writePlistXML(const std::string& path, const boost::any& value)
{
    // The text is built before the file is opened, so an unknown value type throws before the path
    // is touched.
    const std::string text = xmlText(value);
    writeFile(path, text.data(), text.size());
}

void writePlistXML(const std::string& path, const dictionary_type& value)
{
    const std::string text = xmlText(value);
    writeFile(path, text.data(), text.size());
}

namespace {

void writeStream(std::ostream& stream, const std::string& text)
{
    // The flush makes a failing stream throw here rather than later.
    if (!stream.write(text.data(), static_cast<std::streamsize>(text.size())) || !stream.flush())
        throw std::runtime_error("Plist: can't write the XML text to the stream");
}

} // namespace

void writePlistXML(std::ostream& stream, const boost::any& value)
{
    writeStream(stream, xmlText(value));
}

void writePlistXML(std::ostream& stream, const dictionary_type& value)
{
    writeStream(stream, xmlText(value));
}

void writeFile(const std::string& path, const void* bytes, size_t size)
{
    // "wb" replaces any existing file at the path.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        throw std::runtime_error("Can't create file: " + path);
    const bool written = std::fwrite(bytes, 1, size, file) == size;
    // fclose flushes: a full disk shows here, not in fwrite.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed)
        throw std::runtime_error("Can't write file: " + path);
}

unsigned char* vecData(std::vector<unsigned char>& vec)
{
    // An empty vector may have a null data pointer, so these refuse it instead of returning that
    // pointer.
    if (vec.empty())
        throw std::runtime_error("Plist::vecData trying to get pointer to empty std::vector");
    return vec.data();
}

const unsigned char* vecData(const std::vector<unsigned char>& vec)
{
    if (vec.empty())
        throw std::runtime_error("Plist::vecData trying to get pointer to empty std::vector");
    return vec.data();
}

const char* vecData(const std::vector<char>& vec)
{
    if (vec.empty())
        throw std::runtime_error("Plist::vecData trying to get pointer to empty std::vector");
    return vec.data();
}

} // namespace Plist
