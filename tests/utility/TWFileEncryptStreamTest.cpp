/*
 * Tests the scrambling file stream pair. Output split into pieces of any size must give the same
 * bytes as one whole write. Those bytes are the plain data XOR-combined with a repeating ten-byte
 * printable key, with no header. Input reads of any size, after seeks, peeks and ungets, must give
 * back the plain data. An XML document must round-trip through the pair, while a plain loader
 * refuses the scrambled file.
 */
#include <gtest/gtest.h>

#include "TWFileEncryptStream.h"
#include "TestSupport.h"

#include <wx/log.h>
#include <wx/xml/xml.h>

#include <string>
#include <vector>

using namespace tw::test;

namespace {

// The explicit length keeps any embedded zero bytes in the conversion.
wxString U(const std::string& s) { return wxString::FromUTF8(s.data(), s.size()); }

std::string Plain()
{
    std::string data;
    // The value runs past 255 before masking, so all byte values occur; for example, i = 13 gives
    // 91 + 1 = 92.
    for (int i = 0; i < 5000; ++i)
        data += static_cast<char>((i * 7 + i / 13) & 0xff);
    return data;
}

// Drains the stream until a read returns nothing; a short read is appended and the loop goes on.
std::string ReadAll(wxInputStream& in, size_t piece)
{
    std::string data;
    std::vector<char> buffer(piece);
    while (true) {
        in.Read(buffer.data(), piece);
        if (in.LastRead() == 0)
            break;
        data.append(buffer.data(), in.LastRead());
    }
    return data;
}

} // namespace

TEST(ScrambledStream, SplittingTheWritesChangesNothing)
{
    std::string dir = MakeTempDir("scramble");
    std::string plain = Plain();
    {
        TWFileEncryptOutputStream out(U(dir + "/one"));
        ASSERT_TRUE(out.IsOk());
        out.Write(plain.data(), plain.size());
        EXPECT_EQ(out.LastWrite(), plain.size());
    }
    // The sizes 9, 10 and 11 straddle the key's period, and 1, 3 and 17 never divide it, so the
    // key position must carry across Write calls.
    const std::vector<size_t> pieces = {1, 3, 9, 10, 11, 17, 999, 4096};
    for (size_t piece : pieces) {
        std::string path = dir + "/p" + std::to_string(piece);
        {
            TWFileEncryptOutputStream out(U(path));
            for (size_t at = 0; at < plain.size(); at += piece) {
                out.Write(plain.data() + at, std::min(piece, plain.size() - at));
                // A zero-length write must not advance the key position, or every later byte would
                // be off by one.
                out.Write(plain.data(), 0); // writes nothing, moves nothing
            }
        }
        EXPECT_EQ(ReadFile(path), ReadFile(dir + "/one")) << piece;
    }

    // The format: byte k combined with key byte k mod 10; no header, same size.
    std::string scrambled = ReadFile(dir + "/one");
    ASSERT_EQ(scrambled.size(), plain.size());
    // Byte 4321 must be combined like byte 1, because 4321 mod 10 is 1.
    for (size_t k = 10; k < plain.size(); ++k)
        ASSERT_EQ(scrambled[k] ^ plain[k], scrambled[k % 10] ^ plain[k % 10]) << k;
    std::string key;
    for (size_t k = 0; k < 10; ++k) {
        char c = scrambled[k] ^ plain[k];
        EXPECT_TRUE(c >= 0x20 && c < 0x7f) << k; // printable
        key += c;
    }
    std::string copy = plain.substr(0, 20);
    // Twenty bytes span two rounds of the key, so this also checks the wrap from position 9 back
    // to 0.
    TWScrambleBytes(copy.data(), copy.size(), 0);
    EXPECT_EQ(copy, scrambled.substr(0, 20));

    // The caller's buffer is left as it was.
    std::string mine = "caller's bytes";
    {
        TWFileEncryptOutputStream out(U(dir + "/mine"));
        out.Write(mine.data(), mine.size());
    }
    EXPECT_EQ(mine, "caller's bytes");
}

TEST(ScrambledStream, ReadsOfAnySizeAfterSeekAndPeek)
{
    std::string dir = MakeTempDir("scramble");
    std::string plain = Plain();
    {
        TWFileEncryptOutputStream out(U(dir + "/f"));
        out.Write(plain.data(), plain.size());
    }
    // The size 8192 is larger than the 5000-byte file, so a single read must stop short at the
    // end.
    for (size_t piece : {1, 7, 10, 333, 8192}) {
        TWFileEncryptInputStream in(U(dir + "/f"));
        ASSERT_TRUE(in.IsOk());
        EXPECT_EQ(ReadAll(in, piece), plain) << piece;
    }
    // Offsets 9, 10 and 11 sit around a key boundary; the key must follow the file offset, not the
    // count of bytes read.
    for (wxFileOffset at : {1, 9, 10, 11, 4321}) {
        TWFileEncryptInputStream in(U(dir + "/f"));
        in.SeekI(at);
        EXPECT_EQ(ReadAll(in, 100), plain.substr(at)) << at;
    }
    {
        // Peek keeps one decoded byte in the stream's buffer; the next Read
        // must hand it out as it is, not decode it again.
        TWFileEncryptInputStream in(U(dir + "/f"));
        EXPECT_EQ(in.Peek(), plain[0]);
        EXPECT_EQ(in.Peek(), plain[0]);
        char first[3];
        in.Read(first, 3);
        EXPECT_EQ(std::string(first, 3), plain.substr(0, 3));
        in.SeekI(25);
        EXPECT_EQ(in.Peek(), plain[25]);
        EXPECT_EQ(in.GetC(), static_cast<unsigned char>(plain[25]));
        in.Ungetch(plain[25]);
        EXPECT_EQ(ReadAll(in, 64), plain.substr(25));
    }
    // A plain file read through the stream comes out combined with the key.
    WriteFile(dir + "/plain", "<Tomewright/>");
    TWFileEncryptInputStream in(U(dir + "/plain"));
    // Reading applies the same combination, so a plain file comes out changed.
    EXPECT_NE(ReadAll(in, 64), "<Tomewright/>");

    TWFileEncryptInputStream missing(U(dir + "/missing"));
    EXPECT_FALSE(missing.IsOk());
}

TEST(ScrambledStream, XmlDocumentsGoThroughUnchanged)
{
    std::string dir = MakeTempDir("scramble");
    wxXmlDocument doc;
    auto* root = new wxXmlNode(wxXML_ELEMENT_NODE, "FTPHosts");
    // The non-ASCII name checks that multi-byte UTF-8 survives scrambling.
    root->AddAttribute("Name", wxString::FromUTF8("Bücher-Server 中"));
    doc.SetRoot(root);
    {
        TWFileEncryptOutputStream out(U(dir + "/ftp.cfg"));
        ASSERT_TRUE(doc.Save(out));
    }
    wxXmlDocument plainTry;
    {
        // Silences the toolkit's parse error messages while the scrambled file is loaded as plain
        // XML.
        wxLogNull quiet;
        EXPECT_FALSE(plainTry.Load(U(dir + "/ftp.cfg")));
    }
    TWFileEncryptInputStream in(U(dir + "/ftp.cfg"));
    wxXmlDocument back;
    ASSERT_TRUE(back.Load(in));
    EXPECT_EQ(back.GetRoot()->GetAttribute("Name"), wxString::FromUTF8("Bücher-Server 中"));
}
