// tw-test: gui
// The toolkit helpers that need a display: images from res.zip, bold
// labels, enabling a sizer's controls.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <string>

#include "TWLink.h"
#include "TWUtils.h"
#include "TestSupport.h"

namespace {

// Points the resources folder elsewhere for one test.
class ResourcesFolder
{
public:
    // Records whether the variable existed and its value before overriding it, so the destructor
    // can restore the environment exactly.
    explicit ResourcesFolder(const std::string& folder)
    {
        had = wxGetEnv("TOMEWRIGHT_RESOURCES", &previous);
        wxSetEnv("TOMEWRIGHT_RESOURCES", wxString::FromUTF8(folder));
    }
    // Unsetting when there was no variable before means that no test leaves a resources folder set
    // for later tests.
    ~ResourcesFolder()
    {
        if (had)
            wxSetEnv("TOMEWRIGHT_RESOURCES", previous);
        else
            wxUnsetEnv("TOMEWRIGHT_RESOURCES");
    }

private:
    bool had;
    wxString previous;
};

// Writes a solid-colour PNG as a zip entry of the given name; a failed ASSERT here returns only
// from this helper, and the calling test goes on.
void AddPng(wxZipOutputStream& zip, const wxString& name, int width, int height)
{
    wxImage image(width, height);
    image.SetRGB(wxRect(0, 0, width, height), 200, 40, 40);
    zip.PutNextEntry(name);
    ASSERT_TRUE(image.SaveFile(zip, wxBITMAP_TYPE_PNG));
}

TEST(TWUtilsGuiTest, ImagesComeFromTheArchiveByTheirExactName)
{
    // The program's own archive holds the toolbar images.
    const wxBitmap newApp = wxLoadBitmapFromResource("New32.png", wxBITMAP_TYPE_PNG);
    // This is checked before any override, so it uses the default resources location.
    ASSERT_TRUE(newApp.IsOk());
    EXPECT_GT(newApp.GetWidth(), 0);

    const std::string folder = tw::test::MakeTempDir("res");
    {
        wxFFileOutputStream file(wxString::FromUTF8(folder + "/res.zip"));
        // Level -1 is the default compression, and wxConvUTF8 stores the non-ASCII entry name as
        // UTF-8.
        wxZipOutputStream zip(file, -1, wxConvUTF8);
        zip.PutNextDirEntry("images/");
        AddPng(zip, "images/Nested.png", 8, 8);
        AddPng(zip, "Tool.png", 24, 16);
        AddPng(zip, wxString::FromUTF8("B\xc3\xbcrger.png"), 4, 4);
        // An entry that exists but is not a PNG must give an invalid bitmap rather than an error.
        zip.PutNextEntry("Broken.png");
        zip.Write("not a png", 9);
        // Close() finishes the archive; the enclosing block then closes the file before it is
        // read.
        ASSERT_TRUE(zip.Close());
    }
    // The override lasts to the end of the test, and the destructor restores the previous value.
    ResourcesFolder use(folder);
    const wxBitmap tool = wxLoadBitmapFromResource("Tool.png", wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(tool.IsOk());
    EXPECT_EQ(tool.GetSize(), wxSize(24, 16));
    EXPECT_TRUE(wxLoadBitmapFromResource("images/Nested.png", wxBITMAP_TYPE_PNG).IsOk());
    EXPECT_TRUE(
        wxLoadBitmapFromResource(wxString::FromUTF8("B\xc3\xbcrger.png"), wxBITMAP_TYPE_PNG).IsOk());
    // Another case, or the bare name of an entry inside a folder: nothing.
    EXPECT_FALSE(wxLoadBitmapFromResource("tool.png", wxBITMAP_TYPE_PNG).IsOk());
    // Lookup uses the entry's full path inside the archive, so the bare file name of a nested
    // entry matches nothing.
    EXPECT_FALSE(wxLoadBitmapFromResource("Nested.png", wxBITMAP_TYPE_PNG).IsOk());
    // A directory entry holds no image.
    EXPECT_FALSE(wxLoadBitmapFromResource("images/", wxBITMAP_TYPE_PNG).IsOk());
    EXPECT_FALSE(wxLoadBitmapFromResource("Broken.png", wxBITMAP_TYPE_PNG).IsOk());
    EXPECT_FALSE(wxLoadBitmapFromResource("Missing.png", wxBITMAP_TYPE_PNG).IsOk());

    // This folder has no res.zip, so nothing loads; the two overrides are undone in reverse order
    // at the end, leaving the original value.
    ResourcesFolder none(tw::test::MakeTempDir("nores"));
    EXPECT_FALSE(wxLoadBitmapFromResource("Tool.png", wxBITMAP_TYPE_PNG).IsOk());
}

TEST(TWUtilsGuiTest, EnablingASizerLeavesStaticTextsAlone)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "sizer");
    auto* outer = new wxBoxSizer(wxVERTICAL);
    auto* label = new wxStaticText(frame, wxID_ANY, "Name");
    auto* field = new wxTextCtrl(frame, wxID_ANY);
    auto* nested = new wxBoxSizer(wxHORIZONTAL);
    auto* check = new wxCheckBox(frame, wxID_ANY, "Option");
    auto* outside = new wxButton(frame, wxID_ANY, "Outside");
    outer->Add(label);
    outer->Add(field);
    outer->AddSpacer(10);
    auto* help = new wxStaticText(frame, wxID_ANY, "How to");
    nested->Add(check);
    nested->Add(help);
    outer->Add(nested);
    frame->SetSizer(outer);
    // A link is made of a label and stays live as the label does.
    TWLink* link = TWMakeLink(help, [] {});
    ASSERT_NE(link, nullptr);

