// tw-test: gui
// Every help link of the program, and every link to a written file, pressed
// as a user presses it: a click through the display server at its place on
// the screen, in the window where it stands (a static box, a page of the
// property sheet or of the wizard, a dialog).  What the desktop is handed is
// what stand-ins of its tools record.
#include <gtest/gtest.h>

#include <wx/bookctrl.h>
#include <wx/checkbox.h>
#include <wx/popupwin.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>
#include <wx/wizard.h>
#include <wx/xrc/xmlres.h>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DocumentFixture.h"
#include "GuiFixture.h"
#include "ModalHook.h"
#include "TWAbout.h"
#include "TWApp.h"
#include "TWAppController.h"
#include "TWAppPropertyEditor.h"
#include "TWAppPublishReport.h"
#include "TWBookInfo.h"
#include "TWCodesignIPA.h"
#include "TWConfig.h"
#include "TWGtk.h"
#include "TWLink.h"
#include "TWMainFrame.h"
#include "TWManageIndex.h"
#include "TWMultiLineText.h"
#include "TWNewAppWizard.h"
#include "TWPublicationEditor.h"
#include "TestSupport.h"

using namespace tw::test;

namespace {

const char kSite[] = "http://127.0.0.1:9/site/";

// The desktop's tools, each recording one line per call: xdg-open the
// address it opens, gdbus its whole command line (the file manager's
// ShowItems call names the file).
class Desktop
{
public:
    Desktop() : folder(MakeTempDir("desktop"))
    {
        for (const char* tool : {"xdg-open", "gdbus"}) {
            const std::string path = folder + "/" + tool;
            EXPECT_TRUE(WriteFile(path, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$0.calls\"\n"));
            EXPECT_EQ(::chmod(path.c_str(), 0755), 0);
        }
        wxSetEnv("TOMEWRIGHT_TOOLS", wxString::FromUTF8(folder));
    }
    ~Desktop() { wxUnsetEnv("TOMEWRIGHT_TOOLS"); }

