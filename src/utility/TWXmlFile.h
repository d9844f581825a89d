// XML files of the program: lists built in linear time, the bounded loader
// every file is read with, and the atomic save of a document.
#pragma once

#include <wx/string.h>

#include <string>

class wxXmlDocument;
class wxXmlNode;

// Serialises an XML document (UTF-8, the given indentation) and saves it
// with wxSaveFileAtomically.
bool wxSaveXmlAtomically(const wxXmlDocument& doc, const wxString& path, int indent = 2);

// Appends children to one element, each in the same short time however many
// it has: wxXmlNode::AddChild walks the whole list of children for every
// child it adds, so a list of n built with it takes n * n / 2 steps (seconds
// for an index of 20,000 books).  Every writer of a file builds its lists
// through this.
class TWXmlAppender
{
public:
    // New children go after those parent holds already.
    explicit TWXmlAppender(wxXmlNode* parent);

    // child becomes parent's last child; returns child.
    wxXmlNode* Append(wxXmlNode* child);
    // A new element of that name, appended.
    wxXmlNode* AppendElement(const wxString& name);

private:
    wxXmlNode* parent;
    wxXmlNode* last = nullptr;
};

// The deepest nesting of elements the program reads.  No file it reads
// comes near it; the toolkit frees a document's tree recursively, and a
// file nested some hundred thousand levels deep would overflow the stack.
constexpr int kXmlMaxDepth = 256;

// Every XML file of the program is read through these: the tree
// wxXmlDocument::Load builds, in whatever encoding the document declares,
// but a document nested deeper than kXmlMaxDepth, and one that declares an
// entity (in its DOCTYPE), do not load (false, as for one that is not
// well-formed): the parse that builds the tree stops there, so the memory
// a load takes stays within a few times the document's size.  A file is
// read with wxReadFileBytes, at most kMaxDataFileSize bytes (a larger one
// logs that alone).  Nothing else is logged: each caller says what failed
// in its own words.
//
// The tree takes some 40 times the bytes of a document of empty elements;
// a reader that needs the root element alone (its attributes) asks for
// RootOnly: the whole document is still checked, but nothing below the
// root is kept.
enum class TWXmlTree
{
    Whole,
    RootOnly,
};
bool wxLoadXmlBounded(wxXmlDocument& doc, const std::string& bytes, TWXmlTree tree = TWXmlTree::Whole);
bool wxLoadXmlBounded(wxXmlDocument& doc, const wxString& path, TWXmlTree tree = TWXmlTree::Whole);
