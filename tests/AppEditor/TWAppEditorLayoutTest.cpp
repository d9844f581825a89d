// tw-test: gui serial
// Every page of the property sheets and of the new-app wizard, and the book
// and subscription editors, at their default sizes: no control leaves its
// parent's area, no two controls overlap, no label is cut.  With
// TW_SCREENSHOTS=<folder> each page is also saved there as a PNG.
#include <gtest/gtest.h>

#include <wx/anybutton.h>
#include <wx/bookctrl.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/wizard.h>
#include <wx/xrc/xmlres.h>

#include "DocumentFixture.h"
#include "GuiFixture.h"
#include "ModalHook.h"
#include "TWApp.h"
#include "TWAppPropertyEditor.h"
#include "TWMultiLineText.h"
#include "TWNewAppWizard.h"
#include "TWPublicationEditor.h"
#include "TWSubscriptEdit.h"
#include "TestSupport.h"

using namespace tw::test;

namespace {

bool IsLeaf(wxWindow* window)
{
    return wxDynamicCast(window, wxStaticText) || dynamic_cast<wxAnyButton*>(window) ||
           wxDynamicCast(window, wxChoice) || wxDynamicCast(window, wxTextCtrl) ||
           wxDynamicCast(window, wxCheckBox) || wxDynamicCast(window, wxRadioButton);
}

void Leaves(wxWindow* window, std::vector<wxWindow*>& out)
{
    for (wxWindow* child : window->GetChildren()) {
        if (!child->IsShown() || child->IsTopLevel())
            continue;
        if (IsLeaf(child))
            out.push_back(child);
        else
            Leaves(child, out);
    }
}

wxString Describe(wxWindow* w)
{
    const wxRect r = w->GetScreenRect();
    return w->GetName() + " \"" + w->GetLabel() + "\"" +
           wxString::Format(" at %d,%d %dx%d", r.x, r.y, r.width, r.height);
}

void Check(wxWindow* area, wxTopLevelWindow* top, const wxString& name)
{
    SCOPED_TRACE(name.ToStdString());
    Spin(300);
    std::vector<wxWindow*> leaves;
    Leaves(area, leaves);
    ASSERT_FALSE(leaves.empty());
    const wxRect client = top->GetScreenRect();
    for (size_t i = 0; i < leaves.size(); ++i) {
        wxWindow* leaf = leaves[i];
        const wxRect own = leaf->GetScreenRect();
        if (own.width <= 0 || own.height <= 0)
            continue;
        EXPECT_TRUE(leaf->GetParent()->GetScreenRect().Contains(own)) << Describe(leaf);
        EXPECT_TRUE(client.Contains(own)) << Describe(leaf) << " leaves the window";
        if (auto* label = wxDynamicCast(leaf, wxStaticText))
            if (!label->GetLabel().empty() && !(label->GetWindowStyle() & wxST_ELLIPSIZE_MIDDLE))
                EXPECT_GE(own.width, label->GetBestSize().x) << Describe(leaf) << " is cut";
        for (size_t j = i + 1; j < leaves.size(); ++j) {
            const wxRect other = leaves[j]->GetScreenRect();
            if (other.width > 0 && other.height > 0 && leaves[j]->GetParent() == leaf->GetParent())
                EXPECT_FALSE(own.Intersects(other)) << Describe(leaf) << " overlaps " << Describe(leaves[j]);
        }
    }
    wxString folder;
    if (wxGetEnv("TW_SCREENSHOTS", &folder) && !folder.empty()) {
        top->Raise();
        Spin(300);
        RunProcess({"import", "-window", "root", (folder + "/" + name + ".png").ToStdString()}, nullptr, 30);
    }
}

class AppEditorLayoutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadProgramResources());
        TWLinkLayoutClasses();
        ResetDocuments();
        app = MakeListedApp("Layout Shelf", {MakeEBookFolder(MakeTempDir("b"), "A Book")});
    }
    TWApp* app = nullptr;
};

TEST_F(AppEditorLayoutTest, SheetPages)
{
    for (TWApp* which : {app, static_cast<TWApp*>(nullptr)}) {
        TWAppPropertyEditor sheet(which);
        sheet.Show();
        SpinUntil([&] { return sheet.IsShownOnScreen(); });
        wxBookCtrlBase* book = sheet.GetBookCtrl();
        for (size_t i = 0; i < book->GetPageCount(); ++i) {
            book->SetSelection(i);
            Check(book->GetPage(i), &sheet,
                  wxString(which ? "Sheet-" : "Settings-") + book->GetPage(i)->GetName());
        }
        sheet.Hide();
    }
}

TEST_F(AppEditorLayoutTest, WizardPages)
{
    auto fresh = std::make_unique<TWApp>();
    auto* wizard = new TWNewAppWizard(fresh.get());
    ModalHook hook;
    hook.Run("ID_NEWAPPWIZARD", [&](wxDialog* dialog) {
        auto* w = static_cast<wxWizard*>(dialog);
        for (wxWizardPage* page = wizard->GetFirstPage(); page; page = page->GetNext()) {
            if (page != w->GetCurrentPage())
                w->ShowPage(page, true);
            Check(page, w, "Wizard-" + page->GetName());
        }
        dialog->EndModal(wxID_CANCEL);
    });
    wizard->RunModel();
    wizard->Destroy();
    Spin(100);
}

TEST_F(AppEditorLayoutTest, Editors)
{
    {
        TWBookInfo book;
        book.iapItem = "com.example.paid";
        TWPublicationEditor editor(nullptr, &book);
        editor.Show();
        SpinUntil([&] { return editor.IsShownOnScreen(); });
        Check(&editor, &editor, "BookEditor-Paid");
    }
    {
        TWPublicationEditor editor(nullptr, nullptr);
        editor.Show();
        SpinUntil([&] { return editor.IsShownOnScreen(); });
        Check(&editor, &editor, "BookEditor-New");
    }
    {
        TWSubscriptEdit editor(nullptr, app);
        editor.Show();
        SpinUntil([&] { return editor.IsShownOnScreen(); });
        Check(&editor, &editor, "SubscriptionEditor");
    }
    {
        DatePickDialog picker(nullptr, wxDateTime(5, wxDateTime::Mar, 2013));
        picker.Show();
        SpinUntil([&] { return picker.IsShownOnScreen(); });
        Check(&picker, &picker, "DatePicker");
    }
}

} // namespace
