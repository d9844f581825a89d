// libFuzzer target for the bounded XML loader every XML file of the program
// goes through: any bytes either load or give false, and a tree that loads
// is never deeper than the bound (the toolkit frees it recursively).  The
// same bytes loaded for their root alone (the book descriptions' mode) load
// exactly when the whole tree does, with the same root, its attributes in
// order, and nothing below it.  The sanitizers and libFuzzer's memory and
// time limits catch everything else.
#include "FuzzSupport.h"
#include "TWXmlFile.h"

#include <wx/xml/xml.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tw::fuzz::SetUp();
    return 0;
}

namespace {

bool SameAttributes(const wxXmlNode& a, const wxXmlNode& b)
{
    const wxXmlAttribute* x = a.GetAttributes();
    const wxXmlAttribute* y = b.GetAttributes();
    for (; x && y; x = x->GetNext(), y = y->GetNext())
        if (x->GetName() != y->GetName() || x->GetValue() != y->GetValue())
            return false;
    return !x && !y;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    wxXmlDocument doc;
    const bool loaded = wxLoadXmlBounded(doc, bytes);
    wxXmlDocument rootOnly;
    if (wxLoadXmlBounded(rootOnly, bytes, TWXmlTree::RootOnly) != loaded)
        __builtin_trap();
    if (!loaded)
        return 0;
    const wxXmlNode* root = rootOnly.GetRoot();
    if (!root || root->GetName() != doc.GetRoot()->GetName() || root->GetChildren() ||
        !SameAttributes(*root, *doc.GetRoot()))
        __builtin_trap();
    // Walked without recursion: the walk must not be what overflows.
    std::vector<std::pair<const wxXmlNode*, int>> open;
    open.emplace_back(doc.GetRoot(), 1);
    while (!open.empty()) {
        const auto [node, depth] = open.back();
        open.pop_back();
        // The bound is on the nesting of elements; a text inside the
        // deepest one is no level of its own.
        if (node->GetType() == wxXML_ELEMENT_NODE && depth > kXmlMaxDepth)
            __builtin_trap();
        (void)node->GetContent().utf8_string();
        for (const wxXmlAttribute* a = node->GetAttributes(); a; a = a->GetNext())
            (void)a->GetValue().utf8_string();
        for (const wxXmlNode* child = node->GetChildren(); child; child = child->GetNext())
            open.emplace_back(child, depth + 1);
    }
    return 0;
}
