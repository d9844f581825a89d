// tw-test: gui
// The about box (version, licence text in its encodings) and the
// multi-line static text that sizes itself to its label.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <functional>

#include <sys/stat.h>

#include "GuiFixture.h"
#include "ModalHook.h"
#include "TWAbout.h"
#include "TWConfig.h"
#include "ShellCommand.h"
#include "TWMessageBox.h"
#include "TWMultiLineText.h"
#include "TestSupport.h"

using namespace tw::test;

namespace {

// Checks the version label against TWConfig, the title's 15-point bold font, and the presence of
// the four controls by XRC id.
TEST(About, ShowsTheVersionAndABoldTitle)
{
    ASSERT_TRUE(LoadProgramResources());
    TWLinkLayoutClasses();
    TWAbout about(nullptr);
    EXPECT_EQ(XRCCTRL(about, "ID_VERSION", wxStaticText)->GetLabel(),
              TWConfig::GetFullVersionDescribe());
    const wxFont title = XRCCTRL(about, "ID_TITLE", wxStaticText)->GetFont();
    EXPECT_EQ(title.GetPointSize(), 15);
    EXPECT_EQ(title.GetWeight(), wxFONTWEIGHT_BOLD);
    for (const char* id : {"ID_OK", "ID_LICENSE", "ID_WEBSIT", "ID_EMAIL"})
        EXPECT_NE(about.FindWindow(XRCID(id)), nullptr) << id;

    // The hook acts on the box while ShowModal runs its loop. Processing the OK button's click
    // ends the loop, so ShowModal returns wxID_OK instead of blocking.
    ModalHook hook;
    hook.Run("ID_ABOUT", [](wxDialog* box) {
        wxCommandEvent click(wxEVT_BUTTON, XRCID("ID_OK"));
        box->GetEventHandler()->ProcessEvent(click);
    });
    EXPECT_EQ(about.ShowModal(), wxID_OK);
}

// Shown over the main window without a window manager, GTK measured the
// bold title with its former font and the box cut it ("Tomew").
TEST(About, TheBoldTitleHasRoomForItsText)
{
    ASSERT_TRUE(LoadProgramResources());
    TWLinkLayoutClasses();
    // The main frame is shown and given time on screen before the box opens over it. This
    // reproduces the situation in which the title was measured with its previous font.
    wxFrame main(nullptr, wxID_ANY, "Tomewright", wxPoint(0, 0), wxSize(960, 680));
    main.Show();
    SpinUntil([&] { return main.IsShownOnScreen(); });
    Spin(200);
    TWAbout about(&main);
    auto* title = XRCCTRL(about, "ID_TITLE", wxStaticText);
    ASSERT_NE(title, nullptr);
    ModalHook hook;
    wxSize shown, needed;
    // Sizes are taken inside the modal loop, after the box is on screen and has had 300 ms to lay
    // out. The label's actual size is then compared in both directions with the extent its text
    // needs in the bold font.
    hook.Run("ID_ABOUT", [&](wxDialog* box) {
        SpinUntil([&] { return box->IsShownOnScreen(); });
        Spin(300);
        shown = title->GetSize();
        needed = title->GetTextExtent(title->GetLabelText());
        box->EndModal(wxID_OK);
    });
    about.ShowModal();
    EXPECT_GE(shown.x, needed.x) << "the title is cut at its end";
    EXPECT_GE(shown.y, needed.y) << "the title is cut at its foot";
}

TEST(About, LicenceTextInItsEncodings)
{
    const std::string dir = MakeTempDir("licence");
    // Each row gives the raw bytes written to license.txt and the text ReadLicense must produce.
    // The rows show that a missing final newline is added, CRLF becomes LF, a byte-order mark
    // selects UTF-16, and a single byte above 127 is still read. The UTF-16 row is built with an
    // explicit length of 8 because its bytes contain NULs that would end a C string early.
    const struct
    {
        const char* what;
        std::string bytes;
        wxString text;
    } rows[] = {
        {"empty", "", ""},
        {"three lines", "one\ntwo\nthree", "one\ntwo\nthree\n"},
        {"CRLF lines", "one\r\ntwo\r\n", "one\ntwo\n"},
        {"UTF-8", "Gr\xc3\xbc\xc3\x9f" "e \xe2\x80\x94 \xe4\xb8\xad\xe6\x96\x87\n",
         wxString::FromUTF8("Grüße — 中文\n")},
        {"UTF-16 with its mark", std::string("\xff\xfe" "A\0\xe9\0\n\0", 8),
         wxString::FromUTF8("Aé\n")},
        {"ISO-8859-1", "caf\xe9\n", wxString::FromUTF8("café\n")},
    };
    for (const auto& row : rows) {
        const std::string path = dir + "/license.txt";
        ASSERT_TRUE(WriteFile(path, row.bytes));
        // Preset to "untouched", so the rows after the loop can show that a failed read leaves the
        // output string alone.
        wxString text = "untouched";
        ASSERT_TRUE(TWAbout::ReadLicense(wxString::FromUTF8(path), text)) << row.what;
        EXPECT_EQ(text, row.text) << row.what;
    }
    wxString text = "untouched";
    EXPECT_FALSE(TWAbout::ReadLicense(wxString::FromUTF8(dir + "/missing.txt"), text));
    EXPECT_EQ(text, "untouched");
    // Far larger than any licence: refused by its size, before it is read.
    ASSERT_TRUE(MakeSparseFile(dir + "/huge.txt", 64LL << 30));
    EXPECT_FALSE(TWAbout::ReadLicense(wxString::FromUTF8(dir + "/huge.txt"), text));
    EXPECT_EQ(text, "untouched");
}

TEST(About, LicenceViewerShowsTheShippedText)
{
    ASSERT_TRUE(LoadProgramResources());
    TWAbout about(nullptr);
    wxString shown;
    wxString title;
    ModalHook hook;
    // Answered with wxID_OK. The callback lays the viewer out and then measures it, checking for
    // at least an 8-pixel margin on the left, top and right of the text control, and an overall
    // size of 600 by 500.
    hook.Answer("wxDialog", wxID_OK, [&](wxDialog* viewer) {
        title = viewer->GetTitle();
        viewer->Layout();
        const wxSize client = viewer->GetClientSize();
        for (wxWindow* child : viewer->GetChildren())
            if (auto* edit = wxDynamicCast(child, wxTextCtrl)) {
                shown = edit->GetValue();
                // A margin between the text and the window's edges.
                const wxRect r = edit->GetRect();
                EXPECT_GE(r.x, 8);
                EXPECT_GE(r.y, 8);
                // GetRight is the last pixel column inside the rectangle, so one is subtracted.
                // With a client width of 600, x = 8 and width 584, GetRight is 591 and the right
                // margin is 600 - 591 - 1 = 8.
                EXPECT_GE(client.x - r.GetRight() - 1, 8);
            }
        EXPECT_EQ(viewer->GetSize(), wxSize(600, 500));
    });
    wxCommandEvent click(wxEVT_BUTTON, XRCID("ID_LICENSE"));
    about.GetEventHandler()->ProcessEvent(click);
    wxString expected;
    // The shown text must equal what ReadLicense yields for the shipped license.txt, and that text
    // must not be empty.
    ASSERT_TRUE(TWAbout::ReadLicense(TWConfig::GetResourcesPath() + "/license.txt", expected));
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(title, "AboutLicense");
}

// The first column of the image, from the left, that holds a pixel as
// dark as text; -1 when none does.
int FirstDarkColumn(const wxImage& image)
{
    // Columns are scanned left to right, each from top to bottom, so the first column holding any
    // pixel whose channel sum is below 300 (an average below 100) wins.
    for (int x = 0; x < image.GetWidth(); ++x)
        for (int y = 0; y < image.GetHeight(); ++y)
            if (image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y) < 3 * 100)
                return x;
    return -1;
}

