// plutil: our stand-in for Apple's property-list tool, on our own codec,
// reading as strictly as Apple's reader (a binary ASCII string object with a
// byte of 0x80 or above makes the list invalid).
//
//   plutil -p FILE                        print in Apple's "Key" => value form
//   plutil -lint FILE...                  "FILE: OK" for each readable list
//   plutil -convert xml1|binary1 [-o OUT] FILE
#include "ToolSupport.h"

#include "plist/PlistDate.hpp"

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using namespace tw::tools;

namespace {

int Usage()
{
    std::cerr << "usage: plutil -p file\n"
                 "       plutil -lint file...\n"
                 "       plutil -convert xml1|binary1 [-o out] file\n";
    return 2;
}

// Wraps text in double quotes and escapes only quote, backslash, newline and tab with a backslash.
// Every other byte, including other control bytes, passes through unchanged, so a"b comes out as
// "a\"b".
std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out + "\"";
}

// Tries precisions 1 to 17 and returns the first one whose strtod parse compares equal to the
// value, so 0.1 prints as 0.1 and not as 0.10000000000000001. The %.17g text is used only when no
// precision round-trips, as for NaN, which never compares equal to itself.
std::string Real(double value)
{
    char text[64];
    snprintf(text, sizeof text, "%.17g", value);
    // The shortest text that reads back the same value.
    for (int precision = 1; precision <= 17; ++precision) {
        char shorter[64];
        snprintf(shorter, sizeof shorter, "%.*g", precision, value);
        if (strtod(shorter, nullptr) == value)
            return shorter;
    }
    return text;
}

// Type is tested by any_cast in the order below, so a value held as any other type, such as int,
// prints <unknown>. Containers open on the current line and put each entry on its own line, two
// spaces deeper than depth. They close at depth's indent with no trailing newline, leaving the
// line end to the caller.
void Print(std::ostream& out, const boost::any& value, int depth)
{
    std::string indent(2 * depth, ' ');
    if (const PlistDictionary* dict = boost::any_cast<PlistDictionary>(&value)) {
        out << "{\n";
        // Keys come out in the dictionary's own iteration order, each quoted with the same
        // escaping as string values.
        for (const auto& [key, child] : *dict) {
            out << indent << "  " << Quoted(key) << " => ";
            Print(out, child, depth + 1);
            out << "\n";
        }
        out << indent << "}";
    } else if (const PlistArray* array = boost::any_cast<PlistArray>(&value)) {
        out << "[\n";
        for (size_t i = 0; i < array->size(); ++i) {
            // Array entries are labelled with their zero-based index in place of a key.
            out << indent << "  " << i << " => ";
            Print(out, (*array)[i], depth + 1);
            out << "\n";
        }
        out << indent << "]";
    } else if (const std::string* text = boost::any_cast<std::string>(&value)) {
        out << Quoted(*text);
    } else if (const long long* integer = boost::any_cast<long long>(&value)) {
        out << *integer;
    } else if (const unsigned long long* large = boost::any_cast<unsigned long long>(&value)) {
        out << *large;
    } else if (const double* real = boost::any_cast<double>(&value)) {
        out << Real(*real);
    } else if (const bool* flag = boost::any_cast<bool>(&value)) {
        out << (*flag ? "true" : "false");
    } else if (const PlistData* data = boost::any_cast<PlistData>(&value)) {
        static const char digits[] = "0123456789abcdef";
        out << "{length = " << data->size() << ", bytes = 0x";
        // Data of up to 24 bytes is shown in full as lowercase hex; longer data shows its first 8
        // bytes, "... " and its last 8. For example, 30 bytes print 16 hex digits, "... " and 16
        // more, after "length = 30".
        size_t shown = data->size() <= 24 ? data->size() : 8;
        for (size_t i = 0; i < shown; ++i)
            out << digits[(unsigned char)(*data)[i] >> 4] << digits[(unsigned char)(*data)[i] & 15];
        if (shown < data->size()) {
            out << "... ";
            for (size_t i = data->size() - 8; i < data->size(); ++i)
                out << digits[(unsigned char)(*data)[i] >> 4] << digits[(unsigned char)(*data)[i] & 15];
        }
        out << "}";
    } else if (const PlistDate* date = boost::any_cast<PlistDate>(&value)) {
        // The date is printed in UTC at whole-second resolution, since timeAsEpoch yields a
        // time_t.
        time_t t = date->timeAsEpoch();
        char text[40];
        struct tm tm;
        gmtime_r(&t, &tm);
        strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &tm);
        out << text;
    } else {
        out << "<unknown>";
    }
}

// The strict reader must yield a dictionary root; on failure the path and the reader's message go
// to standard error and the status is 1.
int PrintFile(const std::string& path)
{
    PlistDictionary root;
    std::string error;
    if (!ReadPlistStrictly(path, root, error)) {
        std::cerr << path << ": " << error << "\n";
        return 1;
    }
    std::ostringstream out;
    Print(out, root, 0);
    std::cout << out.str() << "\n";
    return 0;
}

// Every file is checked even after one fails. Failures are reported on standard output beside the
// path, like the OK lines, and any failure makes the status 1.
int Lint(const std::vector<std::string>& files)
{
    int status = 0;
    for (const std::string& path : files) {
        PlistDictionary root;
        std::string error;
        if (ReadPlistStrictly(path, root, error)) {
            std::cout << path << ": OK\n";
        } else {
            std::cout << path << ": " << error << "\n";
            status = 1;
        }
    }
    return status;
}

// Without -o the converted bytes replace the input file. The format name is only checked after the
// file has been read successfully.
int Convert(const std::string& format, const std::string& out, const std::string& path)
{
    PlistDictionary root;
    std::string error, bytes;
    if (!ReadPlistStrictly(path, root, error)) {
        std::cerr << path << ": " << error << "\n";
        return 1;
    }
    // The comma expression stores the message before yielding false, so the report below names the
    // unknown format.
    bool ok = format == "xml1" ? PlistToXML(root, bytes, error)
              : format == "binary1" ? PlistToBinary(root, bytes, error)
                                    : (error = "unknown format " + format, false);
    if (!ok || !WriteFileAtomically(out.empty() ? path : out, bytes)) {
        // A successful conversion leaves error empty, so an empty error here means the write
        // itself failed.
        std::cerr << path << ": " << (error.empty() ? "cannot be written" : error) << "\n";
        return 1;
    }
    return 0;
}

} // namespace

// -p takes exactly one file and -lint one or more. -convert takes the format first, then -o and
// the file in any order; anything else prints usage with status 2.
int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "-p")
        return PrintFile(args[1]);
    if (args.size() >= 2 && args[0] == "-lint")
        return Lint(std::vector<std::string>(args.begin() + 1, args.end()));
    if (args.size() >= 3 && args[0] == "-convert") {
        std::string out;
        std::string file;
        for (size_t i = 2; i < args.size(); ++i) {
            // A trailing -o with no value is taken as the file name. Each other argument replaces
            // the file, so the last one wins: "-convert xml1 a.plist -o b.plist" writes b.plist
            // from a.plist.
            if (args[i] == "-o" && i + 1 < args.size())
                out = args[++i];
            else
                file = args[i];
        }
        if (file.empty())
            return Usage();
        return Convert(args[1], out, file);
    }
    return Usage();
}