    // The call reaches into the nested sizer (check is disabled) but leaves static texts enabled,
    // and this includes the link built on help; the button that is in no sizer is untouched.
    wxEnableSizerControls(outer, false);
    EXPECT_TRUE(label->IsEnabled());
    EXPECT_TRUE(link->IsEnabled());
    EXPECT_TRUE(help->IsEnabled());
    EXPECT_FALSE(field->IsEnabled());
    EXPECT_FALSE(check->IsEnabled());
    EXPECT_TRUE(outside->IsEnabled());
    wxEnableSizerControls(outer, true);
    EXPECT_TRUE(field->IsEnabled());
    EXPECT_TRUE(check->IsEnabled());
    // A null sizer is accepted and does nothing.
    wxEnableSizerControls(nullptr, false); // nothing to do
    frame->Destroy();
}

TEST(TWUtilsGuiTest, ASectionsBoxSwitchesTheSizersBesideIt)
{
    // The box and a control of its own sizer stay as they are; the sizers
    // beside it (and theirs) follow; a box outside any sizer changes nothing.
    auto* frame = new wxFrame(nullptr, wxID_ANY, "section");
    auto* section = new wxBoxSizer(wxVERTICAL);
    auto* box = new wxCheckBox(frame, wxID_ANY, "Enable");
    auto* sibling = new wxButton(frame, wxID_ANY, "Sibling");
    auto* rows = new wxBoxSizer(wxVERTICAL);
    auto* field = new wxTextCtrl(frame, wxID_ANY);
    auto* deeper = new wxBoxSizer(wxHORIZONTAL);
    auto* choice = new wxCheckBox(frame, wxID_ANY, "Choice");
    auto* loose = new wxCheckBox(frame, wxID_ANY, "Loose");
    section->Add(box);
    section->Add(sibling);
    rows->Add(field);
    deeper->Add(choice);
    rows->Add(deeper);
    section->Add(rows);
    frame->SetSizer(section);

    // box's own sizer is section: box and sibling, a control placed directly in it, stay enabled,
    // while the sizers placed in section (rows, and deeper inside it) are switched.
    wxEnableSectionOf(box, false);
    EXPECT_TRUE(box->IsEnabled());
    EXPECT_TRUE(sibling->IsEnabled());
    EXPECT_FALSE(field->IsEnabled());
    EXPECT_FALSE(choice->IsEnabled());
    wxEnableSectionOf(box, true);
    EXPECT_TRUE(field->IsEnabled());
    EXPECT_TRUE(choice->IsEnabled());
    // loose belongs to no sizer, so field keeps its state.
    wxEnableSectionOf(loose, false);
    EXPECT_TRUE(field->IsEnabled());
    wxEnableSectionOf(nullptr, false);
    frame->Destroy();
}

TEST(TWUtilsGuiTest, BoldLabelKeepsFaceAndStyle)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bold");
    auto* label = new wxStaticText(frame, wxID_ANY, "Title");
    wxFont italic = label->GetFont();
    italic.SetStyle(wxFONTSTYLE_ITALIC);
    label->SetFont(italic);
    const wxString face = label->GetFont().GetFaceName();
    // Makes the label bold at 15 points; the checks below show that the italic style and the face
    // set before the call are kept.
    wxSetStaticTextBold(label, 15);
    const wxFont font = label->GetFont();
    EXPECT_EQ(font.GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(font.GetPointSize(), 15);
    EXPECT_EQ(font.GetStyle(), wxFONTSTYLE_ITALIC);
    EXPECT_EQ(font.GetFaceName(), face);
    frame->Destroy();
}

} // namespace
