// Files from outside are opened before they are judged: TWInputFile and
// every reader of a file the user or another program supplies.  A FIFO at
// the name, or a name that becomes one between a reader's own check and its
// open, is refused (or skipped) at once; none waits for a writer.
//
// This program replaces the C library's open and fopen with versions that
// can turn a name into a FIFO just before it is opened (SwapAtOpen): the
// change of a folder while it is read, at its worst moment.
#include <gtest/gtest.h>

#include <wx/image.h>
#include <wx/xml/xml.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "DocumentFixture.h"
#include "IOSTools.h"
#include "LogCapture.h"
#include "TWApp.h"
#include "TWAppConfig.h"
#include "TWAppManager.h"
#include "TWConfig.h"
#include "TWEBookLoader.h"
#include "TWFTP.h"
#include "TWFileUtil.h"
#include "TWImageFile.h"
#include "TWImageHeader.h"
#include "TWURLImage.h"
#include "TWUtils.h"
#include "TWZip.h"
#include "TestSupport.h"
#include "ZipBuilder.h"

using namespace tw::test;

namespace {

std::mutex g_swapLock;
std::string g_swapPath;

// The next open of path finds a FIFO there.
void SwapAtOpen(const std::string& path)
{
    std::lock_guard<std::mutex> held(g_swapLock);
    g_swapPath = path;
}

// True when the armed swap has happened (or none was armed).
bool Swapped()
{
    std::lock_guard<std::mutex> held(g_swapLock);
    return g_swapPath.empty();
}

void SwapIfArmed(const char* path)
{
    std::lock_guard<std::mutex> held(g_swapLock);
    if (g_swapPath.empty() || !path || g_swapPath != path)
        return;
    ::unlink(path);
    ::mkfifo(path, 0600);
    g_swapPath.clear();
}

template <typename Function> Function Next(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

using OpenFunction = int (*)(const char*, int, ...);
using FopenFunction = FILE* (*)(const char*, const char*);

} // namespace

// The program's own opens, and those of the toolkit and the C++ library,
// come through here (asm labels: the headers may name open64 "open").
extern "C" int SwappingOpen(const char* path, int flags, ...) __asm__("open");
extern "C" int SwappingOpen64(const char* path, int flags, ...) __asm__("open64");
extern "C" FILE* SwappingFopen(const char* path, const char* mode) __asm__("fopen");
extern "C" FILE* SwappingFopen64(const char* path, const char* mode) __asm__("fopen64");

extern "C" int SwappingOpen(const char* path, int flags, ...)
{
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(rest, mode_t) : 0;
    va_end(rest);
    SwapIfArmed(path);
    static const OpenFunction real = Next<OpenFunction>("open");
    return real(path, flags, mode);
}

extern "C" int SwappingOpen64(const char* path, int flags, ...)
{
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(rest, mode_t) : 0;
    va_end(rest);
    SwapIfArmed(path);
    static const OpenFunction real = Next<OpenFunction>("open64");
    return real(path, flags, mode);
}

extern "C" FILE* SwappingFopen(const char* path, const char* mode)
{
    SwapIfArmed(path);
    static const FopenFunction real = Next<FopenFunction>("fopen");
    return real(path, mode);
}

extern "C" FILE* SwappingFopen64(const char* path, const char* mode)
{
    SwapIfArmed(path);
    static const FopenFunction real = Next<FopenFunction>("fopen64");
    return real(path, mode);
}

namespace {

wxString W(const std::string& path)
{
    return wxString::FromUTF8(path);
}

std::string Native(const wxString& path)
{
    return path.utf8_string();
}

std::string Fifo(const std::string& path)
{
    ::unlink(path.c_str());
    return ::mkfifo(path.c_str(), 0600) == 0 ? path : std::string();
}

} // namespace

TEST(InputFile, KeepsOnlyARegularFileAndSaysWhatElseItFound)
{
    const std::string dir = MakeTempDir();
    ASSERT_TRUE(WriteFile(dir + "/file", "bytes"));
    ASSERT_EQ(::symlink("file", (dir + "/link").c_str()), 0);
    ASSERT_EQ(::mkdir((dir + "/folder").c_str(), 0700), 0);
    ASSERT_FALSE(Fifo(dir + "/fifo").empty());
    const std::string socketPath = dir + "/socket";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    struct Case
    {
        std::string path;
        bool opened;
        const char* reason;
    } cases[] = {
        {dir + "/file", true, ""},
        {dir + "/fifo", false, "it is a FIFO"},
        {socketPath, false, "No such device or address"}, // a socket cannot be opened at all
        {"/dev/null", false, "it is a device"},
        {dir + "/folder", false, "it is a folder"},
        {dir + "/link", false, "it is a symbolic link"},
        {dir + "/missing", false, "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        bool opened = false;
        wxString reason;
        int flags = -1;
        EXPECT_TRUE(ReturnsWithoutAWriter(c.path, [&] {
            TWInputFile file(c.path);
            opened = file.IsOpened();
            reason = file.Reason();
            if (opened)
                flags = ::fcntl(file.Descriptor(), F_GETFL);
        }));
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(reason, c.reason);
        if (c.opened) {
            // Read as an ordinary, blocking descriptor, closed on exec.
            EXPECT_EQ(flags & O_NONBLOCK, 0);
            EXPECT_EQ(flags & O_ACCMODE, O_RDONLY);
        }
    }
    ::close(listener);

    // What is read is bounded: a file one byte over the limit is refused.
    TWInputFile file(dir + "/file");
    std::string bytes;
    EXPECT_FALSE(file.ReadAll(bytes, 4));
    EXPECT_TRUE(bytes.empty());
    TWInputFile again(dir + "/file");
    EXPECT_TRUE(again.ReadAll(bytes, 5));
    EXPECT_EQ(bytes, "bytes");
}

// Each reader of a file from outside, given a FIFO where its file should
// be: at the name from the start, and swapped in just before the open (the
// reader's own checks of the name saw a regular file).  Each refuses or
// skips it at once.
TEST(InputFile, EveryReaderOfAFileFromOutsideRefusesAFifoAtOnce)
{
    ResetDocuments();
    const std::string dir = MakeTempDir();
    const std::string book = MakeEBookFolder(dir, "Sea");
    const std::string copy = dir + "/copy";
    const std::string png = dir + "/icon.png";
    const std::string profile = dir + "/p.mobileprovision";
    const std::string archive = dir + "/a.ipa";
    TWApp* app = MakeListedApp("Reader");
    ASSERT_NE(app, nullptr);

    struct Row
    {
        const char* reader;
        std::string path;
        // Writes the real file that the FIFO stands in for.
        std::function<bool()> make;
        // Reads it; true when the reader refused or skipped the FIFO.
        std::function<bool()> read;
    };
    const std::vector<Row> rows = {
        {"whole file", dir + "/bytes", [&] { return WriteFile(dir + "/bytes", "x"); },
         [&] {
             std::string bytes;
             return !wxReadFileBytes(W(dir + "/bytes"), bytes);
         }},
        {"XML file", dir + "/doc.xml", [&] { return WriteFile(dir + "/doc.xml", "<a/>"); },
         [&] {
             wxXmlDocument doc;
             return !wxLoadXmlBounded(doc, W(dir + "/doc.xml"));
         }},
        {"file copy", dir + "/source", [&] { return WriteFile(dir + "/source", "x"); },
         [&] {
             return !wxCopyFileAtomically(W(dir + "/source"), W(dir + "/target")) &&
                    !FileExists(dir + "/target");
         }},
        {"text file", dir + "/text", [&] { return WriteFile(dir + "/text", "a\nb"); },
         [&] { return wxGetFileContent(W(dir + "/text")).empty(); }},
        {"image (icon, launch image)", png, [&] { return WritePng(png, 8, 8); },
         [&] {
             wxImage image;
             return !wxLoadImageFile(image, W(png));
         }},
        {"icon import", png, [&] { return WritePng(png, 8, 8); },
         [&] { return !app->SetAppIcon(W(png).wc_str()); }},
        {"profile", profile,
         [&] { return WriteFile(profile, "<plist><key>ProvisionedDevices</key></plist>"); },
         [&] {
             ProvisioningTarget target = PROVISION_ALL;
             IOS_CheckProvisioningTarget(W(profile), target);
             std::string bytes;
             return target == PROVISION_APPSTORE && !IOS_ReadProfile(W(profile), bytes);
         }},
        {"ZIP archive (the package to re-sign)", archive,
         [&] { return WriteFile(archive, BuildZip({{"Payload/", ""}})); },
         [&] { return !ExtractZipFiles(W(archive), W(MakeTempDir("unpacked"))); }},
        {"book description", book + "/data/bookinfo.xml",
         [&] { return WriteFile(book + "/data/bookinfo.xml", "<bookinfo title='Sea'/>"); },
         [&] {
             TWEBookLoader loader;
             return !loader.Load(W(book));
         }},
        {"book copy", book + "/content/medium/page2.jpg",
         [&] { return WriteJpeg(book + "/content/medium/page2.jpg", 8, 8); },
         [&] {
             LogCapture log;
             const bool copied = wxCopyDir(W(book), W(copy));
             return copied && FileExists(copy + "/content/medium/page1.jpg") &&
                    !FileExists(copy + "/content/medium/page2.jpg") &&
                    log.Contains("it is neither a file nor a folder");
         }},
        {"config.xml", Native(TWConfig::GetConfigFile().GetFullPath()),
         [&] { return WriteFile(Native(TWConfig::GetConfigFile().GetFullPath()), "<Tomewright/>"); },
         [&] {
             TWConfig::Get()->Load();
             return true;
         }},
        {"DefaultAppConfig.xml", Native(TWConfig::GetDefaultAppConfigFile().GetFullPath()),
         [&] {
             TWAppConfig defaults;
             return defaults.Save(TWConfig::GetDefaultAppConfigFile().GetFullPath());
         },
         [&] {
             TWAppConfig defaults;
             return !defaults.Load(TWConfig::GetDefaultAppConfigFile().GetFullPath());
         }},
        {"app.xml", Native(TWAppManager::Get()->GetAppListFile()),
         [&] { return TWAppManager::Get()->Save(); },
         [&] {
             TWAppManager::Get()->Load();
             return true;
         }},
        {"urlImage.xml", Native(TWURLImage::PathForIndex().GetFullPath()),
         [&] {
             return WriteFile(Native(TWURLImage::PathForIndex().GetFullPath()),
                              "<Tomewright LastIndex='1'/>");
         },
         [&] {
             TWURLImage::GetInstance()->Load();
             return true;
         }},
        {"ftp.cfg", Native(TWConfig::GetFTPHostFile().GetFullPath()),
         [&] {
             TWFTP hosts;
             hosts.Save();
             return FileExists(Native(TWConfig::GetFTPHostFile().GetFullPath()));
         },
         [&] {
             TWFTP hosts; // loads the list
             return true;
         }},
    };
    for (const Row& row : rows) {
        for (const bool swap : {false, true}) {
            SCOPED_TRACE(std::string(row.reader) + (swap ? ", swapped in at the open" : ", at the name"));
            ASSERT_TRUE(row.make()) << row.path;
            if (swap)
                SwapAtOpen(row.path);
            else
                ASSERT_FALSE(Fifo(row.path).empty());
            bool refused = false;
            EXPECT_TRUE(ReturnsWithoutAWriter(row.path, [&] { refused = row.read(); }))
                << "the reader waited on the FIFO";
            EXPECT_TRUE(refused);
            EXPECT_TRUE(Swapped()) << "the reader never opened " << row.path;
            SwapAtOpen(std::string());
            ::unlink(row.path.c_str());
            wxFileName::Rmdir(W(copy), wxPATH_RMDIR_RECURSIVE);
        }
    }
    ResetDocuments();
}

// The book copy's worst moment: a file of the book was judged a file and
// is a FIFO when it is opened.  The copy goes on at once and says what it
// skipped; the rest of the book is copied.
TEST(InputFile, ABookFileThatBecomesAFifoWhileTheBookIsCopiedIsSkipped)
{
    const std::string dir = MakeTempDir();
    const std::string book = MakeEBookFolder(dir, "Sea");
    const std::string page = book + "/content/medium/page1.jpg";
    SwapAtOpen(page);
    LogCapture log;
    bool copied = false;
    EXPECT_TRUE(ReturnsWithoutAWriter(page, [&] { copied = wxCopyDir(W(book), W(dir + "/copy")); }));
    EXPECT_TRUE(Swapped());
    EXPECT_TRUE(copied);
    EXPECT_TRUE(log.Contains("Skipping " + page + ": it is neither a file nor a folder")) << log.All();
    EXPECT_FALSE(FileExists(dir + "/copy/content/medium/page1.jpg"));
    EXPECT_TRUE(FileExists(dir + "/copy/content/medium/page2.jpg"));
    EXPECT_TRUE(FileExists(dir + "/copy/data/bookinfo.xml"));
}

// A link of the book to another of its files is copied as the file it
// leads to, as before; it is opened by its real path.
TEST(InputFile, ALinkInsideTheBookIsStillCopiedAsItsFile)
{
    const std::string dir = MakeTempDir();
    const std::string book = MakeEBookFolder(dir, "Sea");
    ASSERT_EQ(::symlink("page1.jpg", (book + "/content/medium/cover.jpg").c_str()), 0);
    ASSERT_EQ(::rename((book + "/data/bookinfo.xml").c_str(), (book + "/info.xml").c_str()), 0);
    ASSERT_EQ(::symlink("../info.xml", (book + "/data/bookinfo.xml").c_str()), 0);
    TWEBookLoader loader;
    EXPECT_TRUE(loader.Load(W(book)));
    EXPECT_EQ(loader.title, "Sea");
    ASSERT_TRUE(wxCopyDir(W(book), W(dir + "/copy")));
    EXPECT_EQ(ReadFile(dir + "/copy/content/medium/cover.jpg"), ReadFile(book + "/content/medium/page1.jpg"));
    struct stat info;
    ASSERT_EQ(::lstat((dir + "/copy/content/medium/cover.jpg").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
}