TEST(About, LicenceTextKeepsAMarginInsideItsBox)
{
    // As it stands on the screen: the text's first dark pixel lies the
    // margin past the box's border.
    ASSERT_TRUE(LoadProgramResources());
    TWAbout about(nullptr);
    ModalHook hook;
    int offset = -1;
    // The screenshot is taken from the real screen inside the modal loop, after the viewer is
    // shown and has had 300 ms to draw. The loop is then ended with EndModal.
    hook.Run("wxDialog", [&](wxDialog* viewer) {
        SpinUntil([&] { return viewer->IsShownOnScreen(); });
        Spin(300);
        for (wxWindow* child : viewer->GetChildren())
            if (auto* edit = wxDynamicCast(child, wxTextCtrl)) {
                // Scrolls to the start, so the first line of text sits at the top-left corner that
                // the crop captures.
                edit->SetInsertionPoint(0);
                edit->ShowPosition(0);
                Spin(200);
                const wxRect r = edit->GetScreenRect();
                const std::string png = MakeTempDir("shot") + "/licence.png";
                // Captures the top-left quarter of the text control in screen coordinates, using
                // geometry of the form WxH+X+Y. With r = 400x300 at (50, 60), the crop is
                // "200x150+50+60".
                ASSERT_EQ(RunProcess({"import", "-window", "root", "-crop",
                                      wxString::Format("%dx%d+%d+%d", r.width / 2, r.height / 2, r.x, r.y)
                                          .ToStdString(),
                                      png}),
                          0);
                wxImage shot;
                ASSERT_TRUE(shot.LoadFile(wxString::FromUTF8(png), wxBITMAP_TYPE_PNG));
                offset = FirstDarkColumn(shot);
            }
        viewer->EndModal(wxID_CLOSE);
    });
    wxCommandEvent click(wxEVT_BUTTON, XRCID("ID_LICENSE"));
    about.GetEventHandler()->ProcessEvent(click);
    ASSERT_EQ(hook.Count("wxDialog"), 1);
    // The first dark column must lie at least FromDIP(6) + 1 pixels past the control's left edge,
    // so the margin scales with the display's DPI.
    EXPECT_GE(offset, about.FromDIP(6) + 1) << "the text touches the box's left border";
}

