// tw-test: gui
// The provisioning-profile list: both lists in order, deletion from the
// list a line was shown from, the delete button on a multi-selection list.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/xrc/xmlres.h>

#include "DocumentFixture.h"
#include "GuiFixture.h"
#include "ModalHook.h"
#include "TWAppConfig.h"
#include "TWAppController.h"
#include "TWMultiLineText.h"
#include "TWProvisionEditor.h"
#include "TestSupport.h"

using namespace tw::test;

namespace {

class ProvisionEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadProgramResources());
        TWLinkLayoutClasses();
        ResetDocuments();
        source = MakeTempDir("profiles");
    }
    void TearDown() override { TWAppController::Get()->SetProvisionFileChooser({}); }

    // Stores a profile file of that name in one list; its bytes say which.
    std::string Store(ProvisioningTarget target, const std::string& name)
    {
        const std::string dir = MakeTempDir("one");
        const std::string file = dir + "/" + name + ".mobileprovision";
        const std::string bytes = (target == PROVISION_ADHOC ? "adhoc " : "appstore ") + name;
        EXPECT_TRUE(WriteFile(file, bytes));
        EXPECT_TRUE(TWAppConfig::AddProvisionFile(target, wxString::FromUTF8(file)));
        return (TWAppConfig::GetProvisionPath(target, wxString::FromUTF8(name)) + ".mobileprovision")
            .ToStdString();
    }

    static std::vector<wxString> Lines(wxListBox* list)
    {
        std::vector<wxString> lines;
        for (unsigned i = 0; i < list->GetCount(); ++i)
            lines.push_back(list->GetString(i));
        return lines;
    }

    static void Click(wxDialog& dialog, const char* id)
    {
        wxCommandEvent click(wxEVT_BUTTON, XRCID(id));
        dialog.GetEventHandler()->ProcessEvent(click);
    }

    static bool DeleteEnabled(wxDialog& dialog)
    {
        dialog.UpdateWindowUI(wxUPDATE_UI_RECURSE);
        return XRCCTRL(dialog, "ID_DELETE", wxButton)->IsEnabled();
    }

    std::string source;
};

TEST_F(ProvisionEditorTest, BothListsShowAdHocFirstAndDeleteFromTheLineItsList)
{
    const std::string adhocShared = Store(PROVISION_ADHOC, "Shared");
    Store(PROVISION_ADHOC, "Tester");
    const std::string storeShared = Store(PROVISION_APPSTORE, "Shared");
    Store(PROVISION_APPSTORE, "Release");

    TWProvisionEditor editor(nullptr, PROVISION_ALL);
    auto* list = XRCCTRL(editor, "ID_LIST", wxListBox);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Lines(list), (std::vector<wxString>{"Shared", "Tester", "Shared", "Release"}));
    EXPECT_FALSE(DeleteEnabled(editor));

    // The App Store line of "Shared": the ad hoc profile of that name stays.
    list->SetSelection(2);
    EXPECT_TRUE(DeleteEnabled(editor));
    ModalHook hook;
    hook.Answer("ID_YESNOMESSAGEBOX", wxID_NO);
    Click(editor, "ID_DELETE");
    EXPECT_EQ(Lines(list).size(), 4u);
    EXPECT_TRUE(FileExists(storeShared));

    list->SetSelection(2);
    hook.Answer("ID_YESNOMESSAGEBOX", wxID_YES);
    Click(editor, "ID_DELETE");
    EXPECT_EQ(Lines(list), (std::vector<wxString>{"Shared", "Tester", "Release"}));
    EXPECT_FALSE(FileExists(storeShared));
    EXPECT_EQ(ReadFile(adhocShared), "adhoc Shared");
    EXPECT_EQ(TWAppConfig::GetProvisionCount(PROVISION_APPSTORE), 1);
    ASSERT_EQ(hook.Count("ID_YESNOMESSAGEBOX"), 2) << hook.Describe();
    EXPECT_TRUE(hook.Shown()[0].HasText("PromptDeleteProvision"));

    // Several lines at once, the multi-selection enabling the button.
    list->DeselectAll();
    list->SetSelection(0);
    list->SetSelection(2);
    EXPECT_TRUE(DeleteEnabled(editor));
    hook.Answer("ID_YESNOMESSAGEBOX", wxID_YES);
    Click(editor, "ID_DELETE");
    EXPECT_EQ(Lines(list), (std::vector<wxString>{"Tester"}));
    EXPECT_FALSE(FileExists(adhocShared));
    EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
}

TEST_F(ProvisionEditorTest, OneListAndAnEmptyStore)
{
    {
        TWProvisionEditor editor(nullptr, PROVISION_APPSTORE);
        auto* list = XRCCTRL(editor, "ID_LIST", wxListBox);
        EXPECT_EQ(list->GetCount(), 0u);
        EXPECT_FALSE(DeleteEnabled(editor));
        // The import's chooser cancelled: nothing changes, nothing is asked.
        TWAppController::Get()->SetProvisionFileChooser([](wxWindow*) { return wxString(); });
        ModalHook hook;
        Click(editor, "ID_ADD");
        EXPECT_EQ(list->GetCount(), 0u);
        EXPECT_TRUE(hook.Shown().empty()) << hook.Describe();
    }
    Store(PROVISION_ADHOC, "Tester");
    Store(PROVISION_APPSTORE, "Release");
    TWProvisionEditor editor(nullptr, PROVISION_APPSTORE);
    EXPECT_EQ(Lines(XRCCTRL(editor, "ID_LIST", wxListBox)), (std::vector<wxString>{"Release"}));

    ModalHook hook;
    hook.Run("ID_PROVISIONEDITOR", [](wxDialog* dialog) { Click(*dialog, "ID_OK"); });
    EXPECT_EQ(editor.ShowModal(), wxID_CANCEL);
}

TEST_F(ProvisionEditorTest, TitleSaysWhichList)
{
    const struct
    {
        ProvisioningTarget target;
        const char* title;
    } rows[] = {
        {PROVISION_ADHOC, "ProvisionEditor_TitleAdHoc"},
        {PROVISION_APPSTORE, "ProvisionEditor_TitleAppStore"},
        {PROVISION_ALL, "ProvisionEditor_TitleAll"},
    };
    for (const auto& row : rows) {
        TWProvisionEditor editor(nullptr, row.target);
        EXPECT_EQ(editor.GetTitle(), row.title);
    }
}

} // namespace
