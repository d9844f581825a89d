// CPython's plistlib as a second reader of the files the codec writes.  It
// is as strict as Apple's reader where ours is lenient (it refuses non-ASCII
// bytes in an ASCII string object, integers beyond 64 bits, malformed
// UTF-16), so a file it reads with our values is one a device reads alike.
#pragma once

#include "PlistTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace PlistTest {

inline std::string LowerHex(const void* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// A value as one line of text that both readers can print alike: strings
// as their UTF-8 bytes in quotes (quote, backslash and control bytes as
// \xHH), integers in decimal after "i", reals by their IEEE bits after "r",
// data in hex after "d", dates after "t" as the whole seconds since 1970
// (counted down for earlier dates), dictionary keys in byte order.
inline void AppendView(std::string& out, const std::string& text)
{
    out += '"';
    for (unsigned char byte : text) {
        if (byte < 0x20 || byte == '"' || byte == '\\' || byte == 0x7F) {
            out += "\\x" + LowerHex(&byte, 1);
        } else {
            out += char(byte);
        }
    }
    out += '"';
}

inline void AppendView(std::string& out, const boost::any& value)
{
    const std::type_info& type = value.type();
    if (type == typeid(dictionary_type)) {
        out += '{';
        for (const auto& entry : boost::any_cast<const dictionary_type&>(value)) {
            AppendView(out, entry.first);
            out += ':';
            AppendView(out, entry.second);
            out += ',';
        }
        out += '}';
    } else if (type == typeid(array_type)) {
        out += '[';
        for (const auto& element : boost::any_cast<const array_type&>(value)) {
            AppendView(out, element);
            out += ',';
        }
        out += ']';
    } else if (type == typeid(std::string)) {
        AppendView(out, boost::any_cast<const std::string&>(value));
    } else if (type == typeid(long long)) {
        out += "i" + std::to_string(boost::any_cast<long long>(value));
    } else if (type == typeid(unsigned long long)) {
        out += "i" + std::to_string(boost::any_cast<unsigned long long>(value));
    } else if (type == typeid(double)) {
        const double real = boost::any_cast<double>(value);
        uint64_t bits;
        std::memcpy(&bits, &real, sizeof bits);
        out += "r" + LowerHex(BigEndian(bits, 8).data(), 8);
    } else if (type == typeid(bool)) {
        out += boost::any_cast<bool>(value) ? "true" : "false";
    } else if (type == typeid(data_type)) {
        const data_type& bytes = boost::any_cast<const data_type&>(value);
        out += "d" + LowerHex(bytes.data(), bytes.size());
    } else if (type == typeid(PlistDate)) {
        out += "t" + std::to_string(static_cast<long long>(boost::any_cast<const PlistDate&>(value).timeAsEpoch()));
    } else {
        out += "<" + boost::core::demangle(type.name()) + ">";
    }
}

inline std::string ValueView(const boost::any& value)
{
    std::string out;
    AppendView(out, value);
    return out;
}

// What plistlib reads from each file, one line each in ValueView's text, or
// "!" followed by its refusal.  One interpreter for all of them.
inline std::vector<std::string> PlistlibViews(const std::vector<std::string>& paths)
{
    static const char* const script =
        "import datetime, plistlib, struct, sys\n"
        "EPOCH = datetime.datetime(1970, 1, 1)\n"
        "def text(t):\n"
        "    return b'\"' + b''.join(bytes([x]) if x >= 0x20 and x not in (0x22, 0x5c, 0x7f) else b'\\\\x%02x' % x\n"
        "                           for x in t.encode('utf-8')) + b'\"'\n"
        "def view(v):\n"
        "    if isinstance(v, dict):\n"
        "        return b'{' + b''.join(text(k) + b':' + view(v[k]) + b','\n"
        "                               for k in sorted(v, key=lambda k: k.encode('utf-8'))) + b'}'\n"
        "    if isinstance(v, list):\n"
        "        return b'[' + b''.join(view(e) + b',' for e in v) + b']'\n"
        "    if isinstance(v, bool):\n"
        "        return b'true' if v else b'false'\n"
        "    if isinstance(v, int):\n"
        "        return b'i%d' % v\n"
        "    if isinstance(v, float):\n"
        "        return b'r' + struct.pack('>d', v).hex().encode()\n"
        "    if isinstance(v, str):\n"
        "        return text(v)\n"
        "    if isinstance(v, bytes):\n"
        "        return b'd' + v.hex().encode()\n"
        "    if isinstance(v, datetime.datetime):\n"
        "        d = v - EPOCH\n"
        "        return b't%d' % (d.days * 86400 + d.seconds)\n"
        "    return b'<' + type(v).__name__.encode() + b'>'\n"
        "for path in sys.argv[1:]:\n"
        "    try:\n"
        "        with open(path, 'rb') as f:\n"
        "            line = view(plistlib.load(f))\n"
        "    except Exception as e:\n"
        "        line = ('!' + type(e).__name__ + ': ' + str(e)).encode('utf-8', 'replace').replace(b'\\n', b' ')\n"
        "    sys.stdout.buffer.write(line + b'\\n')\n";
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
    argv.insert(argv.end(), paths.begin(), paths.end());
    const ProcessResult run = RunProcess(argv);
    std::vector<std::string> views;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line))
        views.push_back(line);
    if (run.status != 0 || views.size() != paths.size()) {
        ADD_FAILURE() << "plistlib did not run (status " << run.status << "): " << run.out;
        views.resize(paths.size(), "!(plistlib did not run)");
    }
    return views;
}

// The bytes as a file of their own, for plistlib to read.
inline std::string PlistlibFile(const std::string& bytes)
{
    static const ScratchFolder scratch; // removed when the program ends
    const std::string& folder = scratch.Path();
    static int counter = 0;
    const std::string path = folder + "/written-" + std::to_string(++counter) + ".plist";
    WriteFile(path, bytes);
    return path;
}

// Files the codec wrote and the values plistlib must read from them,
// checked in one run of the interpreter.
class PlistlibExpectations
{
public:
    void Add(const std::string& name, const std::string& bytes, const boost::any& expected)
    {
        _names.push_back(name);
        _paths.push_back(PlistlibFile(bytes));
        _views.push_back(ValueView(expected));
    }

    void Check() const
    {
        const std::vector<std::string> read = PlistlibViews(_paths);
        for (size_t i = 0; i < _paths.size(); ++i)
            EXPECT_EQ(_views[i], read[i]) << _names[i] << " (" << _paths[i] << ")";
    }

private:
    std::vector<std::string> _names, _paths, _views;
};

// The file reads in plistlib as this value (a tree of the readers' types).
inline ::testing::AssertionResult PlistlibReads(const std::string& path, const boost::any& expected)
{
    const std::string view = PlistlibViews({path}).front();
    if (view == ValueView(expected))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << path << "\n  expected " << ValueView(expected) << "\n  plistlib " << view;
}

// The file reads in plistlib as it reads in our codec.
inline ::testing::AssertionResult PlistlibAgrees(const std::string& path)
{
    dictionary_type ours;
    try {
        Plist::readPlist(path, ours);
    } catch (const std::exception& e) {
        return ::testing::AssertionFailure() << path << ": our reader refuses it: " << e.what();
    }
    return PlistlibReads(path, ours);
}

} // namespace PlistTest