TEST(About, EscapeAndReturnCloseTheBox)
{
    ASSERT_TRUE(LoadProgramResources());
    TWLinkLayoutClasses();
    // A fresh box for each key. Both Escape and Return must end it with wxID_OK, and Unexpected
    // shows that no other dialog appeared.
    for (int key : {WXK_ESCAPE, WXK_RETURN}) {
        SCOPED_TRACE(key);
        TWAbout about(nullptr);
        ModalHook hook;
        bool closed = false;
        hook.Run("ID_ABOUT", [&](wxDialog* box) { closed = PressKeyToClose(box, key); });
        EXPECT_EQ(about.ShowModal(), wxID_OK);
        EXPECT_TRUE(closed);
        EXPECT_EQ(hook.Unexpected(), 0) << hook.Describe(); // Return opened nothing else
    }
}

TEST(About, LicenceViewerClosesWithEscapeAndItsCloseButton)
{
    ASSERT_TRUE(LoadProgramResources());
    TWAbout about(nullptr);
    const struct
    {
        const char* what;
        std::function<bool(wxDialog*)> close;
    } rows[] = {
        {"Escape", [](wxDialog* viewer) { return PressKeyToClose(viewer, WXK_ESCAPE); }},
        {"its Close button",
         [](wxDialog* viewer) {
             // The row fails unless a visible button with id wxID_CLOSE exists. The click is sent
             // with that button as its event object, and the row then waits until the modal loop
             // has ended.
             auto* close = wxDynamicCast(viewer->FindWindow(wxID_CLOSE), wxButton);
             if (!close || !close->IsShown())
                 return false;
             SpinUntil([&] { return viewer->IsShownOnScreen(); });
             wxCommandEvent click(wxEVT_BUTTON, wxID_CLOSE);
             click.SetEventObject(close);
             close->GetEventHandler()->ProcessEvent(click);
             SpinUntil([&] { return !viewer->IsModal(); }, 5);
             return !viewer->IsModal();
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ModalHook hook;
        bool closed = false;
        hook.Run("wxDialog", [&](wxDialog* viewer) {
            closed = row.close(viewer);
            // If a row failed to close the viewer, it is ended here with wxID_ABORT so the test
            // does not hang in the modal loop.
            if (viewer->IsModal())
                viewer->EndModal(wxID_ABORT);
        });
        wxCommandEvent click(wxEVT_BUTTON, XRCID("ID_LICENSE"));
        about.GetEventHandler()->ProcessEvent(click);
        // Exactly one viewer per row, opened by the ID_LICENSE click.
        EXPECT_EQ(hook.Count("wxDialog"), 1) << hook.Describe();
        EXPECT_TRUE(closed);
    }
}

// Contact Support hands the mail over without a subject, which xdg-email
// would refuse as empty ("text argument missing", status 1); the stand-in
// refuses it as the real tool does and records what it was given.
TEST(About, ContactSupportHandsAMailWithoutASubject)
{
    ASSERT_TRUE(LoadProgramResources());
    ProgramCatalogs catalogs;
    ASSERT_TRUE(catalogs.Loaded());
    const std::string tools = MakeTempDir("desktop");
    const std::string record = tools + "/xdg-email.args";
    ASSERT_TRUE(WriteFile(tools + "/xdg-email",
                          "#!/bin/sh\n"
                          "prev=\n"
                          "for a in \"$@\"; do\n"
                          "  if [ \"$prev\" = --subject ] && [ -z \"$a\" ]; then\n"
                          "    echo 'xdg-email: text argument missing for --subject option' >&2; exit 1\n"
                          "  fi\n"
                          "  prev=$a\n"
                          "done\n"
                          "printf '%s\\n' \"$@\" > \"$0.part\"; mv \"$0.part\" \"$0.args\"\n"));
    ASSERT_EQ(::chmod((tools + "/xdg-email").c_str(), 0755), 0);
    wxSetEnv("TOMEWRIGHT_TOOLS", wxString::FromUTF8(tools));
    TWReportDesktopHandOffs();

    TWAbout about(nullptr);
    ModalHook hook;
    hook.AnswerAlways("ID_MESSAGEBOX", wxID_OK);
    hook.Run("ID_ABOUT", [&](wxDialog* box) {
        wxCommandEvent click(wxEVT_BUTTON, XRCID("ID_EMAIL"));
        box->GetEventHandler()->ProcessEvent(click);
        SpinUntil([&] { return FileExists(record) || hook.Count("ID_MESSAGEBOX") > 0; });
        Spin(500); // a refusal's box would come now
        box->EndModal(wxID_OK);
    });
    about.ShowModal();
    // The record holds exactly one line, the translated SupportEmail text, so no other argument,
    // --subject included, was passed. No message box appeared either.
    EXPECT_EQ(ReadFile(record), wxGetTranslation("SupportEmail").utf8_string() + "\n");
    EXPECT_EQ(hook.Count("ID_MESSAGEBOX"), 0) << hook.Describe();
    // The hand-off reporting and the tools variable are reset, so later tests in the same process
    // are unaffected.
    ShellCommand::SetHandOffFailure(nullptr);
    wxUnsetEnv("TOMEWRIGHT_TOOLS");
}

TEST(MultiLineText, SizesItselfToItsLines)
{
    wxDialog dialog(nullptr, wxID_ANY, "t");
    auto* text = new wxMultiLineStaticText(&dialog, wxID_ANY, "x");
    // The client height of a one-line label serves as the line height. The three-line label must
    // be between three lines minus 2 and plus 6 pixels high, and exactly as wide as its longest
    // line.
    const int lineHeight = text->GetClientSize().y;
    ASSERT_GT(lineHeight, 0);

    text->SetLabel("a short line\na much, much longer second line\nthird");
    const wxSize three = text->GetClientSize();
    EXPECT_GE(three.y, 3 * lineHeight - 2);
    EXPECT_LE(three.y, 3 * lineHeight + 6);
    EXPECT_EQ(three.x, text->GetTextExtent("a much, much longer second line").x);

    text->SetLabel("");
    // An empty label shrinks the control below the three-line size in both directions.
    EXPECT_LT(text->GetClientSize().x, three.x);
    EXPECT_LT(text->GetClientSize().y, three.y);

    // A layout resource creates it by name from a static text.
    ASSERT_TRUE(LoadProgramResources());
    // TWLinkLayoutClasses runs before the about box is built, so its XRC resource can create
    // ID_DESCRIPTION as a wxMultiLineStaticText.
    TWLinkLayoutClasses();
    TWAbout about(nullptr);
    EXPECT_NE(wxDynamicCast(about.FindWindow(XRCID("ID_DESCRIPTION")), wxMultiLineStaticText),
              nullptr);
}

} // namespace