    std::vector<std::string> Calls(const std::string& tool) const
    {
        return SplitLines(ReadFile(folder + "/" + tool + ".calls"));
    }
    size_t CallCount() const { return Calls("xdg-open").size() + Calls("gdbus").size(); }

private:
    std::string folder;
};

// Brings the page that holds control to the front, in the property sheet's
// book or in the wizard.
void ShowWhereItStands(wxWindow* control)
{
    wxWindow* page = control;
    for (wxWindow* parent = control->GetParent(); parent; page = parent, parent = parent->GetParent()) {
        if (auto* book = wxDynamicCast(parent, wxBookCtrlBase)) {
            const int index = book->FindPage(page);
            if (index != wxNOT_FOUND)
                book->SetSelection(index);
        }
        if (auto* wizard = wxDynamicCast(parent, wxWizard))
            if (auto* wizardPage = wxDynamicCast(page, wxWizardPage))
                if (wizard->GetCurrentPage() != wizardPage)
                    wizard->ShowPage(wizardPage, true);
    }
}

void ClickAt(const wxPoint& point)
{
    wxUIActionSimulator mouse;
    mouse.MouseMove(point);
    Spin(60);
    mouse.MouseClick();
}

// How a row presses its control in the window that holds it.
using Press = std::function<void(wxWindow* window)>;

// A click in the middle of the control of that layout name (or window id).
Press ClickOn(const char* name, int id = wxID_NONE)
{
    return [name, id](wxWindow* window) {
        wxWindow* control = window->FindWindow(name ? XRCID(name) : id);
        ASSERT_NE(control, nullptr) << (name ? name : "a link");
        ShowWhereItStands(control);
        ASSERT_TRUE(SpinUntil([&] { return control->IsShownOnScreen(); }));
        Spin(150);
        // A link looks as one, whatever window it stands in.
        if (auto* label = wxDynamicCast(control, wxStaticText))
            EXPECT_EQ(label->GetForegroundColour(), *wxBLUE);
        const wxRect place = control->GetScreenRect();
        ClickAt(place.GetPosition() + place.GetSize() / 2);
    };
}

// Keys pressed in the window, as xdotool names them.
Press Keys(std::vector<std::string> keys)
{
    return [keys](wxWindow* window) {
        window->Raise();
        SpinUntil([&] { return static_cast<wxTopLevelWindow*>(window)->IsActive(); }, 2);
        Spin(100);
        ASSERT_TRUE(PressKeys(keys));
    };
}

// The link a label of that layout name (or window id) stands in.
TWLink* LinkOf(wxWindow* window, const char* name, int id)
{
    wxWindow* label = window->FindWindow(name ? XRCID(name) : id);
    return label ? wxDynamicCast(label->GetParent(), TWLink) : nullptr;
}

// The section switch of that name unticked by a click, as a user unticks
// it, before the row's own press: the section's controls then show it.
Press Unticked(const char* box, const char* controlOfTheSection, Press then)
{
    return [=](wxWindow* window) {
        auto* sw = wxDynamicCast(window->FindWindow(XRCID(box)), wxCheckBox);
        ASSERT_NE(sw, nullptr) << box;
        if (sw->GetValue())
            ClickOn(box)(window);
        wxWindow* control = window->FindWindow(XRCID(controlOfTheSection));
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(SpinUntil([&] { return !control->IsEnabled(); }, 5)) << box << " was not unticked";
        // The section's labels keep their state.
        for (wxWindow* label : control->GetParent()->GetChildren())
            if (wxDynamicCast(label, wxStaticText))
                EXPECT_TRUE(label->IsEnabled()) << label->GetName();
        then(window);
    };
}

// Tab pressed from wherever the window has the keyboard until the link has
// it, as a user walks a window with the keyboard, then key.  The link is
// reached in its place: it comes after every control before it in the
// window.
Press TabTo(const char* name, int id, const char* key)
{
    return [=](wxWindow* window) {
        wxWindow* label = window->FindWindow(name ? XRCID(name) : id);
        ASSERT_NE(label, nullptr);
        ShowWhereItStands(label);
        TWLink* link = LinkOf(window, name, id);
        ASSERT_NE(link, nullptr) << "no link there";
        ASSERT_TRUE(SpinUntil([&] { return link->IsShownOnScreen(); }));
        window->Raise();
        SpinUntil([&] { return static_cast<wxTopLevelWindow*>(window)->IsActive(); }, 2);
        Spin(100);
        // Bounded: Tab goes round a window of fewer controls than this.
        for (int i = 0; i < 60 && wxWindow::FindFocus() != link; ++i) {
            wxWindow* before = wxWindow::FindFocus();
            ASSERT_TRUE(PressKeys({"Tab"}));
            SpinUntil([&] { return wxWindow::FindFocus() != before; }, 2);
        }
        ASSERT_EQ(wxWindow::FindFocus(), link) << "Tab never reached the link";
        wxString role, said;
        ASSERT_TRUE(TWGtkReadAccessible(link, role, said));
        EXPECT_EQ(role, "link");
        EXPECT_EQ(said, link->GetText()->GetLabelText());
        ASSERT_TRUE(PressKeys({key}));
    };
}

class LinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadProgramResources());
        TWLinkLayoutClasses();
        ResetDocuments();
        TWConfig::Get()->autoCreateFirstApp = false;
        TWConfig::Get()->SetSetting("helpSiteBase", kSite);
        output = MakeTempDir("packages");
        app = MakeListedApp("Shelf");
        app->config.outputPath = wxString::FromUTF8(output);
        app->config.enableIOSExport = true;
        app->config.iosInfo.enableTestOutput = true;
        app->config.iosInfo.enableAppStoreOutput = true;
        app->config.enableAndroidExport = true;
        app->testCodesignPassed = app->appStoreCodesignPassed = true;
    }
    void TearDown() override
    {
        TWConfig::Get()->ResetSetting("helpSiteBase");
        Spin(100);
    }

    // Opens the window a row names and runs press while it is up.
    void Open(const std::string& window, const Press& press)
    {
        // Anything else that opens (a box saying the desktop refused) is a
        // failure of the row, answered so that the test goes on.
        ModalHook hook;
        auto run = [&](const char* layout, const std::function<void()>& show) {
            hook.Run(layout, [&](wxDialog* dialog) {
                press(dialog);
                AwaitTheDesktop();
                dialog->EndModal(wxID_CANCEL);
            });
            show();
        };
        if (window == "property sheet") {
            TWAppPropertyEditor sheet(app);
            run("ID_APPPROPERTY", [&] { sheet.ShowModal(); });
        } else if (window == "wizard") {
            auto fresh = std::make_unique<TWApp>();
            fresh->name = "Fresh";
            auto* wizard = new TWNewAppWizard(fresh.get());
            run("ID_NEWAPPWIZARD", [&] { wizard->RunModel(); });
            wizard->Destroy();
        } else if (window == "book editor") {
            TWBookInfo book;
            book.iapItem = "shelf.book1"; // a book that is sold shows its help
            TWPublicationEditor editor(nullptr, &book);
            run("ID_PUBLICATIONEDITOR", [&] { editor.ShowModal(); });
        } else if (window == "re-signing tool") {
            TWCodesignIPA tool(nullptr);
            run("ID_CODESIGNIPA", [&] { tool.ShowModal(); });
        } else if (window == "publish report") {
            TWAppPublishReport report(nullptr, app);
            run("ID_PUBLISHREPORT", [&] { report.ShowModal(); });
        } else if (window == "re-signed report") {
            TWAppPublishReport report(nullptr, wxFileName(wxString::FromUTF8(output + "/Resigned.ipa")), true);
            run("ID_PUBLISHREPORT", [&] { report.ShowModal(); });
        } else if (window == "index report") {
            ServerListGenerateReport report(nullptr, wxString::FromUTF8(output + "/Shelf.xml"));
            run("ID_SERVERLISTGENERATEREPORT", [&] { report.ShowModal(); });
        } else if (window == "about box") {
            TWAbout about(nullptr);
            run("ID_ABOUT", [&] { about.ShowModal(); });
        } else if (window == "main window") {
            auto* frame = new TWMainFrame();
            frame->Show();
            ASSERT_TRUE(SpinUntil([&] { return frame->IsShownOnScreen(); }));
            Spin(200);
            press(frame);
            AwaitTheDesktop();
            frame->Destroy();
        } else {
            FAIL() << "no such window: " << window;
        }
        Spin(100);
        EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe();
    }

    // The tools are started on a thread of their own: a call is waited for
    // where one is expected, and looked for a while where none is.
    void AwaitTheDesktop()
    {
        if (callExpected)
            SpinUntil([&] { return desktop.CallCount() > calls; }, 10);
        else
            Spin(500);
        Spin(100);
    }

    Desktop desktop;
    size_t calls = 0; // before the row
    bool callExpected = true;
    std::string output;
    TWApp* app = nullptr;
};

