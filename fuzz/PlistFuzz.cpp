// libFuzzer target for the property-list reader: any input must either read
// or throw a std::exception; the sanitizers catch everything else.  A tree
// that reads is written back in both forms, and its binary form must read
// back as the very same tree.  The one tree the binary writer may refuse is
// one holding text that is not UTF-8 (the readers take such bytes as they
// stand; no UTF-16 object can hold them).
#include "plist/Plist.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <sstream>

namespace {

bool Same(const boost::any& a, const boost::any& b)
{
    if (a.type() != b.type())
        return false;
    if (const auto* x = boost::any_cast<Plist::dictionary_type>(&a)) {
        const auto& y = boost::any_cast<const Plist::dictionary_type&>(b);
        if (x->size() != y.size())
            return false;
        for (auto i = x->begin(), j = y.begin(); i != x->end(); ++i, ++j)
            if (i->first != j->first || !Same(i->second, j->second))
                return false;
        return true;
    }
    if (const auto* x = boost::any_cast<Plist::array_type>(&a)) {
        const auto& y = boost::any_cast<const Plist::array_type&>(b);
        if (x->size() != y.size())
            return false;
        for (size_t i = 0; i < x->size(); ++i)
            if (!Same((*x)[i], y[i]))
                return false;
        return true;
    }
    if (const auto* x = boost::any_cast<std::string>(&a))
        return *x == boost::any_cast<const std::string&>(b);
    if (const auto* x = boost::any_cast<long long>(&a))
        return *x == boost::any_cast<long long>(b);
    if (const auto* x = boost::any_cast<unsigned long long>(&a))
        return *x == boost::any_cast<unsigned long long>(b);
    if (const auto* x = boost::any_cast<double>(&a)) {
        const double y = boost::any_cast<double>(b);
        return std::memcmp(x, &y, sizeof y) == 0;
    }
    if (const auto* x = boost::any_cast<bool>(&a))
        return *x == boost::any_cast<bool>(b);
    if (const auto* x = boost::any_cast<Plist::data_type>(&a))
        return *x == boost::any_cast<const Plist::data_type&>(b);
    if (const auto* x = boost::any_cast<PlistDate>(&a))
        return *x == boost::any_cast<const PlistDate&>(b);
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Plist::dictionary_type result;
    try {
        Plist::readPlist(reinterpret_cast<const char*>(data), static_cast<long long>(size), result);
    } catch (const std::exception&) {
        return 0;
    }
    Plist::PlistHelperData binary;
    try {
        Plist::writePlistBinary(binary, result);
    } catch (const std::runtime_error& e) {
        if (std::strcmp(e.what(), "Plist: string is not valid UTF-8") != 0)
            __builtin_trap();
        return 0;
    }
    Plist::dictionary_type again;
    Plist::readPlist(reinterpret_cast<const char*>(binary.objectBytes.data()),
                     static_cast<long long>(binary.objectBytes.size()), again);
    if (!Same(boost::any(result), boost::any(again)))
        __builtin_trap();
    std::ostringstream xml;
    Plist::writePlistXML(xml, result);
    return 0;
}
