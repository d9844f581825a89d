// The toolkit helpers that need no display.
#include <gtest/gtest.h>

#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/sstream.h>
#include <wx/xml/xml.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "TWUtils.h"
#include "TestSupport.h"

namespace {

TEST(TWUtilsTest, VersionTexts)
{
    struct Case
    {
        const char* text;
        bool isVersion;
        int major;
        const char* sub;
    };
    // The major number is the first run of ASCII digits (0 when there is none, INT_MAX when the
    // run is too large), and the sub-version is everything after the first dot (empty when there
    // is none); only three dot-separated digit groups with nothing else count as a version, e.g.
    // "1.2.3 " fails, and "99999999999.1.1" passes with its major capped.
    const Case cases[] = {
        {"1.0.1", true, 1, "0.1"},
        {"10.0.1", true, 10, "0.1"},
        {"11.022.122", true, 11, "022.122"},
        {"1.3.1222", true, 1, "3.1222"},
        {"100.2.3", true, 100, "2.3"},
        {"0.0.0", true, 0, "0.0"},
        {"aa11.022.122", false, 11, "022.122"},
        {"aa11.022.122aaa", false, 11, "022.122aaa"},
        {"11.022.122aafds", false, 11, "022.122aafds"},
        {"", false, 0, ""},
        {"1.3", false, 1, "3"},
        {"1.2.3.4", false, 1, "2.3.4"},
        {"1.2.3.", false, 1, "2.3."},
        {".1.2.3", false, 1, "1.2.3"},
        {"1..3", false, 1, ".3"},
        {"1.2.3 ", false, 1, "2.3 "},
        {" 1.2.3", false, 1, "2.3"},
        {"1.2.31.2.3", false, 1, "2.31.2.3"},
        {"v2", false, 2, ""},
        {"none", false, 0, ""},
        {"7.", false, 7, ""},
        {"-3.1.1", false, 3, "1.1"},
        {"99999999999.1.1", true, 2147483647, "1.1"},
        {"\xd9\xa1.\xd9\xa2.\xd9\xa3", false, 0, "\xd9\xa2.\xd9\xa3"}, // Arabic-Indic digits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const wxString text = wxString::FromUTF8(c.text);
        EXPECT_EQ(wxIsVersionString(text), c.isVersion);
        EXPECT_EQ(wxGetMajorVersion(text), c.major);
        EXPECT_EQ(wxGetSubVersion(text), wxString::FromUTF8(c.sub));
    }
    // A version text is written back as major "." sub unchanged.
    for (const char* v : {"100.2.3", "1.0.1", "11.022.122"})
        EXPECT_EQ(wxString::Format("%d.%s", wxGetMajorVersion(v), wxGetSubVersion(v)), v);
}

TEST(TWUtilsTest, BooleanAttributes)
{
    wxXmlNode node(wxXML_ELEMENT_NODE, "Config");
    wxXmlAddBoolAttribute(&node, "yes", true);
    wxXmlAddBoolAttribute(&node, "no", false);
    EXPECT_EQ(node.GetAttribute("yes"), "true");
    EXPECT_EQ(node.GetAttribute("no"), "false");
    node.AddAttribute("capital", "True");
    node.AddAttribute("one", "1");
    node.AddAttribute("empty", "");
    for (bool def : {false, true}) {
        SCOPED_TRACE(def);
        // Only the exact lowercase "true" and "false" are read; "True", "1", an empty value and an
        // absent attribute all give the default, for either default.
        EXPECT_TRUE(wxXmlGetBoolAttribute(&node, L"yes", def));
        EXPECT_FALSE(wxXmlGetBoolAttribute(&node, L"no", def));
        EXPECT_EQ(wxXmlGetBoolAttribute(&node, L"capital", def), def);
        EXPECT_EQ(wxXmlGetBoolAttribute(&node, L"one", def), def);
        EXPECT_EQ(wxXmlGetBoolAttribute(&node, L"empty", def), def);
        EXPECT_EQ(wxXmlGetBoolAttribute(&node, L"absent", def), def);
    }
}

TEST(TWUtilsTest, AttributesAreFoundByTheirWholeName)
{
    // A name that begins another, before and after it, and one that is not
    // ASCII: each is found as itself only.
    wxXmlNode node(wxXML_ELEMENT_NODE, "Config");
    node.AddAttribute("IOS_TestCASha1", "sha");
    node.AddAttribute("IOS_TestCA", "ca");
    node.AddAttribute("IOS_Test", "test");
    node.AddAttribute(wxString::FromUTF8("Titel\xc3\xa4"), wxString::FromUTF8("\xe2\x82\xac"));
    node.AddAttribute("Empty", "");
    const struct
    {
        const wchar_t* name;
        const char* expected; // null: absent
    } cases[] = {
        {L"IOS_TestCASha1", "sha"}, {L"IOS_TestCA", "ca"}, {L"IOS_Test", "test"},
        {L"IOS_TestC", nullptr},    {L"IOS_TestCASha", nullptr}, {L"", nullptr},
        {L"Titel\u00e4", "\xe2\x82\xac"}, {L"Titel", nullptr}, {L"Empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(wxString(c.name));
        // Names must match whole: a prefix of a longer name or a longer name is not found. An
        // empty value is found as "", which differs from absent.
        const wxString* value = wxXmlFindAttribute(&node, c.name);
        wxString read = "left";
        // read is always overwritten, either with the found value or with the default, so "left"
        // never survives.
        wxXmlReadAttribute(&node, c.name, read, L"absent");
        if (!c.expected) {
            EXPECT_EQ(value, nullptr);
            EXPECT_EQ(read, "absent");
        } else {
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(*value, wxString::FromUTF8(c.expected));
            EXPECT_EQ(read, wxString::FromUTF8(c.expected));
        }
    }
}

TEST(TWUtilsTest, FileContentJoinsTheLines)
{
    const std::string dir = tw::test::MakeTempDir("content");
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* expected; // UTF-8
    };
    // \n, \r\n and a lone \r are all dropped, not replaced by a space, and a leading UTF-8
    // byte-order mark is removed.
    const Case cases[] = {
        {"two-lines", "a\nb\n", "ab"},
        {"crlf-and-cr", "a\r\nb\rc", "abc"},
        {"one-line", "only", "only"},
        {"empty", "", ""},
        {"utf8", "caf\xc3\xa9\n", "caf\xc3\xa9"},
        {"bom", "\xef\xbb\xbfx\ny", "xy"},
        // Not UTF-8 (a signed container): read as ISO-8859-1, so the ASCII
        // markers between the binary bytes stay findable.
        {"binary", std::string("\x30\x82\xff\xfe<key>Name</key>\n\x01", 22), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        ASSERT_TRUE(tw::test::WriteFile(path, c.bytes));
        const wxString text = wxGetFileContent(wxString::FromUTF8(path));
        if (c.expected)
            EXPECT_EQ(text, wxString::FromUTF8(c.expected));
        else
            EXPECT_NE(text.Find("<key>Name</key>"), wxNOT_FOUND) << text;
    }
    // A missing file gives an empty string, not an error.
    EXPECT_EQ(wxGetFileContent(wxString::FromUTF8(dir + "/missing")), "");
}

TEST(TWUtilsTest, FindNodeByContentLooksAtChildrenFirstThenDepthFirst)
{
    wxXmlDocument doc;
    const std::string xml = "<r><a><x>deep</x></a><b>top</b><c><y><z>deep</z></y></c>"
                            "<d>deep</d></r>";
    wxStringInputStream in(xml);
    ASSERT_TRUE(doc.Load(in));
    const wxXmlNode* root = doc.GetRoot();
    // All direct children are checked before any subtree: b holds "top" and d holds "deep", so d
    // is returned although x, under a, comes earlier in the document.
    wxXmlNode* found = wxFindXmlNodeByContent(root, "deep");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetName(), "d"); // a direct child wins over a deeper one
    // Starting at a, its own child x is found.
    found = wxFindXmlNodeByContent(root->GetChildren(), "deep");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetName(), "x");
    EXPECT_EQ(wxFindXmlNodeByContent(root, "absent"), nullptr);
    // A null start node gives null.
    EXPECT_EQ(wxFindXmlNodeByContent(nullptr, "deep"), nullptr);
}

