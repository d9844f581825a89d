// The resources folder the build produces: res.zip holds every layout and
// image at its root, layouts parse, no two layouts claim the same name, and
// every image a layout refers to is in the archive.
#include <gtest/gtest.h>

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/regex.h>
#include <wx/wfstream.h>
#include <wx/xml/xml.h>
#include <wx/zipstrm.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "TestSupport.h"

namespace {

// Reads res.zip from the resources folder and returns its entry names in Unix form; if the archive
// cannot be opened the set is empty, which the first test reports as no res.zip.
std::set<wxString> ArchiveEntries()
{
    std::set<wxString> names;
    wxFFileInputStream file(wxString::FromUTF8(tw::test::ResourcesDir()) + "/res.zip");
    if (!file.IsOk())
        return names;
    wxZipInputStream zip(file, wxConvUTF8);
    // GetNextEntry hands over a new entry, or null at the end of the archive; the unique_ptr
    // deletes each one as the next replaces it.
    for (std::unique_ptr<wxZipEntry> entry(zip.GetNextEntry()); entry;
         entry.reset(zip.GetNextEntry()))
        names.insert(entry->GetName(wxPATH_UNIX));
    return names;
}

// Only the files directly in resources/<folder> of the source tree: wxDIR_FILES leaves out
// subfolders and folders themselves.
wxArrayString SourceFiles(const char* folder, const char* pattern)
{
    wxArrayString files;
    wxDir::GetAllFiles(wxString::FromUTF8(tw::test::SourceDir()) + "/resources/" + folder, &files,
                       pattern, wxDIR_FILES);
    return files;
}

// Gathers the text and CDATA of every node at any depth, each followed by a newline so that the
// whitespace-stopped pattern cannot run one node's text into the next.
void CollectText(const wxXmlNode* node, wxString& text)
{
    for (const wxXmlNode* child = node->GetChildren(); child; child = child->GetNext()) {
        if (child->GetType() == wxXML_TEXT_NODE || child->GetType() == wxXML_CDATA_SECTION_NODE)
            text << child->GetContent() << "\n";
        CollectText(child, text);
    }
}

TEST(ResourcesTest, TheArchiveHoldsEveryLayoutAndImageAtItsRoot)
{
    const std::set<wxString> entries = ArchiveEntries();
    ASSERT_FALSE(entries.empty()) << "no res.zip in " << tw::test::ResourcesDir();
    // An image or layout counts as at the root only if its bare file name, with no folder, is an
    // entry.
    for (const char* folder : {"xrc", "images"}) {
        for (const wxString& file : SourceFiles(folder, "*")) {
            const wxString name = wxFileName(file).GetFullName();
            EXPECT_EQ(entries.count(name), 1u) << name;
        }
    }
    // Named outright so the test still fails if the source folders yield no files and the loop
    // above checks nothing.
    for (const char* name : {"MessageBox.xrc", "MainFrame.xrc"})
        EXPECT_EQ(entries.count(name), 1u) << name;
}

TEST(ResourcesTest, LayoutsParseAndNoTwoClaimOneName)
{
    const std::set<wxString> entries = ArchiveEntries();
    std::map<wxString, wxString> owner; // top-level resource name -> file
    // Captures the entry name after the archive prefix, up to a quote, a '<' or whitespace:
    // "res.zip#zip:logo.png" gives "logo.png".
    const wxRegEx reference("res\\.zip#zip:([^<\"[:space:]]+)", wxRE_ADVANCED);
    for (const wxString& file : SourceFiles("xrc", "*.xrc")) {
        SCOPED_TRACE(file.utf8_string());
        wxXmlDocument doc;
        ASSERT_TRUE(doc.Load(file));
        ASSERT_EQ(doc.GetRoot()->GetName(), "resource");
        for (const wxXmlNode* object = doc.GetRoot()->GetChildren(); object;
             object = object->GetNext()) {
            if (object->GetType() != wxXML_ELEMENT_NODE)
                continue;
            const wxString name = object->GetAttribute("name");
            EXPECT_FALSE(name.empty()) << "a top-level object without a name";
            // emplace keeps the first file, so on a repeated name it points at the earlier owner
            // for the message.
            auto [it, added] = owner.emplace(name, file);
            EXPECT_TRUE(added) << name << " is also defined in " << it->second;
        }
        wxString text;
        CollectText(doc.GetRoot(), text);
        // Each pass cuts rest past the end of the whole match, since start and length are relative
        // to rest, so the next Matches finds the next reference.
        for (wxString rest = text; reference.Matches(rest);) {
            size_t start, length;
            reference.GetMatch(&start, &length, 0);
            const wxString image = reference.GetMatch(rest, 1);
            EXPECT_EQ(entries.count(image), 1u) << "missing image " << image;
            rest = rest.Mid(start + length);
        }
    }
    for (const char* name : {"ID_MESSAGEBOX", "ID_YESNOMESSAGEBOX", "ID_MAINFRAME"})
        EXPECT_EQ(owner.count(name), 1u) << name;
}

TEST(ResourcesTest, LooseFilesAndCatalogsAreBesideTheProgram)
{
    const wxString folder = wxString::FromUTF8(tw::test::ResourcesDir());
    // These stay loose files in the resources folder, not entries of res.zip.
    for (const char* name : {"DefaultAppIcon.png", "DefaultStartup.png", "license.txt",
                             "wizzard1.png", "wizzard2.png", "wizzard3.png", "en/lang.mo",
                             "en/en.mo"})
        EXPECT_TRUE(wxFileName::FileExists(folder + "/" + name)) << name;
}

} // namespace
