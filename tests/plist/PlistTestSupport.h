// Helpers for the property-list tests: tree comparison and printing, hex
// bytes, hand-built binary files, files, and running a tool.
#pragma once

#include "plist/Plist.hpp"

#include <boost/core/demangle.hpp>

#include <gtest/gtest.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace PlistTest {

using Plist::array_type;
using Plist::data_type;
using Plist::dictionary_type;

// Joins a high surrogate with the unit after it. For example, D83D DE00 gives 0x10000 + (0x3D <<
// 10) + 0x200 = U+1F600, written as F0 9F 98 80. A high surrogate in the last position is written
// alone as three bytes.
inline std::string UTF8FromUTF16(const std::u16string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The tree as the readers give it back: integers as long long (unsigned
// ones from 2^63 on as unsigned long long), floats as the
// double their shortest text reads as, UTF-16 text as UTF-8.
inline boost::any Normalised(const boost::any& value)
{
    // Containers are rebuilt with each element normalised, so the conversions reach every depth.
    const std::type_info& type = value.type();
    if (type == typeid(dictionary_type)) {
        dictionary_type out;
        for (const auto& entry : boost::any_cast<const dictionary_type&>(value))
            out[entry.first] = Normalised(entry.second);
        return out;
    }
    if (type == typeid(array_type)) {
        array_type out;
        for (const auto& element : boost::any_cast<const array_type&>(value))
            out.push_back(Normalised(element));
        return out;
    }
    if (type == typeid(int))
        return static_cast<long long>(boost::any_cast<int>(value));
    if (type == typeid(long))
        return static_cast<long long>(boost::any_cast<long>(value));
    if (type == typeid(short))
        return static_cast<long long>(boost::any_cast<short>(value));
    // Unsigned values up to LLONG_MAX become long long; larger ones stay unsigned long long.
    if (type == typeid(unsigned long long) && boost::any_cast<unsigned long long>(value) <= LLONG_MAX)
        return static_cast<long long>(boost::any_cast<unsigned long long>(value));
    // For 0.1f, to_chars gives the shortest text "0.1", which strtod reads as the double 0.1, not
    // the float's exact value 0.100000001490116...
    if (type == typeid(float)) {
        char text[64];
        auto end = std::to_chars(text, text + sizeof text, boost::any_cast<float>(value)).ptr;
        *end = 0;
        return std::strtod(text, nullptr);
    }
    if (type == typeid(std::u16string))
        return UTF8FromUTF16(boost::any_cast<const std::u16string&>(value));
    // Every other type, long long and double included, comes back unchanged.
    return value;
}

// Renders a tree for failure messages. The LL and ULL suffixes tell signed from unsigned, data
// shows only its length, and unlisted types show their demangled name.
inline std::string Describe(const boost::any& value)
{
    std::ostringstream out;
    const std::type_info& type = value.type();
    if (type == typeid(dictionary_type)) {
        out << "{";
        for (const auto& entry : boost::any_cast<const dictionary_type&>(value))
            out << '"' << entry.first << "\": " << Describe(entry.second) << ", ";
        out << "}";
    } else if (type == typeid(array_type)) {
        out << "[";
        for (const auto& element : boost::any_cast<const array_type&>(value))
            out << Describe(element) << ", ";
        out << "]";
    } else if (type == typeid(std::string)) {
        out << '"' << boost::any_cast<const std::string&>(value) << '"';
    } else if (type == typeid(long long)) {
        out << boost::any_cast<long long>(value) << "LL";
    } else if (type == typeid(unsigned long long)) {
        out << boost::any_cast<unsigned long long>(value) << "ULL";
    } else if (type == typeid(double)) {
        // to_chars gives the shortest text that reads back to the same double; 64 bytes hold it
        // and the terminator.
        char text[64];
        *std::to_chars(text, text + sizeof text, boost::any_cast<double>(value)).ptr = 0;
        out << text;
    } else if (type == typeid(bool)) {
        out << (boost::any_cast<bool>(value) ? "true" : "false");
    } else if (type == typeid(data_type)) {
        out << "data(" << boost::any_cast<const data_type&>(value).size() << " bytes)";
    } else if (type == typeid(PlistDate)) {
        out << "date(" << boost::any_cast<const PlistDate&>(value).timeAsXMLConvention() << ")";
    } else {
        out << "<" << boost::core::demangle(type.name()) << ">";
    }
    return out.str();
}

// Exact equality of two trees of the readers' types (reals bit for bit, so
// that -0.0 and NaN are told apart and compared as written).
inline bool SameTree(const boost::any& a, const boost::any& b)
{
    // Types must match exactly, so an int never equals a long long of the same value; Normalised
    // brings expected trees to the readers' types.
    if (a.type() != b.type())
        return false;
    const std::type_info& type = a.type();
    if (type == typeid(dictionary_type)) {
        const auto& x = boost::any_cast<const dictionary_type&>(a);
        const auto& y = boost::any_cast<const dictionary_type&>(b);
        if (x.size() != y.size())
            return false;
        // Both dictionaries are walked side by side in iteration order, pairing the n-th entry of
        // one with the n-th of the other.
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
            if (i->first != j->first || !SameTree(i->second, j->second))
                return false;
        return true;
    }
    if (type == typeid(array_type)) {
        const auto& x = boost::any_cast<const array_type&>(a);
        const auto& y = boost::any_cast<const array_type&>(b);
        if (x.size() != y.size())
            return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (!SameTree(x[i], y[i]))
                return false;
        return true;
    }
    if (type == typeid(std::string))
        return boost::any_cast<const std::string&>(a) == boost::any_cast<const std::string&>(b);
    if (type == typeid(long long))
        return boost::any_cast<long long>(a) == boost::any_cast<long long>(b);
    if (type == typeid(unsigned long long))
        return boost::any_cast<unsigned long long>(a) == boost::any_cast<unsigned long long>(b);
    if (type == typeid(double)) {
        const double x = boost::any_cast<double>(a), y = boost::any_cast<double>(b);
        // Compared as bytes: -0.0 differs from 0.0, and a NaN equals only a NaN with the same
        // bits.
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    if (type == typeid(bool))
        return boost::any_cast<bool>(a) == boost::any_cast<bool>(b);
    if (type == typeid(data_type))
        return boost::any_cast<const data_type&>(a) == boost::any_cast<const data_type&>(b);
    if (type == typeid(PlistDate))
        return boost::any_cast<const PlistDate&>(a) == boost::any_cast<const PlistDate&>(b);
    // Unlisted types, such as std::u16string or int, never compare equal, even to themselves.
    return false;
}

inline ::testing::AssertionResult TreesMatch(const boost::any& expected, const boost::any& actual)
{
    if (SameTree(expected, actual))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected " << Describe(expected) << "\n  actual " << Describe(actual);
}

// "D1 01 02" or "d10102" to bytes.
inline std::string FromHex(const std::string& hex)
{
    std::string bytes;
    int high = -1;
    // Any character that is not a hex digit is skipped, spaces included, and a final unpaired
    // digit is dropped. "D1 01 02" and "d10102" both give three bytes.
    for (char c : hex) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            continue;
        if (high < 0) {
            high = digit;
        } else {
            bytes += char(high << 4 | digit);
            high = -1;
        }
    }
    return bytes;
}

// Uppercase digits with one space between bytes, a form FromHex reads back.
inline std::string ToHex(const void* data, size_t size)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        if (i)
            out += ' ';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Writes the low width bytes of value, most significant first; for widths above 8 the extra
// leading bytes are zero. BigEndian(8, 8) gives seven zero bytes then 0x08, and BigEndian(300, 1)
// keeps only 0x2C.
inline std::string BigEndian(uint64_t value, int width)
{
    std::string out;
    for (int i = width - 1; i >= 0; --i)
        out += char(i >= 8 ? 0 : (value >> (8 * i)) & 0xFF);
    return out;
}

// A binary file of the given objects in order, with a correct offset table
// and trailer, as a hand-made or foreign writer's file would be.
inline std::string BuildBinary(const std::vector<std::string>& objects, int offsetWidth = 1, int refWidth = 1,
                               uint64_t topObject = 0)
{
    std::string file = "bplist00";
    std::string table;
    for (const std::string& object : objects) {
        // Each offset is taken before its object is appended, so it is that object's start; the
        // first is 8, just past the header.
        table += BigEndian(file.size(), offsetWidth);
        file += object;
    }
    const uint64_t tableStart = file.size();
    file += table;
    // The 32-byte trailer: six zero bytes, the two widths, then object count, top object and
    // offset-table start as 8-byte big-endian values.
    file += std::string(6, '\0');
    file += char(offsetWidth);
    file += char(refWidth);
    file += BigEndian(objects.size(), 8);
    file += BigEndian(topObject, 8);
    file += BigEndian(tableStart, 8);
    return file;
}

// Serialises with the library's binary writer into memory and copies the object bytes out as a
// string.
inline std::string BinaryOf(const boost::any& value)
{
    Plist::PlistHelperData data;
    Plist::writePlistBinary(data, value);
    return std::string(data.objectBytes.begin(), data.objectBytes.end());
}

inline std::string DataPath(const std::string& name)
{
    return std::string(TW_TEST_DATA) + "/plist/" + name;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A missing file fails the test but still returns an empty string, so the caller keeps running
    // on empty bytes.
    EXPECT_TRUE(in) << "cannot read " << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // ASSERT_TRUE in a void helper ends only this function on failure, not the calling test.
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

// A fresh folder below TMPDIR (or /tmp) for one test, removed with all it
// holds when the object goes: these tests run without the private folder
// the other test programs clear.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        const char* root = std::getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp; mkdtemp replaces the six X characters in
        // place.
        std::string pattern = std::string(root && *root ? root : "/tmp") + "/plisttest-XXXXXX";
        // On failure, path stays empty, which the destructor takes as nothing to remove.
        if (mkdtemp(pattern.data()) == nullptr)
            ADD_FAILURE() << "mkdtemp failed";
        else
            path = pattern;
    }
    ~ScratchFolder()
    {
        // FTW_DEPTH visits a folder's contents before the folder, so remove() finds it empty.
        // FTW_PHYS removes symbolic links themselves instead of following them. At most 16
        // descriptors are held open.
        if (!path.empty())
            nftw(
                path.c_str(), [](const char* name, const struct stat*, int, FTW*) { return remove(name); },
                16, FTW_DEPTH | FTW_PHYS);
    }
    // Not copyable, so one object alone removes the folder.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return path; }

private:
    std::string path;
};

// Reads a buffer that must be refused: any std::exception, and the caller's
// dictionary must come back as it was.  The bytes sit in a heap block of
// exactly their size, so the sanitizer sees any read past them.
inline std::string RefusalOf(const std::string& bytes)
{
    // The sentinel entry makes any change by a refused read show in the comparison below.
    dictionary_type result{{"untouched", std::string("yes")}};
    const dictionary_type before = result;
    // An empty input is passed as a null pointer with length 0.
    std::vector<char> exact(bytes.begin(), bytes.end());
    // Returned unchanged when the read succeeds; callers compare against this exact text.
    std::string what = "(not refused)";
    try {
        // Only std::exception is caught; anything else thrown leaves this function.
        Plist::readPlist(exact.empty() ? nullptr : exact.data(), static_cast<long long>(exact.size()), result);
    } catch (const std::exception& e) {
        what = e.what();
        EXPECT_TRUE(TreesMatch(before, result)) << "a refused read changed the caller's dictionary";
    }
    return what;
}

struct ProcessResult
{
    // Stays -1 when the pipe cannot be made or the child does not exit normally, as after the
    // time-out kill.
    int status = -1;
    std::string out;
};

// Runs a program (no shell) with a time-out, collecting its standard output.
inline ProcessResult RunProcess(const std::vector<std::string>& argv, int timeoutSeconds = 60)
{
    ProcessResult result;
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return result;
    const pid_t pid = fork();
    if (pid == 0) {
        // In the child, the pipe's write end becomes standard output; standard error is left as it
        // was.
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        close(pipeFds[1]);
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        // execv searches no PATH, so argv[0] must be a full path. If it fails, the child exits
        // with 127, which reaches the caller as the status.
        execv(args[0], args.data());
        _exit(127);
    }
    // The parent closes its copy of the write end, so read returns 0 once the child closes its
    // output.
    close(pipeFds[1]);
    const time_t deadline = time(nullptr) + timeoutSeconds;
    char buffer[65536];
    for (;;) {
        pollfd fd = {pipeFds[0], POLLIN, 0};
        // Waits at most one second at a time, so the deadline is checked even while the child
        // writes nothing.
        const int ready = poll(&fd, 1, 1000);
        if (ready > 0) {
            const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            result.out.append(buffer, static_cast<size_t>(n));
        }
        if (time(nullptr) > deadline) {
            // The killed child is still reaped by waitpid below, and its status becomes -1.
            kill(pid, SIGKILL);
            ADD_FAILURE() << argv[0] << " timed out";
            break;
        }
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace PlistTest