// A plain image of one colour; with an alpha channel when alpha >= 0.
wxImage Plain(int width, int height, unsigned char red, unsigned char green, unsigned char blue,
              int alpha = -1)
{
    wxImage image(width, height);
    image.SetRGB(wxRect(0, 0, width, height), red, green, blue);
    if (alpha >= 0) {
        // InitAlpha() adds the channel, then all width × height alpha bytes are set to one value;
        // with the default of -1 the image has no alpha channel.
        image.InitAlpha();
        std::fill(image.GetAlpha(), image.GetAlpha() + width * height, static_cast<unsigned char>(alpha));
    }
    return image;
}

size_t PngLength(const wxImage& image)
{
    wxMemoryOutputStream out;
    // Gives the encoded PNG size, or 0 when saving fails.
    return image.SaveFile(out, wxBITMAP_TYPE_PNG) ? out.GetSize() : 0;
}

TEST(TWUtilsTest, ImagesAreEqualInSizePixelsAndOpacity)
{
    // Each pixel depends on its position, with red x*8, green y*8 and alpha 255-x, so a change to
    // any single pixel makes the image differ.
    const wxImage gradient = [] {
        wxImage image(32, 32);
        image.InitAlpha();
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                image.SetRGB(x, y, x * 8, y * 8, 128);
                image.SetAlpha(x, y, 255 - x);
            }
        return image;
    }();
    // Copy() gives independent pixel data, so the change never touches gradient, which is shared
    // by the other rows.
    auto changed = [&](const std::function<void(wxImage&)>& change) {
        wxImage copy = gradient.Copy();
        change(copy);
        return copy;
    };
    const wxImage green = Plain(32, 32, 0, 255, 0), blue = Plain(32, 32, 0, 0, 255);
    // The pixel under the mask colour shows nothing, as a transparent one.
    wxImage masked = Plain(4, 4, 10, 20, 30);
    // Pixel (1,2) gets the mask colour, so it is hidden like the pixel with alpha 0 in seeThrough;
    // the rest of both images is the same.
    masked.SetRGB(1, 2, 1, 2, 3);
    masked.SetMaskColour(1, 2, 3);
    wxImage seeThrough = Plain(4, 4, 10, 20, 30, 255);
    seeThrough.SetRGB(1, 2, 1, 2, 3);
    seeThrough.SetAlpha(1, 2, 0);
    wxImage unmasked = Plain(4, 4, 10, 20, 30);
    unmasked.SetRGB(1, 2, 1, 2, 3);
    // Notable rows: a missing alpha channel equals alpha 255 everywhere but not 254; the colour
    // under a fully transparent pixel still counts; an invalid image equals nothing, not even
    // another invalid image.
    const struct
    {
        const char* what;
        wxImage a, b;
        bool equal;
    } rows[] = {
        {"the same image", gradient, gradient, true},
        {"a copy", gradient, gradient.Copy(), true},
        {"a pixel apart", gradient, changed([](wxImage& i) { i.SetRGB(31, 0, 248, 0, 129); }), false},
        {"alpha apart", gradient, changed([](wxImage& i) { i.SetAlpha(0, 31, 254); }), false},
        // Every pixel is compared, up to the last one.
        {"the last pixel apart", gradient, changed([](wxImage& i) { i.SetRGB(31, 31, 0, 0, 0); }), false},
        {"the last alpha apart", gradient, changed([](wxImage& i) { i.SetAlpha(31, 31, 0); }), false},
        {"the colour under a transparent pixel",
         changed([](wxImage& i) { i.SetAlpha(3, 3, 0); }),
         changed([](wxImage& i) {
             i.SetAlpha(3, 3, 0);
             i.SetRGB(3, 3, 0, 0, 0);
         }),
         false},
        {"a size apart", Plain(32, 32, 9, 9, 9), Plain(32, 33, 9, 9, 9), false},
        {"sides exchanged", Plain(16, 64, 9, 9, 9), Plain(64, 16, 9, 9, 9), false},
        {"two colours of equal encoded length", green, blue, false},
        {"no alpha and opaque everywhere", green, Plain(32, 32, 0, 255, 0, 255), true},
        {"no alpha and nearly opaque everywhere", green, Plain(32, 32, 0, 255, 0, 254), false},
        {"a mask and alpha that hide the same pixel", masked, seeThrough, true},
        {"a mask and no mask", masked, unmasked, false},
        {"an invalid image", gradient, wxImage(), false},
        {"two invalid images", wxImage(), wxImage(), false},
    };
    // The encodings' lengths cannot tell these two apart.
    ASSERT_EQ(PngLength(green), PngLength(blue));
    ASSERT_GT(PngLength(green), 0u);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Both argument orders are checked, so the result cannot depend on which image comes
        // first.
        EXPECT_EQ(wxImageCompare(row.a, row.b), row.equal);
        EXPECT_EQ(wxImageCompare(row.b, row.a), row.equal);
    }
}

} // namespace

