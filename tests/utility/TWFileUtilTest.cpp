#include <gtest/gtest.h>

#include <sys/stat.h>

#include "TWFileUtil.h"
#include "TestSupport.h"

#include <wx/log.h>
#include <wx/xml/xml.h>

using namespace tw::test;

TEST(AtomicSave, ReplacesWholeFileAndKeepsItsMode)
{
    std::string dir = MakeTempDir();
    std::string path = dir + "/a.txt";
    ASSERT_TRUE(WriteFile(path, "old contents that are longer"));
    ::chmod(path.c_str(), 0600);
    ASSERT_TRUE(wxSaveFileAtomically(wxString::FromUTF8(path), std::string("new")));
    EXPECT_EQ(ReadFile(path), "new");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(AtomicSave, FailureLeavesOldFileAndNoTemporary)
{
    std::string dir = MakeTempDir();
    // A folder that is not writable: the temporary file cannot be made.
    std::string sub = dir + "/ro";
    ::mkdir(sub.c_str(), 0700);
    ASSERT_TRUE(WriteFile(sub + "/f", "keep"));
    ::chmod(sub.c_str(), 0500);
    bool rootCanWrite = ::access(sub.c_str(), W_OK) == 0;
    if (!rootCanWrite) {
        wxLogNull quiet;
        EXPECT_FALSE(wxSaveFileAtomically(wxString::FromUTF8(sub + "/f"), std::string("lost")));
        EXPECT_EQ(ReadFile(sub + "/f"), "keep");
    }
    ::chmod(sub.c_str(), 0700);
    // A target inside a missing folder fails too.
    wxLogNull quiet;
    EXPECT_FALSE(wxSaveFileAtomically(wxString::FromUTF8(dir + "/missing/f"), std::string("x")));
    EXPECT_FALSE(FileExists(dir + "/missing"));
}

TEST(AtomicSave, XmlDocumentWithTwoSpaceIndent)
{
    std::string dir = MakeTempDir();
    wxXmlDocument doc;
    auto* root = new wxXmlNode(wxXML_ELEMENT_NODE, "root");
    root->AddAttribute("a", "1");
    root->AddChild(new wxXmlNode(wxXML_ELEMENT_NODE, "child"));
    doc.SetRoot(root);
    ASSERT_TRUE(wxSaveXmlAtomically(doc, wxString::FromUTF8(dir + "/d.xml")));
    std::string text = ReadFile(dir + "/d.xml");
    EXPECT_NE(text.find("<root a=\"1\">\n  <child/>\n</root>"), std::string::npos) << text;
}
