#include "TWXmlFile.h"

#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/strconv.h>
#include <wx/xml/xml.h>

#include <expat.h>

#include <cstring>
#include <memory>
#include <vector>

#include "TWAtomicSave.h"
#include "TWInputFile.h"

bool wxSaveXmlAtomically(const wxXmlDocument& doc, const wxString& path, int indent)
{
    wxMemoryOutputStream out;
    if (!doc.Save(out, indent)) {
        wxLogError("Cannot serialise %s", path);
        return false;
    }
    const size_t size = out.GetSize();
    std::string bytes(size, '\0');
    out.CopyTo(bytes.data(), size);
    return wxSaveFileAtomically(path, bytes);
}

TWXmlAppender::TWXmlAppender(wxXmlNode* parent) : parent(parent)
{
    for (wxXmlNode* child = parent->GetChildren(); child; child = child->GetNext())
        last = child;
}

wxXmlNode* TWXmlAppender::Append(wxXmlNode* child)
{
    child->SetParent(parent);
    child->SetNext(nullptr);
    if (last)
        last->SetNext(child);
    else
        parent->SetChildren(child);
    last = child;
    return child;
}

wxXmlNode* TWXmlAppender::AppendElement(const wxString& name)
{
    return Append(new wxXmlNode(wxXML_ELEMENT_NODE, name));
}

namespace {

// Builds the tree wxXmlDocument::Load builds (elements with their
// attributes in order, text that is not blank, CDATA sections, comments
// inside the root; no processing instructions, which no file of the program
// holds) from one expat parse that also bounds the depth: what is counted is
// what is built, so no declaration or encoding can make the two differ.
// The toolkit's loader is not used: it reads in pieces of one kilobyte, and
// expat before 2.6 scans a start tag again from its beginning for every
// piece, so a long attribute costs time in the square of its length; its
// general converter also costs more than the rest of the load for a list of
// a thousand apps.
struct TreeBuilder
{
    XML_Parser parser = nullptr;
    int depth = 0; // of the element being read
    std::unique_ptr<wxXmlNode> root;
    wxXmlNode* current = nullptr;
    wxXmlNode* lastChild = nullptr; // of current
    std::string text;               // character data not yet added
    std::wstring wide;              // kept between texts: its room is reused
    wxXmlDoctype doctype;
    bool rootOnly = false;

    // A name or value from the parser, written into target.  The parser
    // hands over UTF-8 it has checked, whatever the document's encoding, so
    // it is decoded here in one pass and copied once, without the toolkit's
    // converter (which measures, converts and copies again).
    void AssignText(wxString& target, const XML_Char* utf8, size_t length)
    {
        static_assert(sizeof(wchar_t) == 4, "a character is one wchar_t");
        if (wide.size() < length)
            wide.resize(length);
        size_t count = 0;
        for (size_t i = 0; i < length; ++count) {
            const auto lead = static_cast<unsigned char>(utf8[i++]);
            size_t more = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
            char32_t c = more == 0 ? lead : lead & (0x3F >> more);
            for (; more > 0 && i < length; --more)
                c = c << 6 | (static_cast<unsigned char>(utf8[i++]) & 0x3F);
            wide[count] = static_cast<wchar_t>(c);
        }
        target.assign(wide.data(), count);
    }

    wxString ToText(const XML_Char* utf8, size_t length)
    {
        wxString result;
        AssignText(result, utf8, length);
        return result;
    }

    void Append(wxXmlNode* node)
    {
        // Linked by hand: AddChild walks the whole list for every child.
        node->SetParent(current);
        if (lastChild)
            lastChild->SetNext(node);
        else
            current->SetChildren(node);
        lastChild = node;
    }

    void FlushText()
    {
        if (!text.empty() && current && text.find_first_not_of(" \t\r\n") != std::string::npos)
            Append(new wxXmlNode(wxXML_TEXT_NODE, "text", ToText(text.data(), text.size())));
        text.clear();
    }

    static void OnStart(void* data, const XML_Char* name, const XML_Char** attributes)
    {
        auto* self = static_cast<TreeBuilder*>(data);
        if (++self->depth > kXmlMaxDepth) {
            // Unreadable then, as a document that is not well-formed.
            XML_StopParser(self->parser, XML_FALSE);
            return;
        }
        if (self->rootOnly && self->root)
            return;
        self->FlushText();
        auto* node = new wxXmlNode(wxXML_ELEMENT_NODE, self->ToText(name, std::strlen(name)));
        wxXmlAttribute* last = nullptr;
        for (const XML_Char** a = attributes; a[0] && a[1]; a += 2) {
            // Written in place: the toolkit's strings cannot be moved, and
            // a copy of a finished one would allocate every name and value
            // twice.
            auto* attribute = new wxXmlAttribute;
            self->AssignText(const_cast<wxString&>(attribute->GetName()), a[0], std::strlen(a[0]));
            self->AssignText(const_cast<wxString&>(attribute->GetValue()), a[1], std::strlen(a[1]));
            if (last)
                last->SetNext(attribute);
            else
                node->SetAttributes(attribute);
            last = attribute;
        }
        if (self->current)
            self->Append(node);
        else
            self->root.reset(node);
        self->current = node;
        self->lastChild = nullptr;
    }