TEST(TWUtilsTest, WrappedTextBreaksAtBlanksThenInsideLongWords)
{
    // One unit a character: widths are lengths here.
    const auto length = [](const wxString& line) { return static_cast<int>(line.length()); };
    const struct
    {
        const char* text;
        int width;
        const char* wrapped;
    } rows[] = {
        {"", 10, ""},
        {"a b c", 10, "a b c"},
        {"one two three four", 9, "one two\nthree\nfour"},
        {"a b\nc d", 10, "a b\nc d"},
        // A path begins where there is room and breaks after its slashes.
        {"folder /home/user/a/very/long/path/Keychain and more", 20,
         "folder /home/user/a/\nvery/long/path/\nKeychain and more"},
        {"abcd /xyz/uvw", 5, "abcd\n/xyz/\nuvw"},
        // Without a slash to break after, where the line is full.
        {"abcdefghijklmnop", 5, "abcde\nfghij\nklmno\np"},
        {"/abcdefgh", 4, "/abc\ndefg\nh"},
        // Not even one character fits: one a line all the same.
        {"ab", 0, "a\nb"},
    };
    // Tracing one row: at width 9, "one two" is 7 wide and adding " three" would make 13, so the
    // line breaks; "three four" is 10, so it breaks again. In the path row, "folder /home/user/a/"
    // is exactly 20 wide, and the break falls after the last slash that fits.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(wxWrapText(row.text, row.width, length), row.wrapped);
    }
}