std::string ShowItems(const std::string& file)
{
    return "call --session --dest org.freedesktop.FileManager1 --object-path "
           "/org/freedesktop/FileManager1 --method org.freedesktop.FileManager1.ShowItems "
           "['file://" + file + "'] ";
}

TEST_F(LinkTest, EachLinkHandsItsPageOrFileToTheDesktopWhenClicked)
{
    const std::string site = kSite;
    const struct
    {
        const char* what;
        const char* window;
        Press press;
        const char* tool; // the desktop tool that is handed the target
        std::string target;
    } rows[] = {
        // The label of the issue: inside the "Subscriptions offered" box.
        {"publication page, About subscriptions", "property sheet", ClickOn("ID_SUBSCRIPTION_HOWTO"),
         "xdg-open", site + "tomewright/support-subscription.html"},
        {"publication page, How to make a book", "property sheet", ClickOn("ID_CREATEPUBLICATION"),
         "xdg-open", site + "tutorials/gettingstart.html"},
        {"wizard's publication page, About subscriptions", "wizard", ClickOn("ID_SUBSCRIPTION_HOWTO"),
         "xdg-open", site + "tomewright/support-subscription.html"},
        {"wizard's publication page, How to make a book", "wizard", ClickOn("ID_CREATEPUBLICATION"),
         "xdg-open", site + "tutorials/gettingstart.html"},
        {"iOS page, App ID", "property sheet", ClickOn("ID_HOWTOCREATEAPPID"), "xdg-open",
         site + "tomewright/create-app-id.html"},
        {"iOS page, certificate", "property sheet", ClickOn("ID_HOWTOCODESIGN"), "xdg-open",
         site + "tomewright/create-distribution-certificate.html"},
        {"iOS page, profile", "property sheet", ClickOn("ID_HOWTOCREATEPROVISIONING"), "xdg-open",
         site + "tomewright/create-provisioning-profile.html"},
        {"wizard's iOS page, App ID", "wizard", ClickOn("ID_HOWTOCREATEAPPID"), "xdg-open",
         site + "tomewright/create-app-id.html"},
        // A help link opens its page whatever the section's switch says.
        {"iOS page unticked, App ID", "property sheet",
         Unticked("ID_ENABLEIOS", "ID_BUNDLEID", ClickOn("ID_HOWTOCREATEAPPID")), "xdg-open",
         site + "tomewright/create-app-id.html"},
        {"iOS page unticked, certificate", "property sheet",
         Unticked("ID_ENABLEIOS", "ID_BUNDLEID", ClickOn("ID_HOWTOCODESIGN")), "xdg-open",
         site + "tomewright/create-distribution-certificate.html"},
        {"iOS page unticked, profile", "property sheet",
         Unticked("ID_ENABLEIOS", "ID_BUNDLEID", ClickOn("ID_HOWTOCREATEPROVISIONING")), "xdg-open",
         site + "tomewright/create-provisioning-profile.html"},
        {"wizard's iOS page unticked, profile", "wizard",
         Unticked("ID_ENABLEIOS", "ID_BUNDLEID", ClickOn("ID_HOWTOCREATEPROVISIONING")), "xdg-open",
         site + "tomewright/create-provisioning-profile.html"},
        // The keyboard reaches every link and opens it as a click does.
        {"keys: publication page, About subscriptions", "property sheet",
         TabTo("ID_SUBSCRIPTION_HOWTO", 0, "Return"), "xdg-open",
         site + "tomewright/support-subscription.html"},
        {"keys: publication page, How to make a book", "property sheet",
         TabTo("ID_CREATEPUBLICATION", 0, "space"), "xdg-open", site + "tutorials/gettingstart.html"},
        {"keys: wizard's publication page, About subscriptions", "wizard",
         TabTo("ID_SUBSCRIPTION_HOWTO", 0, "space"), "xdg-open",
         site + "tomewright/support-subscription.html"},
        {"keys: iOS page, App ID", "property sheet", TabTo("ID_HOWTOCREATEAPPID", 0, "Return"),
         "xdg-open", site + "tomewright/create-app-id.html"},
        {"keys: iOS page, certificate", "property sheet", TabTo("ID_HOWTOCODESIGN", 0, "space"),
         "xdg-open", site + "tomewright/create-distribution-certificate.html"},
        {"keys: iOS page unticked, profile", "property sheet",
         Unticked("ID_ENABLEIOS", "ID_BUNDLEID", TabTo("ID_HOWTOCREATEPROVISIONING", 0, "Return")),
         "xdg-open", site + "tomewright/create-provisioning-profile.html"},
        {"keys: wizard's iOS page, App ID", "wizard", TabTo("ID_HOWTOCREATEAPPID", 0, "KP_Enter"),
         "xdg-open", site + "tomewright/create-app-id.html"},
        {"keys: book editor, product ID", "book editor", TabTo("ID_IAPHELP", 0, "Return"), "xdg-open",
         site + "tomewright/create-product-id.html"},
        {"keys: re-signing tool, certificate", "re-signing tool", TabTo("ID_HOWTOCODESIGN", 0, "space"),
         "xdg-open", site + "tomewright/create-distribution-certificate.html"},
        {"keys: re-signing tool, profile", "re-signing tool",
         TabTo("ID_HOWTOCREATEPROVISIONING", 0, "Return"), "xdg-open",
         site + "tomewright/create-provisioning-profile.html"},
        {"keys: report, test package", "publish report", TabTo(nullptr, REPORT_LINK_IOSTEST, "Return"),
         "gdbus", ShowItems(output + "/Shelf/IOSTest/Shelf.ipa")},
        {"keys: report, Android package", "publish report", TabTo(nullptr, REPORT_LINK_ANDROID, "space"),
         "gdbus", ShowItems(output + "/Shelf/Android/Shelf.apk")},
        {"keys: library index report, the index", "index report", TabTo("ID_INFO", 0, "Return"), "gdbus",
         ShowItems(output + "/Shelf.xml")},
        {"book editor, product ID", "book editor", ClickOn("ID_IAPHELP"), "xdg-open",
         site + "tomewright/create-product-id.html"},
        {"re-signing tool, certificate", "re-signing tool", ClickOn("ID_HOWTOCODESIGN"), "xdg-open",
         site + "tomewright/create-distribution-certificate.html"},
        {"re-signing tool, profile", "re-signing tool", ClickOn("ID_HOWTOCREATEPROVISIONING"),
         "xdg-open", site + "tomewright/create-provisioning-profile.html"},
        {"report, test package", "publish report", ClickOn(nullptr, REPORT_LINK_IOSTEST), "gdbus",
         ShowItems(output + "/Shelf/IOSTest/Shelf.ipa")},
        {"report, App Store package", "publish report", ClickOn(nullptr, REPORT_LINK_APPSTORE),
         "gdbus", ShowItems(output + "/Shelf/AppStore/Shelf.ipa")},
        {"report, Android package", "publish report", ClickOn(nullptr, REPORT_LINK_ANDROID), "gdbus",
         ShowItems(output + "/Shelf/Android/Shelf.apk")},
        {"report, submitting to the App Store", "publish report", ClickOn("ID_SUBMIT_APPSTORE"),
         "xdg-open", site + "tomewright/submit-to-appstore.html"},
        {"report, submitting to Google Play", "publish report", ClickOn("ID_SUBMIT_GOOGLEPLAY"),
         "xdg-open", site + "tomewright/submit-to-googleplay.html"},
        {"re-signed report, the package", "re-signed report", ClickOn(nullptr, REPORT_LINK_IOSTEST),
         "gdbus", ShowItems(output + "/Resigned.ipa")},
        {"library index report, the index", "index report", ClickOn("ID_INFO"), "gdbus",
         ShowItems(output + "/Shelf.xml")},
        {"about box, web site", "about box", ClickOn("ID_WEBSIT"), "xdg-open", site + "apps.html"},
        {"main window, Help menu", "main window", Keys({"alt+h", "h"}), "xdg-open",
         site + "tomewright/help.html"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        calls = desktop.CallCount();
        const size_t before = desktop.Calls(row.tool).size();
        Open(row.window, row.press);
        const std::vector<std::string> made = desktop.Calls(row.tool);
        EXPECT_EQ(made.size(), before + 1) << "the desktop was handed nothing";
        if (made.size() > before)
            EXPECT_EQ(made.back(), row.target);
        EXPECT_EQ(desktop.CallCount(), calls + 1) << "handed more than the one target";
    }
}

// A link is pressed as a button is: a press taken off it before the
// release, or a click beside it in its box, opens nothing.
TEST_F(LinkTest, OnlyAPressAndAReleaseOnTheLinkOpenIt)
{
    const struct
    {
        const char* what;
        std::function<void(wxWindow* link, wxWindow* box)> press;
        size_t opened;
    } rows[] = {
        {"released beside it",
         [](wxWindow* link, wxWindow*) {
             const wxRect place = link->GetScreenRect();
             wxUIActionSimulator mouse;
             mouse.MouseMove(place.GetPosition() + place.GetSize() / 2);
             Spin(60);
             mouse.MouseDown();
             Spin(60);
             mouse.MouseMove(place.GetRight() + 40, place.GetBottom() + 20);
             Spin(60);
             mouse.MouseUp();
         },
         0},
        {"a click in its box beside it",
         [](wxWindow* link, wxWindow* box) {
             const wxRect place = link->GetScreenRect();
             const wxRect inside = box->GetScreenRect();
             ClickAt(wxPoint(place.GetRight() + (inside.GetRight() - place.GetRight()) / 2,
                             place.GetTop() + place.GetHeight() / 2));
         },
         0},
        // The press lands on a window that goes before the release, which
        // the display server then gives to the link.
        // A popup, which no window manager stacks under the sheet.
        {"a release alone",
         [](wxWindow* link, wxWindow*) {
             const wxRect place = link->GetScreenRect();
             auto* cover = new wxPopupWindow(wxGetTopLevelParent(link), wxBORDER_NONE);
             cover->SetSize(wxRect(place.GetPosition() - wxPoint(20, 20), place.GetSize() + wxSize(40, 40)));
             // The sheet's modal grab keeps the popup's own events from
             // it: what shows the press went to the popup is that the link
             // saw none.
             bool linkPressed = false;
             for (wxWindow* part : {link, link->GetParent()})
                 part->Bind(wxEVT_LEFT_DOWN, [&](wxMouseEvent& event) {
                     linkPressed = true;
                     event.Skip();
                 });
             cover->Show();
             ASSERT_TRUE(SpinUntil([&] { return cover->IsShownOnScreen(); }));
             Spin(200);
             wxUIActionSimulator mouse;
             mouse.MouseMove(place.GetPosition() + place.GetSize() / 2);
             Spin(60);
             mouse.MouseDown();
             Spin(150);
             EXPECT_FALSE(linkPressed) << "the press landed on the link, not on the window over it";
             cover->Destroy();
             Spin(300);
             mouse.MouseUp();
         },
         0},
        {"a click on its left end", [](wxWindow* link, wxWindow*) {
             const wxRect place = link->GetScreenRect();
             ClickAt(wxPoint(place.GetLeft() + 2, place.GetTop() + place.GetHeight() / 2));
         },
         1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        calls = desktop.CallCount();
        callExpected = row.opened > 0;
        Open("property sheet", [&](wxWindow* sheet) {
            wxWindow* label = sheet->FindWindow(XRCID("ID_SUBSCRIPTION_HOWTO"));
            ASSERT_NE(label, nullptr);
            ShowWhereItStands(label);
            ASSERT_TRUE(SpinUntil([&] { return label->IsShownOnScreen(); }));
            Spin(150);
            wxWindow* box = label->GetParent();
            while (box && !wxDynamicCast(box, wxStaticBox))
                box = box->GetParent();
            ASSERT_NE(box, nullptr) << "the label is no longer in its box";
            row.press(label, box);
        });
        EXPECT_EQ(desktop.CallCount(), calls + row.opened);
    }
}

// As the desktop's link buttons do: underlined while the pointer is over
// it, and again as before once the pointer has left.
TEST_F(LinkTest, ALinkIsUnderlinedWhileThePointerIsOverIt)
{
    callExpected = false;
    calls = desktop.CallCount();
    Open("property sheet", [&](wxWindow* sheet) {
        TWLink* link = LinkOf(sheet, "ID_SUBSCRIPTION_HOWTO", 0);
        ASSERT_NE(link, nullptr);
        ShowWhereItStands(link);
        ASSERT_TRUE(SpinUntil([&] { return link->IsShownOnScreen(); }));
        Spin(150);
        auto underlined = [&] { return link->GetText()->GetFont().GetUnderlined(); };
        const wxRect place = link->GetScreenRect();
        wxUIActionSimulator mouse;
        const struct
        {
            const char* what;
            wxPoint at;
            bool under;
        } steps[] = {
            {"away from it", wxPoint(place.GetRight() + 30, place.GetBottom() + 30), false},
            {"over its text", place.GetPosition() + place.GetSize() / 2, true},
            {"over its edge", wxPoint(place.GetLeft() + 1, place.GetTop() + place.GetHeight() / 2), true},
            {"beside it", wxPoint(place.GetRight() + 30, place.GetBottom() + 30), false},
            {"back on it", place.GetPosition() + place.GetSize() / 2, true},
            {"above it", wxPoint(place.GetLeft() + 5, place.GetTop() - 15), false},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.what);
            mouse.MouseMove(step.at);
            EXPECT_TRUE(SpinUntil([&] { return underlined() == step.under; }, 3));
        }
    });
    EXPECT_EQ(desktop.CallCount(), calls) << "moving the pointer opened something";
}

} // namespace