    static void OnEnd(void* data, const XML_Char*)
    {
        auto* self = static_cast<TreeBuilder*>(data);
        if (--self->depth > 0 && self->rootOnly)
            return;
        self->FlushText();
        self->lastChild = self->current;
        self->current = self->current->GetParent();
    }

    static void OnText(void* data, const XML_Char* chars, int length)
    {
        static_cast<TreeBuilder*>(data)->text.append(chars, static_cast<size_t>(length));
    }

    static void OnCDataStart(void* data)
    {
        auto* self = static_cast<TreeBuilder*>(data);
        self->FlushText();
    }

    // A section is kept even when empty or blank, as the toolkit keeps it.
    static void OnCDataEnd(void* data)
    {
        auto* self = static_cast<TreeBuilder*>(data);
        if (self->current)
            self->Append(new wxXmlNode(wxXML_CDATA_SECTION_NODE, "cdata",
                                       self->ToText(self->text.data(), self->text.size())));
        self->text.clear();
    }

    static void OnComment(void* data, const XML_Char* comment)
    {
        auto* self = static_cast<TreeBuilder*>(data);
        self->FlushText();
        if (self->current)
            self->Append(new wxXmlNode(wxXML_COMMENT_NODE, "comment",
                                       self->ToText(comment, std::strlen(comment))));
    }

    // Kept as the toolkit's own loader keeps it: a document saved again
    // keeps its declaration.
    static void OnDoctype(void* data, const XML_Char* name, const XML_Char* systemId,
                          const XML_Char* publicId, int)
    {
        auto* self = static_cast<TreeBuilder*>(data);
        auto text = [self](const XML_Char* value) {
            return value ? self->ToText(value, std::strlen(value)) : wxString();
        };
        self->doctype = wxXmlDoctype(text(name), text(systemId), text(publicId));
    }

    // No file the program reads declares an entity, and one entity used a
    // few dozen times expands a file of megabytes into gigabytes of tree:
    // below the parser's own amplification limit.  Any declaration makes
    // the document unreadable, before anything is expanded: a parse stopped
    // for good from a handler fails, as one of a document that is not
    // well-formed.
    static void OnEntityDeclaration(void* data, const XML_Char*, int, const XML_Char*, int,
                                    const XML_Char*, const XML_Char*, const XML_Char*,
                                    const XML_Char*)
    {
        XML_StopParser(static_cast<TreeBuilder*>(data)->parser, XML_FALSE);
    }

    // An encoding expat has no table of its own for (windows-1252,
    // ISO-8859-2, ...): a table of its 256 bytes, as the toolkit's loader
    // makes one.  Only encodings of one byte a character can be described
    // so; a byte the encoding leaves undefined is an error where it occurs.
    static int OnUnknownEncoding(void*, const XML_Char* name, XML_Encoding* info)
    {
        wxCSConv conv(wxString::FromUTF8(name));
        if (!conv.IsOk())
            return XML_STATUS_ERROR;
        for (int byte = 0; byte < 256; ++byte) {
            const char in = static_cast<char>(byte);
            wchar_t out[2];
            info->map[byte] = conv.ToWChar(out, 2, &in, 1) == 1 ? static_cast<int>(out[0]) : -1;
        }
        info->data = nullptr;
        info->convert = nullptr;
        info->release = nullptr;
        return XML_STATUS_OK;
    }
};

} // namespace

bool wxLoadXmlBounded(wxXmlDocument& doc, const std::string& bytes, TWXmlTree tree)
{
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser)
        return false;
    TreeBuilder builder;
    builder.parser = parser;
    builder.rootOnly = tree == TWXmlTree::RootOnly;
    XML_SetUserData(parser, &builder);
    XML_SetElementHandler(parser, TreeBuilder::OnStart, TreeBuilder::OnEnd);
    if (!builder.rootOnly) {
        XML_SetCharacterDataHandler(parser, TreeBuilder::OnText);
        XML_SetCdataSectionHandler(parser, TreeBuilder::OnCDataStart, TreeBuilder::OnCDataEnd);
        XML_SetCommentHandler(parser, TreeBuilder::OnComment);
    }
    XML_SetUnknownEncodingHandler(parser, TreeBuilder::OnUnknownEncoding, nullptr);
    XML_SetStartDoctypeDeclHandler(parser, TreeBuilder::OnDoctype);
    XML_SetEntityDeclHandler(parser, TreeBuilder::OnEntityDeclaration);
    // In as few pieces as the parser's int length allows: a token cut
    // between two pieces is scanned again from its start.
    const size_t piece = 1u << 30;
    bool parsed = true;
    for (size_t at = 0; parsed;) {
        const size_t length = std::min(piece, bytes.size() - at);
        const bool last = at + length == bytes.size();
        parsed = XML_Parse(parser, bytes.data() + at, static_cast<int>(length), last) == XML_STATUS_OK;
        at += length;
        if (last)
            break;
    }
    XML_ParserFree(parser);
    if (!parsed || !builder.root)
        return false;
    doc.SetRoot(builder.root.release());
    doc.SetDoctype(builder.doctype);
    return true;
}

bool wxLoadXmlBounded(wxXmlDocument& doc, const wxString& path, TWXmlTree tree)
{
    std::string bytes;
    return wxReadFileBytes(path, bytes, kMaxDataFileSize) && wxLoadXmlBounded(doc, bytes, tree);
}
