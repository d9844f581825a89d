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

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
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
#include "TWAtomicSave.h"
#include "TWConfig.h"
#include "TWEBookLoader.h"
#include "TWFTP.h"
#include "TWImageFile.h"
#include "TWImageHeader.h"
#include "TWInputFile.h"
#include "TWURLImage.h"
#include "TWUtils.h"
#include "TWXmlFile.h"
#include "TWZip.h"
#include "TestSupport.h"
#include "ZipBuilder.h"

using namespace tw::test;

namespace {

std::mutex g_swapLock;
std::string g_swapPath;
// Set when the regular file comes back at the name once the open is done.
bool g_swapBack = false;

// The next open of path finds a FIFO there.
void SwapAtOpen(const std::string& path)
{
    std::lock_guard<std::mutex> held(g_swapLock);
    g_swapPath = path;
    g_swapBack = false;
}

// The next open of path finds a FIFO there, and a regular file stands at
// the name again as soon as that open returns: what the name shows after
// the open is not what was opened.
void SwapForTheOpenAlone(const std::string& path)
{
    std::lock_guard<std::mutex> held(g_swapLock);
    g_swapPath = path;
    g_swapBack = true;
}

// True when the armed swap has happened (or none was armed).
bool Swapped()
{
    std::lock_guard<std::mutex> held(g_swapLock);
    return g_swapPath.empty();
}

// True when the name is to become a regular file again after this open.
bool SwapIfArmed(const char* path)
{
    std::lock_guard<std::mutex> held(g_swapLock);
    if (g_swapPath.empty() || !path || g_swapPath != path)
        return false;
    ::unlink(path);
    ::mkfifo(path, 0600);
    g_swapPath.clear();
    return g_swapBack;
}

void SwapBack(const char* path)
{
    ::unlink(path);
    WriteFile(path, "a regular file");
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
    const bool back = SwapIfArmed(path);
    static const OpenFunction real = Next<OpenFunction>("open");
    const int opened = real(path, flags, mode);
    if (back)
        SwapBack(path);
    return opened;
}

extern "C" int SwappingOpen64(const char* path, int flags, ...)
{
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(rest, mode_t) : 0;
    va_end(rest);
    const bool back = SwapIfArmed(path);
    static const OpenFunction real = Next<OpenFunction>("open64");
    const int opened = real(path, flags, mode);
    if (back)
        SwapBack(path);
    return opened;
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
    ASSERT_TRUE(WriteFile(dir + "/swapped", "bytes"));
    ASSERT_EQ(::symlink("file", (dir + "/link").c_str()), 0);
    ASSERT_EQ(::mkdir((dir + "/folder").c_str(), 0700), 0);
    ASSERT_FALSE(Fifo(dir + "/fifo").empty());
    ASSERT_EQ(::symlink("fifo", (dir + "/link-to-fifo").c_str()), 0);
    const std::string socketPath = dir + "/socket";
    const int listener = BoundSocket(socketPath);
    ASSERT_GE(listener, 0);
    struct stat file;
    ASSERT_EQ(::stat((dir + "/file").c_str(), &file), 0);

    struct Case
    {
        std::string path;
        TWLinks links;
        bool swapForTheOpen; // a FIFO at the open, a regular file at the name after it
        bool opened;
        const char* reason;
        int error;
    } cases[] = {
        {dir + "/file", TWLinks::Follow, false, true, "", 0},
        {dir + "/file", TWLinks::Refuse, false, true, "", 0},
        {dir + "/fifo", TWLinks::Follow, false, false, "it is a FIFO", 0},
        {dir + "/swapped", TWLinks::Follow, true, false, "it is a FIFO", 0},
        // A socket cannot be opened at all (ENXIO): no file either.
        {socketPath, TWLinks::Follow, false, false, "it is a socket", 0},
        {"/dev/null", TWLinks::Follow, false, false, "it is a device", 0},
        {dir + "/folder", TWLinks::Follow, false, false, "it is a folder", 0},
        {dir + "/link", TWLinks::Refuse, false, false, "it is a symbolic link", ELOOP},
        {dir + "/link", TWLinks::Follow, false, true, "", 0},
        {dir + "/link-to-fifo", TWLinks::Follow, false, false, "it is a FIFO", 0},
        {dir + "/missing", TWLinks::Follow, false, false, "No such file or directory", ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + (c.links == TWLinks::Follow ? ", following links" : ", refusing links"));
        bool opened = false;
        wxString reason;
        int error = -1;
        int flags = -1;
        int descriptorFlags = -1;
        struct stat info{};
        if (c.swapForTheOpen)
            SwapForTheOpenAlone(c.path);
        EXPECT_TRUE(ReturnsWithoutAWriter(c.path, [&] {
            TWInputFile file(c.path, c.links);
            opened = file.IsOpened();
            reason = file.Reason();
            error = file.Error();
            info = file.Info();
            if (opened) {
                flags = ::fcntl(file.Descriptor(), F_GETFL);
                descriptorFlags = ::fcntl(file.Descriptor(), F_GETFD);
            }
        }));
        EXPECT_TRUE(Swapped());
        SwapAtOpen(std::string());
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(error, c.error);
        if (c.opened) {
            // Read as an ordinary, blocking descriptor, closed on exec: the
            // file the name leads to.
            EXPECT_EQ(flags & O_NONBLOCK, 0);
            EXPECT_EQ(flags & O_ACCMODE, O_RDONLY);
            EXPECT_NE(descriptorFlags & FD_CLOEXEC, 0);
            EXPECT_EQ(info.st_ino, file.st_ino);
        }
    }
    ::close(listener);

    // What is read is bounded: a file one byte over the limit is refused,
    // and says by how much it may be at most.
    TWInputFile over(dir + "/file", TWLinks::Follow);
    std::string bytes;
    EXPECT_FALSE(over.ReadAll(bytes, 4));
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(over.Error(), EFBIG);
    EXPECT_EQ(over.Reason(), "it is larger than 4 bytes");
    TWInputFile again(dir + "/file", TWLinks::Follow);
    EXPECT_TRUE(again.ReadAll(bytes, 5));
    EXPECT_EQ(bytes, "bytes");
}

// A file far larger than any of its kind (a sparse one of 64 GiB, chosen
// as an icon, say) is refused by its size at once: nothing of its size is
// reserved, and the refusal names the file and the bound.  Each reader is
// also given a file one byte over its own bound, which a bound swapped for
// a larger one would let through.
TEST(InputFile, AFileLargerThanItsKindCanBeIsRefusedBeforeAnythingIsReserved)
{
    ResetDocuments();
    const std::string dir = MakeTempDir();
    const std::string huge = dir + "/huge.png";
    TWApp* app = MakeListedApp("Huge");
    ASSERT_NE(app, nullptr);
    const std::string list = Native(TWAppManager::Get()->GetAppListFile());
    const std::string config = Native(TWConfig::GetConfigFile().GetFullPath());
    const std::string hosts = Native(TWConfig::GetFTPHostFile().GetFullPath());
    // The bounds as the user is told them, written out here: taken from
    // the constants under test, a bound changed by mistake would pass.
    constexpr size_t MiB = size_t(1) << 20;
    struct Row
    {
        const char* reader;
        size_t bound;
        const char* told; // the bound in the refusal
        std::string path; // where the huge file goes
        std::function<bool()> read; // true when it refused
    };
    const std::vector<Row> rows = {
        {"whole file", 64 * MiB, "64 MiB", huge,
         [&] {
             std::string bytes;
             return !wxReadFileBytes(W(huge), bytes, kMaxImageFileSize) && bytes.empty();
         }},
        {"image (icon, launch image)", 64 * MiB, "64 MiB", huge,
         [&] {
             wxImage image;
             return !wxLoadImageFile(image, W(huge));
         }},
        {"icon import", 64 * MiB, "64 MiB", huge, [&] { return !app->SetAppIcon(W(huge).wc_str()); }},
        {"launch image import", 64 * MiB, "64 MiB", huge,
         [&] { return !app->SetStartupImage(W(huge).wc_str()); }},
        {"XML file", 16 * MiB, "16 MiB", huge,
         [&] {
             wxXmlDocument doc;
             return !wxLoadXmlBounded(doc, W(huge));
         }},
        {"profile", 1 * MiB, "1 MiB", huge,
         [&] {
             std::string bytes;
             return !IOS_ReadProfile(W(huge), bytes);
         }},
        {"app.xml", 16 * MiB, "16 MiB", list,
         [&] {
             TWAppManager::Reset();
             return TWAppManager::Get()->GetAppCount() == 0;
         }},
        {"config.xml", 16 * MiB, "16 MiB", config,
         [&] {
             TWConfig::Get()->Load();
             return !TWConfig::Get()->TakeStartupNotice().empty();
         }},
        {"ftp.cfg", 16 * MiB, "16 MiB", hosts,
         [&] {
             TWFTP hostList; // loads the list
             std::vector<TWFTPHost> read;
             hostList.GetHostList(read);
             return read.size() <= 1; // the default host alone
         }},
    };
    for (const Row& row : rows) {
        for (const long long size : {64LL << 30, static_cast<long long>(row.bound) + 1}) {
            SCOPED_TRACE(std::string(row.reader) + ", " + std::to_string(size) + " bytes");
            ::unlink(row.path.c_str());
            ASSERT_TRUE(MakeSparseFile(row.path, size));
            ResetPeakMemory();
            const long before = PeakMemoryKB();
            LogCapture log;
            bool refused = false;
            try {
                refused = row.read();
            } catch (...) {
                ADD_FAILURE() << "the reader threw";
            }
            EXPECT_TRUE(refused);
            EXPECT_TRUE(log.Contains(row.path)) << log.All();
            EXPECT_TRUE(log.Contains(std::string("larger than ") + row.told))
                << log.All();
            EXPECT_GT(before, 0);
            EXPECT_LT(PeakMemoryKB(), 100 * 1024) << "kB held at most";
            EXPECT_LT(PeakMemoryKB() - before, 32 * 1024) << "kB more held at most";
        }
    }
    ResetDocuments();
}

// A file the user names, and the program's own files, reached through a
// link the user made (a data folder synced elsewhere, a dotfile manager):
// each is read as the file the link leads to, and a save keeps the link
// and replaces that file.
TEST(InputFile, TheUsersAndTheProgramsOwnFilesAreReadThroughALink)
{
    ResetDocuments();
    const std::string dir = MakeTempDir();
    const std::string elsewhere = dir + "/elsewhere";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    // Moves the file at path elsewhere and puts a link to it in its place.
    auto linkAway = [&](const std::string& path) {
        const std::string real = elsewhere + path.substr(path.rfind('/'));
        return ::rename(path.c_str(), real.c_str()) == 0 && ::symlink(real.c_str(), path.c_str()) == 0;
    };
    auto isLink = [](const std::string& path) {
        struct stat entry;
        return ::lstat(path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode);
    };
    const std::string list = Native(TWAppManager::Get()->GetAppListFile());
    const std::string config = Native(TWConfig::GetConfigFile().GetFullPath());
    const std::string defaults = Native(TWConfig::GetDefaultAppConfigFile().GetFullPath());
    const std::string index = Native(TWURLImage::PathForIndex().GetFullPath());
    const std::string icon = dir + "/icon.png";
    const std::string profile = dir + "/p.mobileprovision";
    const std::string profileText = "<plist><key>ProvisionedDevices</key></plist>";

    struct Row
    {
        const char* file;
        std::string path;
        std::function<bool()> make; // the file at path, before it is moved away
        std::function<void()> read; // reads it through the link, and checks what it got
        bool damaged = false;       // the file is kept aside, as one that cannot be read
    };
    const std::vector<Row> rows = {
        {"app.xml", list, [&] { return MakeListedApp("Linked") != nullptr; },
         [&] {
             TWAppManager::Reset();
             TWAppManager* apps = TWAppManager::Get();
             ASSERT_EQ(apps->GetAppCount(), 1);
             EXPECT_EQ(apps->GetAppAtIndex(0)->GetName(), "Linked");
             apps->GetAppAtIndex(0)->name = "Renamed";
             ASSERT_TRUE(apps->Save());
             EXPECT_TRUE(isLink(list));
             EXPECT_NE(ReadFile(elsewhere + "/app.xml").find("Renamed"), std::string::npos);
         }},
        // A list that cannot be read is kept aside: the file the link
        // leads to is renamed in its own folder (a rename, whatever its
        // size); the link stays, and the new list replaces the file it
        // leads to.
        {"damaged app.xml", list, [&] { return WriteFile(list, "<Tomewright><App"); },
         [&] {
             TWAppManager::Reset();
             TWAppManager* apps = TWAppManager::Get();
             EXPECT_EQ(apps->GetAppCount(), 0);
             MakeListedApp("Fresh");
             EXPECT_TRUE(isLink(list));
             EXPECT_NE(ReadFile(elsewhere + "/app.xml").find("Fresh"), std::string::npos);
             std::vector<std::string> kept;
             for (const auto& entry : std::filesystem::directory_iterator(elsewhere))
                 if (entry.path().filename().string().rfind("app.xml.bad-", 0) == 0)
                     kept.push_back(ReadFile(entry.path().string()));
             EXPECT_EQ(kept, std::vector<std::string>{"<Tomewright><App"});
         },
         true},
        // The same for the image index, which is saved at once: no empty
        // file is left where the link leads, to be kept aside at the next
        // start.
        {"damaged urlImage.xml", index, [&] { return WriteFile(index, "<Tomewright"); },
         [&] {
             TWURLImage::GetInstance()->Load();
             EXPECT_TRUE(isLink(index));
             EXPECT_NE(ReadFile(elsewhere + "/urlImage.xml").find("LastIndex"), std::string::npos);
             std::vector<std::string> kept;
             for (const auto& entry : std::filesystem::directory_iterator(elsewhere))
                 if (entry.path().filename().string().rfind("urlImage.xml.bad-", 0) == 0)
                     kept.push_back(ReadFile(entry.path().string()));
             EXPECT_EQ(kept, std::vector<std::string>{"<Tomewright"});
         },
         true},
        {"config.xml", config, [&] { return WriteFile(config, "<Tomewright mainWindowWidth='777'/>"); },
         [&] {
             TWConfig::Get()->Load();
             EXPECT_EQ(TWConfig::Get()->mainWindowWidth, 777);
             EXPECT_EQ(TWConfig::Get()->TakeStartupNotice(), "");
         }},
        {"DefaultAppConfig.xml", defaults,
         [&] { return TWAppConfig().Save(W(defaults)); },
         [&] {
             TWAppConfig read;
             EXPECT_TRUE(read.Load(W(defaults)));
         }},
        {"icon", icon, [&] { return WritePng(icon, 8, 8); },
         [&] {
             TWApp* app = MakeListedApp("Iconic");
             EXPECT_TRUE(app->SetAppIcon(W(icon).wc_str()));
             EXPECT_EQ(ReadFile(Native(app->appFolder) + "/appIcon.png"), ReadFile(icon));
         }},
        {"profile", profile, [&] { return WriteFile(profile, profileText); },
         [&] {
             std::string bytes;
             EXPECT_TRUE(IOS_ReadProfile(W(profile), bytes));
             EXPECT_EQ(bytes, profileText);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        if (isLink(row.path))
            ::unlink(row.path.c_str()); // an earlier row's
        ASSERT_TRUE(row.make());
        ASSERT_TRUE(linkAway(row.path));
        LogCapture log;
        row.read();
        EXPECT_TRUE(isLink(row.path));
        EXPECT_EQ(log.Contains(".bad-"), row.damaged) << log.All();
    }
    ResetDocuments();
}

// Each data file of the program out of reach: a link into a synced folder
// that is not mounted yet, a loop of links, a FIFO.  The load tells it as
// it tells a damaged file, and neither it nor a later save writes anything
// over it: the link or FIFO stays as it was.  Once the synced folder is
// there, the next load reads the file through the link.
TEST(InputFile, ADataFileOutOfReachIsToldAndNeverWrittenOver)
{
    ResetDocuments();
    const std::string dir = MakeTempDir();
    const std::string sync = dir + "/sync"; // not there until it is "mounted"
    const std::string list = Native(TWAppManager::Get()->GetAppListFile());
    const std::string config = Native(TWConfig::GetConfigFile().GetFullPath());
    const std::string index = Native(TWURLImage::PathForIndex().GetFullPath());
    const std::string hosts = Native(TWConfig::GetFTPHostFile().GetFullPath());
    const std::string defaults = Native(TWConfig::GetDefaultAppConfigFile().GetFullPath());

    struct Row
    {
        const char* file;
        std::string path;
        std::function<bool()> make;            // a good file at path
        std::function<bool(LogCapture&)> load; // loads it; true when the load told
        std::function<void()> save;            // what the program saves later
        std::function<bool(LogCapture&)> read; // loads it; true when the good file was read
    };
    const std::vector<Row> rows = {
        {"app.xml", list, [&] { return MakeListedApp("Back") != nullptr; },
         [&](LogCapture& log) {
             TWAppManager::Reset();
             return TWAppManager::Get()->GetAppCount() == 0 && log.Contains("could not be read");
         },
         [&] {
             EXPECT_FALSE(TWAppManager::Get()->Save());
             TWAppManager::Get()->AddApp(new TWApp);
             EXPECT_FALSE(TWAppManager::Get()->Save());
         },
         // The same list that refused its saves while the file was out of
         // reach: read again, it saves a change.
         [&](LogCapture&) {
             TWAppManager* apps = TWAppManager::Get();
             apps->Load();
             if (apps->GetAppCount() != 1 || apps->GetAppAtIndex(0)->GetName() != "Back")
                 return false;
             apps->GetAppAtIndex(0)->name = "Again";
             if (!apps->Save())
                 return false;
             apps->Load();
             return apps->GetAppCount() == 1 && apps->GetAppAtIndex(0)->GetName() == "Again";
         }},
        {"config.xml", config, [&] { return WriteFile(config, "<Tomewright mainWindowWidth='777'/>"); },
         [&](LogCapture& log) {
             TWConfig::Get()->Load();
             return !TWConfig::Get()->TakeStartupNotice().empty() && log.Contains("could not be read");
         },
         [&] { TWConfig::Get()->Save(); },
         [&](LogCapture&) {
             TWConfig* settings = TWConfig::Get();
             settings->Load();
             if (settings->mainWindowWidth != 777 || !settings->TakeStartupNotice().empty())
                 return false;
             settings->mainWindowWidth = 555;
             settings->Save();
             settings->Load();
             return settings->mainWindowWidth == 555;
         }},
        {"urlImage.xml", index, [&] { return WriteFile(index, "<Tomewright LastIndex='5'/>"); },
         [&](LogCapture& log) {
             TWURLImage::GetInstance()->Load();
             return log.Contains("could not be read");
         },
         [&] { TWURLImage::GetInstance()->Save(); },
         [&](LogCapture& log) {
             TWURLImage::GetInstance()->Load();
             return log.Contains("Last index: 5") && !log.Contains("could not be read");
         }},
        {"ftp.cfg", hosts,
         [&] {
             TWFTP hostList;
             TWFTPHost host;
             host.label = "Back";
             host.address = "127.0.0.1";
             hostList.Add(host);
             hostList.Save();
             return FileExists(hosts);
         },
         [&](LogCapture& log) {
             TWFTP hostList;
             return log.Contains("TWFTPHost cannot read");
         },
         [&] {
             TWFTP hostList;
             hostList.Save();
         },
         [&](LogCapture&) {
             TWFTP hostList;
             std::vector<TWFTPHost> read;
             hostList.GetHostList(read);
             return std::any_of(read.begin(), read.end(),
                                [](const TWFTPHost& host) { return host.label == "Back"; });
         }},
        {"DefaultAppConfig.xml", defaults,
         [&] {
             TWAppConfig good;
             good.outputPath = "/back";
             return good.Save(W(defaults));
         },
         [&](LogCapture& log) {
             TWAppConfig read;
             return !read.Load(W(defaults)) && log.Contains("AppConfig can't read file");
         },
         [&] {
             std::unique_ptr<TWAppConfig> fallback(TWAppConfig::LoadDefault());
             TWAppConfig::SaveDefault(fallback.get());
         },
         [&](LogCapture&) {
             TWAppConfig read;
             return read.Load(W(defaults)) && read.outputPath == "/back";
         }},
    };
    // FolderIsAFile: a regular file where the file's folder should be (the
    // data folder of a restored backup, say); the name is no folder's, not
    // absent.
    enum class Kind { Dangling, Loop, Fifo, FolderIsAFile };
    for (const Row& row : rows) {
        for (const Kind kind : {Kind::Dangling, Kind::Loop, Kind::Fifo, Kind::FolderIsAFile}) {
            SCOPED_TRACE(std::string(row.file) +
                         (kind == Kind::Dangling ? ", a link into a folder not mounted"
                          : kind == Kind::Loop   ? ", a loop of links"
                          : kind == Kind::Fifo   ? ", a FIFO"
                                                 : ", a file in place of its folder"));
            ResetDocuments();
            std::filesystem::remove_all(sync);
            ASSERT_TRUE(row.make()) << row.path;
            const std::string good = ReadFile(row.path);
            ASSERT_FALSE(good.empty());
            const std::string folder = row.path.substr(0, row.path.rfind('/'));
            const std::string away = folder + ".away";
            // What stands in the file's way, which nothing may replace.
            const std::string blocking = kind == Kind::FolderIsAFile ? folder : row.path;
            ::unlink(row.path.c_str());
            const std::string target = sync + row.path.substr(row.path.rfind('/'));
            if (kind == Kind::Dangling)
                ASSERT_EQ(::symlink(target.c_str(), row.path.c_str()), 0);
            else if (kind == Kind::Loop)
                ASSERT_EQ(::symlink(row.path.c_str(), row.path.c_str()), 0);
            else if (kind == Kind::Fifo)
                ASSERT_FALSE(Fifo(row.path).empty());
            else {
                std::filesystem::remove_all(away);
                ASSERT_EQ(::rename(folder.c_str(), away.c_str()), 0);
                ASSERT_TRUE(WriteFile(folder, "not a folder"));
            }
            struct stat before;
            ASSERT_EQ(::lstat(blocking.c_str(), &before), 0);
            {
                LogCapture log;
                EXPECT_TRUE(row.load(log)) << log.All();
                EXPECT_TRUE(log.Contains(row.path)) << log.All();
                row.save();
            }
            struct stat after;
            ASSERT_EQ(::lstat(blocking.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino) << "the entry was replaced";
            EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
            EXPECT_FALSE(std::filesystem::exists(sync)) << "a save made the link's folder";
            if (kind == Kind::FolderIsAFile) {
                EXPECT_EQ(ReadFile(folder), "not a folder");
                ASSERT_EQ(::unlink(folder.c_str()), 0);
                ASSERT_EQ(::rename(away.c_str(), folder.c_str()), 0);
                continue;
            }
            std::vector<std::string> kept;
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                if (entry.path().filename().string().rfind(row.path.substr(row.path.rfind('/') + 1) + ".", 0) == 0)
                    kept.push_back(entry.path().filename().string());
            EXPECT_TRUE(kept.empty()) << kept.front() << ": the entry was moved aside";
            if (kind == Kind::Dangling) {
                // The synced folder is mounted: the file is read through the link.
                ASSERT_TRUE(std::filesystem::create_directories(sync));
                ASSERT_TRUE(WriteFile(target, good));
                LogCapture log;
                EXPECT_TRUE(row.read(log)) << log.All();
                ::unlink(row.path.c_str());
            }
            ::unlink(row.path.c_str());
        }
    }
    std::filesystem::remove_all(sync);
    ResetDocuments();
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
             return !wxReadFileBytes(W(dir + "/bytes"), bytes, kMaxDataFileSize);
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
         [&] {
             // After a FIFO at the name no list is saved over it.
             ::unlink(Native(TWAppManager::Get()->GetAppListFile()).c_str());
             TWAppManager::Reset();
             return TWAppManager::Get()->Save();
         },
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

// The book copy's worst moments: a file of the book was judged a file and
// is a FIFO when it is opened; a socket, which cannot be opened at all.
// The copy goes on at once and says what it skipped; the rest of the book
// is copied.
TEST(InputFile, WhatIsNoFileInTheBookIsSkippedWhileTheBookIsCopied)
{
    struct Row
    {
        const char* what;
        const char* name; // in content/medium
        bool swapped;     // a page that becomes a FIFO at its open
    };
    for (const Row row : {Row{"a page that becomes a FIFO", "page1.jpg", true},
                          Row{"a socket", "sock", false}}) {
        SCOPED_TRACE(row.what);
        const std::string dir = MakeTempDir();
        const std::string book = MakeEBookFolder(dir, "Sea");
        const std::string entry = book + "/content/medium/" + row.name;
        int listener = -1;
        if (row.swapped)
            SwapAtOpen(entry);
        else
            ASSERT_GE(listener = BoundSocket(entry), 0);
        LogCapture log;
        bool copied = false;
        EXPECT_TRUE(ReturnsWithoutAWriter(entry, [&] { copied = wxCopyDir(W(book), W(dir + "/copy")); }));
        if (listener >= 0)
            ::close(listener);
        EXPECT_TRUE(Swapped());
        EXPECT_TRUE(copied) << log.All();
        EXPECT_TRUE(log.Contains("Skipping " + entry + ": it is neither a file nor a folder")) << log.All();
        EXPECT_FALSE(FileExists(dir + "/copy/content/medium/" + row.name));
        EXPECT_TRUE(FileExists(dir + "/copy/content/medium/page2.jpg"));
        EXPECT_TRUE(FileExists(dir + "/copy/data/bookinfo.xml"));
        if (!row.swapped)
            EXPECT_TRUE(FileExists(dir + "/copy/content/medium/page1.jpg"));
    }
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

namespace {

// The stream with the reads the toolkit's readers make, one at a time.
class StreamReads : public TWFileStream
{
public:
    using TWFileStream::OnSysRead;
    using TWFileStream::TWFileStream;
};

} // namespace

// The stream that archives and images are read through: every place from
// the file's start to its very end can be sought, nothing outside, and
// only a read that asks for bytes and gets none finds the end.
TEST(InputFile, TheStreamOfAnOpenedFileSeeksToItsEndAndNoFurther)
{
    const std::string dir = MakeTempDir();
    ASSERT_TRUE(WriteFile(dir + "/ten", "0123456789"));
    const wxFileOffset refused = wxInvalidOffset;
    const struct
    {
        const char* what;
        wxFileOffset offset;
        wxSeekMode mode;
        wxFileOffset place; // refused: the stream stays where it was, at 4
    } rows[] = {
        {"the start", 0, wxFromStart, 0},
        {"the last byte", 9, wxFromStart, 9},
        {"the end, from the start", 10, wxFromStart, 10},
        {"the end, from the end", 0, wxFromEnd, 10},
        {"the end, from the place", 6, wxFromCurrent, 10},
        {"the start, from the end", -10, wxFromEnd, 0},
        {"the start, from the place", -4, wxFromCurrent, 0},
        {"past the end", 11, wxFromStart, refused},
        {"past the end, from the end", 1, wxFromEnd, refused},
        {"past the end, from the place", 7, wxFromCurrent, refused},
        {"before the start", -1, wxFromStart, refused},
        {"before the start, from the end", -11, wxFromEnd, refused},
        {"before the start, from the place", -5, wxFromCurrent, refused},
        {"the last offset there is, from the place", LLONG_MAX, wxFromCurrent, refused},
        {"the first offset there is, from the end", LLONG_MIN, wxFromEnd, refused},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TWInputFile file(dir + "/ten", TWLinks::Refuse);
        ASSERT_TRUE(file.IsOpened());
        StreamReads stream(file.Release());
        ASSERT_EQ(stream.SeekI(4), 4);
        EXPECT_EQ(stream.SeekI(row.offset, row.mode), row.place);
        const wxFileOffset place = row.place == refused ? 4 : row.place;
        EXPECT_EQ(stream.TellI(), place);
        // A read of nothing, at the end too, is no end of the file.
        char buffer[16];
        EXPECT_EQ(stream.OnSysRead(buffer, 0), 0u);
        EXPECT_EQ(stream.GetLastError(), wxSTREAM_NO_ERROR);
        EXPECT_EQ(stream.Read(buffer, sizeof buffer).LastRead(), size_t(10 - place));
        EXPECT_EQ(std::string(buffer, stream.LastRead()), std::string("0123456789").substr(place));
        EXPECT_TRUE(stream.Eof());
    }
}
