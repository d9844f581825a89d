/*
 * Exercises the app list manager against files in the configured work folder. Each test writes or
 * damages app.xml, gets the manager singleton (which loads it), and checks the listed apps, id
 * allocation, saved bytes and copies kept aside as app.xml.bad-*. The helpers give the list path,
 * write a list with chosen root attributes, collect listed ids and bad copies, and serialize an
 * app so stored forms can be compared. The fixture resets documents before and after every test,
 * and table tests reset again for each row. Reset followed by Get serves as a restart that rereads
 * the file from disk.
 */
#include <gtest/gtest.h>

#include <wx/log.h>
#include <wx/sstream.h>
#include <wx/xml/xml.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "DocumentFixture.h"
#include "TWApp.h"
#include "TWAppManager.h"
#include "TWConfig.h"
#include "TestSupport.h"

using namespace tw::test;
namespace fs = std::filesystem;

namespace {

// Path of the list inside the current work folder. It is recomputed on every call, so it follows a
// later SetWorkPath.
std::string ListFile()
{
    return TWConfig::GetWorkPath().utf8_string() + "/app.xml";
}

// An app.xml with the given root attributes and App elements.
void WriteList(const std::string& rootAttributes, const std::string& apps)
{
    // The work folder may not exist yet after a reset, so it is created before the file is
    // written.
    fs::create_directories(TWConfig::GetWorkPath().utf8_string());
    // No Version attribute is added here: callers pass it in rootAttributes, and an empty string
    // gives a root with no version, which the upgrade table treats as an old list.
    ASSERT_TRUE(WriteFile(ListFile(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Tomewright" +
                                          rootAttributes + "><Apps>" + apps + "</Apps></Tomewright>\n"));
}

std::vector<long> ListedIds()
{
    std::vector<long> ids;
    // Get loads the list on first use, so calling this helper alone is enough to trigger a read.
    TWAppManager* list = TWAppManager::Get();
    for (long i = 0; i < list->GetAppCount(); ++i)
        ids.push_back(list->GetAppAtIndex(i)->GetID());
    return ids;
}

std::vector<std::string> BadCopies()
{
    std::vector<std::string> copies;
    // The prefix test keeps only the copies kept aside. Directory order is unspecified, so callers
    // that compare several copies sort their contents.
    for (const auto& entry : fs::directory_iterator(TWConfig::GetWorkPath().utf8_string()))
        if (entry.path().filename().string().rfind("app.xml.bad-", 0) == 0)
            copies.push_back(entry.path().string());
    return copies;
}

// What an app holds, as its stored form.
std::string Stored(const TWApp& app)
{
    wxXmlDocument doc;
    auto* element = new wxXmlNode(wxXML_ELEMENT_NODE, "App");
    // SetRoot hands the element to the document, which frees it; the app's Save then fills in its
    // attributes and children.
    doc.SetRoot(element);
    app.Save(element);
    wxStringOutputStream out;
    // The whole document, declaration included, is the compared form, so two apps match only if
    // every saved attribute and child matches.
    doc.Save(out);
    return out.GetString().utf8_string();
}

class AppManagerTest : public ::testing::Test
{
protected:
    // Resetting before and after each test keeps work-folder files and manager state from leaking
    // between tests.
    void SetUp() override { ResetDocuments(); }
    void TearDown() override { ResetDocuments(); }
};

TEST_F(AppManagerTest, FirstUseWritesAnEmptyVersion2List)
{
    // The reset must leave no list file, so that Get takes the first-use path.
    ASSERT_FALSE(FileExists(ListFile()));
    TWAppManager* list = TWAppManager::Get();
    EXPECT_EQ(list->GetAppCount(), 0);
    EXPECT_EQ(list->GetListVersion(), 2);
    EXPECT_EQ(list->GetAppListFile().utf8_string(), ListFile());
    // The exact bytes pin the format of a freshly written list: version 2 and an empty Apps
    // element.
    EXPECT_EQ(ReadFile(ListFile()),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Tomewright Version=\"2\">\n  <Apps/>\n"
              "</Tomewright>\n");
    // Index 0 of an empty list and a negative index both give null instead of failing.
    EXPECT_EQ(list->GetAppAtIndex(0), nullptr);
    EXPECT_EQ(list->GetAppAtIndex(-1), nullptr);
    // With no apps and no folders, the first id handed out is 1.
    EXPECT_EQ(list->GetNewAppID(), 1);
}

TEST_F(AppManagerTest, UpgradeTable)
{
    const std::string seven = "com.a.b";
    const std::string thirtyThree(33, 'p');
    const std::string forty(40, 'q');
    // Roots with no version or with version 0 or 1 are expected to be upgraded; versions 2 and 3
    // are read as they are.
    const struct
    {
        const char* rootAttributes;
        bool upgraded;
    } versions[] = {{"", true}, {" Version=\"1\"", true}, {" Version=\"0\"", true},
                    {" Version=\"2\"", false}, {" Version=\"3\"", false}};
    for (const auto& version : versions) {
        ResetDocuments();
        std::string apps;
        long id = 1;
        // Four apps with ids 1 to 4 carry a 7-character bundle id, an empty one, and ones of 33
        // and 40 characters.
        for (const std::string& package : {seven, std::string(), thirtyThree, forty})
            apps += "<App ID=\"" + std::to_string(id++) + "\" Name=\"n\"><Config Android_BundleID=\"" +
                    package + "\"/></App>";
        WriteList(version.rootAttributes, apps);
        const std::string before = ReadFile(ListFile());

        TWAppManager* list = TWAppManager::Get();
        ASSERT_EQ(list->GetAppCount(), 4);
        auto package = [&](long i) { return list->GetAppAtIndex(i)->config.androidInfo.bundleID.utf8_string(); };
        if (version.upgraded) {
            // Only the short id changes on upgrade: 'com.a.b' has 7 characters and gains 26 'x' to
            // reach 33, as the next check asserts.
            EXPECT_EQ(package(0), seven + std::string(26, 'x')) << version.rootAttributes;
            EXPECT_EQ(package(0).size(), 33u);
            EXPECT_EQ(list->GetListVersion(), 2);
            // The upgrade saves by itself.
            wxXmlDocument doc;
            // Reading the file back shows that version 2 was written and that the padded id was
            // stored.
            ASSERT_TRUE(doc.Load(wxString::FromUTF8(ListFile())));
            EXPECT_EQ(doc.GetRoot()->GetAttribute("Version"), "2");
            EXPECT_NE(ReadFile(ListFile()).find(seven + std::string(26, 'x')), std::string::npos);
        } else {
            EXPECT_EQ(package(0), seven) << version.rootAttributes;
            EXPECT_EQ(ReadFile(ListFile()), before); // nothing saved
        }
        // In every version, the empty id and the 33- and 40-character ids are left alone.
        EXPECT_EQ(package(1), "");
        EXPECT_EQ(package(2), thirtyThree);
        EXPECT_EQ(package(3), forty);
    }
}

TEST_F(AppManagerTest, NextIdTable)
{
    // Entries of the work folder that the list does not hold: a folder of
    // an app whose list was kept aside, a file, a link.  A new app moves
    // into none of them.
    enum Entry { Folder, File, Link };
    // Each row gives the ids stored in order and the id GetNewAppID must return. Ids 1 and 2 in
    // order give 3, while 1,3 or 3,1 give 5, a lone 7 gives 9, and 2,1 gives 4. Unlisted folders,
    // files and dangling links numbered 1 to 3 push the first id past them.
    const struct
    {
        std::vector<long> stored;
        long next;
        std::vector<std::pair<long, Entry>> unlisted = {};
    } rows[] = {{{}, 1},
                {{1, 2}, 3},
                {{1, 3}, 5},
                {{3, 1}, 5},
                {{7}, 9},
                {{2, 1}, 4},
                {{}, 3, {{1, Folder}, {2, Folder}}},
                {{1, 2}, 4, {{3, Folder}}},
                {{}, 4, {{1, File}, {2, Link}, {3, Folder}}}};
    for (const auto& row : rows) {
        ResetDocuments();
        std::string apps;
        for (long id : row.stored)
            apps += "<App ID=\"" + std::to_string(id) + "\"/>";
        WriteList(" Version=\"2\"", apps);
        for (const auto& [id, entry] : row.unlisted) {
            // Each unlisted entry is named by its number directly under the work folder, where the
            // tests also place folders of apps kept aside.
            const std::string path = TWConfig::GetWorkPath().utf8_string() + "/" + std::to_string(id);
            if (entry == Folder)
                ASSERT_TRUE(fs::create_directory(path));
            else if (entry == File)
                ASSERT_TRUE(WriteFile(path, "x"));
            else
                ASSERT_EQ(::symlink("nowhere", path.c_str()), 0);
        }
        EXPECT_EQ(ListedIds(), row.stored);
        // The first call returns the row's id and the second returns one more, so each call takes
        // up a number.
        EXPECT_EQ(TWAppManager::Get()->GetNewAppID(), row.next);
        // Ids only grow during a run.
        EXPECT_EQ(TWAppManager::Get()->GetNewAppID(), row.next + 1);
    }
}

TEST_F(AppManagerTest, SavedListKeepsAppsIdsNamesAndOrder)
{
    const std::string dir = MakeTempDir();
    const std::string book = MakeEBookFolder(dir, "A Book");
    // The first app points at one book folder, so its book list must survive the round trip.
    TWApp* first = MakeListedApp("Zeta", {book});
    TWApp* second = MakeListedApp("Alpha");
    TWApp* third = MakeListedApp("Mid");
    const std::vector<long> ids = {first->GetID(), second->GetID(), third->GetID()};

    // Reset drops the loaded list; the next Get rereads the file the helpers saved.
    TWAppManager::Reset();
    EXPECT_EQ(ListedIds(), ids);
    TWAppManager* list = TWAppManager::Get();
    // The order is the order of addition, not sorted by name.
    EXPECT_EQ(list->GetAppAtIndex(0)->GetName(), "Zeta");
    EXPECT_EQ(list->GetAppAtIndex(1)->GetName(), "Alpha");
    EXPECT_EQ(list->GetAppAtIndex(2)->GetName(), "Mid");
    ASSERT_EQ(list->GetAppAtIndex(0)->books.size(), 1u);
    EXPECT_EQ(list->GetAppAtIndex(0)->books[0].title, "A Book");
    // A reloaded list never hands out an id at or below the last stored one.
    EXPECT_GT(list->GetNewAppID(), ids.back());
}

TEST_F(AppManagerTest, AddFindAndHas)
{
    TWAppManager* list = TWAppManager::Get();
    TWApp* app = MakeListedApp("Once");
    // MakeListedApp has already listed the app; adding it again leaves the count at one.
    list->AddApp(app);
    EXPECT_EQ(list->GetAppCount(), 1);
    EXPECT_TRUE(list->HasApp(app));
    EXPECT_EQ(list->FindAppByID(app->GetID()), app);
    EXPECT_EQ(list->FindAppByID(app->GetID() + 100), nullptr);
    // Null is never listed.
    EXPECT_FALSE(list->HasApp(nullptr));

    // A new app that a wizard has not handed over yet is not listed.
    TWApp pending;
    // A default-constructed app is not in the list until it is added.
    EXPECT_FALSE(list->HasApp(&pending));
    list->RemoveApp(&pending); // not listed: left alone
    EXPECT_EQ(list->GetAppCount(), 1);

    // An event about a removed app can tell that it is gone.
    const TWApp* removed = app;
    list->RemoveApp(app);
    EXPECT_FALSE(list->HasApp(removed));
    EXPECT_EQ(list->GetAppCount(), 0);
}

TEST_F(AppManagerTest, CorruptListIsKeptAside)
{
    fs::create_directories(TWConfig::GetWorkPath().utf8_string());
    // A list cut off in the middle of a closing tag, so it is not well-formed.
    const std::string garbage = "<Tomewright Version=\"2\"><Apps><App ID=\"1\" Name=\"Mine\"></Ap";
    ASSERT_TRUE(WriteFile(ListFile(), garbage));

    TWAppManager* list = TWAppManager::Get();
    EXPECT_EQ(list->GetAppCount(), 0);
    // Exactly one copy, named with the app.xml.bad- prefix, holds the unreadable bytes unchanged.
    const std::vector<std::string> copies = BadCopies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(ReadFile(copies[0]), garbage);
    // The program goes on with a readable empty list.
    wxXmlDocument doc;
    EXPECT_TRUE(doc.Load(wxString::FromUTF8(ListFile())));

    // A second unreadable file in the same second does not overwrite the
    // first copy.
    TWAppManager::Reset();
    ASSERT_TRUE(WriteFile(ListFile(), "junk"));
    TWAppManager::Get();
    std::vector<std::string> both = BadCopies();
    ASSERT_EQ(both.size(), 2u);
    std::vector<std::string> contents = {ReadFile(both[0]), ReadFile(both[1])};
    // Copy names give no order worth relying on, so the contents are sorted before comparing.
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{garbage, "junk"}));
}

TEST_F(AppManagerTest, AppsWithoutAUsableIdAreSkipped)
{
    // Only ids 4 and 6 are expected to be kept. Missing, empty, non-numeric and trailing-space ids
    // are dropped, the second 4 loses to the first, and the two largest values are dropped as
    // well.
    WriteList(" Version=\"2\"",
              "<App ID=\"4\" Name=\"four\"/>"
              "<App Name=\"no id\"/>"
              "<App ID=\"\" Name=\"empty\"/>"
              "<App ID=\"x7\" Name=\"letters\"/>"
              "<App ID=\"7 \" Name=\"trailing\"/>"
              "<App ID=\"4\" Name=\"again four\"/>"
              "<App ID=\"9223372036854775807\" Name=\"the largest number\"/>"
              "<App ID=\"9223372036854775806\" Name=\"one below\"/>"
              "<App ID=\"6\" Name=\"six\"/>");
    const std::string before = ReadFile(ListFile());
    EXPECT_EQ(ListedIds(), (std::vector<long>{4, 6}));
    TWAppManager* list = TWAppManager::Get();
    // The first app with id 4 wins, so the name is 'four', not 'again four'.
    EXPECT_EQ(list->FindAppByID(4)->GetName(), "four");
    // No skipped node lends its id to a new app, and the list as it was
    // stays readable beside the new one.
    const long next = list->GetNewAppID();
    // The next id lies above the kept 6 and far below the skipped large values.
    EXPECT_GT(next, 6);
    EXPECT_LT(next, 1000);
    // Skipping nodes also keeps the original file aside, with its exact bytes, beside the
    // rewritten list.
    const std::vector<std::string> copies = BadCopies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(ReadFile(copies[0]), before);
}

TEST_F(AppManagerTest, ADeeplyNestedListIsKeptAsideOnce)
{
    // Deeper than any list: unreadable like one that is not well-formed,
    // and never built into a tree whose freeing would overflow the stack.
    WriteList(" Version=\"2\"", "<App ID=\"1\" Name=\"Mine\"/>" + NestedXml("App", 200000));
    const std::string before = ReadFile(ListFile());
    // The whole list is refused, the valid first app included, and its bytes are kept aside.
    EXPECT_EQ(TWAppManager::Get()->GetAppCount(), 0);
    ASSERT_EQ(BadCopies().size(), 1u);
    EXPECT_EQ(ReadFile(BadCopies()[0]), before);
    // Saving the empty list must succeed, so the reload below finds a readable file.
    ASSERT_TRUE(TWAppManager::Get()->Save());
    TWAppManager::Reset();
    EXPECT_EQ(TWAppManager::Get()->GetAppCount(), 0);
    // The reload keeps nothing new aside: the copy count stays at one.
    EXPECT_EQ(BadCopies().size(), 1u);
}

TEST_F(AppManagerTest, RemovalDeletesTheAppFolder)
{
    // A folder outside the work path holds a file that must survive the removal.
    const std::string outside = MakeTempDir("outside");
    ASSERT_TRUE(WriteFile(outside + "/keep.txt", "keep"));
    TWApp* app = MakeListedApp("Doomed");
    TWApp* other = MakeListedApp("Stays");
    const std::string folder = app->GetAppFolder().utf8_string();
    ASSERT_TRUE(FileExists(folder + "/appIcon.png"));
    ASSERT_TRUE(FileExists(folder + "/appStartupPreview.png"));
    fs::create_directories(folder + "/sub/deeper");
    ASSERT_TRUE(WriteFile(folder + "/sub/deeper/x", "x"));
    // A symbolic link inside the app folder points at that outside folder.
    ASSERT_EQ(::symlink(outside.c_str(), (folder + "/link").c_str()), 0);
    const std::string listBefore = ReadFile(ListFile());

    // RemoveApp deletes the whole app folder tree, nested folders included, while the other app's
    // files stay.
    TWAppManager::Get()->RemoveApp(app);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(ReadFile(outside + "/keep.txt"), "keep"); // a link is not followed
    EXPECT_TRUE(FileExists(other->GetAppFolder().utf8_string() + "/appIcon.png"));
    EXPECT_EQ(ListedIds(), (std::vector<long>{other->GetID()}));
    EXPECT_EQ(ReadFile(ListFile()), listBefore); // saved only by the caller
    ASSERT_TRUE(TWAppManager::Get()->Save());
    // Only after Save is the removed app gone from the file.
    EXPECT_EQ(ReadFile(ListFile()).find("Doomed"), std::string::npos);
}

TEST_F(AppManagerTest, EveryPathKeepsTheFoldersOfTheListedApps)
{
    // Two listed apps, and beside them the folder of an app whose list was
    // kept aside (it could not be read): the next number of the list.
    auto work = [] { return TWConfig::GetWorkPath().utf8_string(); };
    // A restart is Reset followed by Get, which rereads app.xml from disk.
    auto restart = [] {
        TWAppManager::Reset();
        TWAppManager::Get();
    };
    const struct
    {
        const char* what;
        std::function<void()> act;
    } rows[] = {
        {"an app added and removed",
         [] { TWAppManager::Get()->RemoveApp(MakeListedApp("Doomed")); }},
        {"a save that fails",
         [&] {
             // Replacing app.xml with a folder makes the next save fail.
             ASSERT_TRUE(fs::remove(work() + "/app.xml"));
             ASSERT_TRUE(fs::create_directory(work() + "/app.xml"));
             MakeListedApp("Not written");
             EXPECT_FALSE(TWAppManager::Get()->Save());
             TWAppManager::Reset();
             fs::remove(work() + "/app.xml");
             // A list naming ids 1 and 2 is restored, matching the ids that this row's two fresh
             // apps received, before the restart.
             ASSERT_TRUE(WriteFile(work() + "/app.xml", "<Tomewright Version=\"2\"><Apps>"
                                                        "<App ID=\"1\"/><App ID=\"2\"/></Apps></Tomewright>"));
             restart();
         }},
        {"a save killed before its rename, then a restart",
         [&] {
             // A hidden leftover file beside app.xml, holding a cut-off list.
             ASSERT_TRUE(WriteFile(work() + "/.app.xml.aB3dE9", "<Tomewright Version=\"2\"><Ap"));
             restart();
             ASSERT_TRUE(TWAppManager::Get()->Save());
         }},
        {"an id listed twice, then a save",
         [&] {
             // Id 2 appears twice, and a fourth entry has ID '01'; after the restart the save must
             // still leave both folders.
             ASSERT_TRUE(WriteFile(work() + "/app.xml",
                                   "<Tomewright Version=\"2\"><Apps><App ID=\"1\"/><App ID=\"2\"/>"
                                   "<App ID=\"2\" Name=\"clash\"/><App ID=\"01\"/></Apps></Tomewright>"));
             restart();
             ASSERT_TRUE(TWAppManager::Get()->Save());
         }},
        {"a restart with a folder the list does not hold", restart},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ResetDocuments();
        const long one = MakeListedApp("One")->GetID();
        const long two = MakeListedApp("Two")->GetID();
        // The folder at two+1 stands for an app kept aside; every row must leave its icon
        // untouched.
        const std::string aside = work() + "/" + std::to_string(two + 1);
        ASSERT_TRUE(fs::create_directory(aside));
        ASSERT_TRUE(WriteFile(aside + "/appIcon.png", "an icon of the list kept aside"));

        // Each action runs in a fresh state, with One, Two and the aside folder present.
        row.act();

        for (long id : {one, two}) {
            const TWApp* app = TWAppManager::Get()->FindAppByID(id);
            ASSERT_NE(app, nullptr) << id;
            EXPECT_TRUE(FileExists(app->GetAppFolder().utf8_string() + "/appIcon.png")) << id;
        }
        EXPECT_EQ(ReadFile(aside + "/appIcon.png"), "an icon of the list kept aside");
    }
}

TEST_F(AppManagerTest, ClearKeepsFolders)
{
    TWApp* app = MakeListedApp("Cleared");
    const std::string folder = app->GetAppFolder().utf8_string();
    const long id = app->GetID();
    // Unlike RemoveApp, ClearApp empties the list but deletes no folder.
    TWAppManager::Get()->ClearApp();
    EXPECT_EQ(TWAppManager::Get()->GetAppCount(), 0);
    EXPECT_TRUE(fs::exists(folder));
    // The kept folder is nobody's to take.
    EXPECT_EQ(TWAppManager::Get()->GetNewAppID(), id + 1);
}

TEST_F(AppManagerTest, SaveFailureIsReportedAndLeavesTheOldList)
{
    MakeListedApp("Kept");
    const std::string before = ReadFile(ListFile());
    const std::string work = TWConfig::GetWorkPath().utf8_string();
    ::chmod(work.c_str(), 0500);
    const bool canStillWrite = ::access(work.c_str(), W_OK) == 0; // running as root
    // The checks run only when the permission change took effect.
    if (!canStillWrite) {
        MakeListedApp("Not written");
        EXPECT_FALSE(TWAppManager::Get()->Save());
        EXPECT_EQ(ReadFile(ListFile()), before);
    }
    ::chmod(work.c_str(), 0700);
}

} // namespace

// The list is read with its own tree builder: every app must come out as it
// does from the toolkit's XML document, texts with references, non-ASCII
// text, comments, stray text and CDATA included.
TEST_F(AppManagerTest, ListReadsAsTheToolkitDocumentReadsIt)
{
    // Three apps, with comments, whitespace, stray text and CDATA around and inside them, and
    // escapes in attribute values; the second and third apps are minimal.
    WriteList(" Version=\"2\"",
              "\n  <!-- a comment between apps -->\n"
              "<App ID=\"3\" Name=\"Caf&#233; &amp; &lt;Co&gt; &quot;q&quot; &#x1F600;\" "
              "Copyright=\"line&#10;two\ttab\" SubscribeYear=\"True\" IsPublished=\"False\">"
              "stray <![CDATA[<raw> & ]]> text"
              "<Books>\n  <Book ID=\"7\" Title=\"B\xc3\xbc" "cher \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80\" "
              "Path=\"/b/one\" URL=\"http://x/a?b=1&amp;c=2\"/>"
              "<!-- inside --><Book Title=\"T\" isURL=\"true\" URL=\"u\"/></Books>"
              "<Config OutputPath=\"/out/\xc3\xa9\" IOS_AppCategory=\"Music\" VersionString=\"3.2.1\" "
              "VersionCode=\"12\" EnableIOSExport=\"false\"/></App>\n"
              "<App ID=\"5\"/>\n"
              "<App ID=\"6\" Name=\"\xe2\x82\xac only\"><Books/></App>");
    wxXmlDocument reference;
    // The toolkit document is the reference reader for the same bytes.
    ASSERT_TRUE(reference.Load(wxString::FromUTF8(ListFile())));

    TWAppManager* list = TWAppManager::Get();
    ASSERT_EQ(ListedIds(), (std::vector<long>{3, 5, 6}));
    // Character references in the name must decode, both decimal and hexadecimal.
    EXPECT_EQ(list->FindAppByID(3)->GetName(), wxString::FromUTF8("Caf\xc3\xa9 & <Co> \"q\" \xf0\x9f\x98\x80"));
    EXPECT_EQ(list->FindAppByID(3)->books.size(), 2u);
    long index = 0;
    // The walk over the reference's Apps children skips comments and whitespace text, so index
    // counts only App elements, in file order.
    for (wxXmlNode* node = reference.GetRoot()->GetChildren()->GetChildren(); node; node = node->GetNext()) {
        if (node->GetType() != wxXML_ELEMENT_NODE)
            continue;
        long id = 0;
        ASSERT_TRUE(node->GetAttribute("ID").ToLong(&id));
        // Each expected app is built by TWApp::Load from the reference node with the node's id;
        // both apps are then compared in stored form.
        TWApp expected(id);
        EXPECT_TRUE(expected.Load(node));
        EXPECT_EQ(Stored(*list->GetAppAtIndex(index)), Stored(expected)) << "app " << id;
        ++index;
    }
    // All three App elements were compared.
    EXPECT_EQ(index, 3);
}

// A list the toolkit's document refuses is refused the same way: kept
// aside, the program going on with an empty list.
TEST_F(AppManagerTest, ListReadAheadIsUsedOnlyWhileItIsCurrent)
{
    const std::string first = "<App ID=\"3\" Name=\"First\"/><App ID=\"5\" Name=\"Second\"/>";
    const std::string later = "<App ID=\"8\" Name=\"Later\"/>";
    // Lists names in index order through Get, so any call may trigger the load.
    auto names = [] {
        std::vector<std::string> listed;
        TWAppManager* list = TWAppManager::Get();
        for (long i = 0; i < list->GetAppCount(); ++i)
            listed.push_back(list->GetAppAtIndex(i)->name.utf8_string());
        return listed;
    };
    const std::vector<std::string> firstNames = {"First", "Second"};
    const std::vector<std::string> laterNames = {"Later"};

    // Read ahead, then taken: the same list as a plain read.
    WriteList(" Version=\"2\"", first);
    // Prefetch starts reading before Get; the result must equal that of a plain read.
    TWAppManager::Prefetch();
    EXPECT_EQ(names(), firstNames);
    EXPECT_EQ(ListedIds(), (std::vector<long>{3, 5}));

    // Once the list is loaded, reading ahead does nothing.
    TWAppManager::Prefetch();
    EXPECT_EQ(names(), firstNames);

    // The file changed after the read ahead: the new file is read.
    TWAppManager::Reset();
    TWAppManager::Prefetch();
    // A short pause separates the read ahead from the rewrite of the file.
    usleep(20000);
    WriteList(" Version=\"2\"", later);
    // The rewritten file's single app must be listed, not the two apps that were read ahead.
    EXPECT_EQ(names(), laterNames);

    // No file when read ahead, one by the time the list is asked for.
    ResetDocuments();
    // At this point there is no list file, since the reset cleared it.
    TWAppManager::Prefetch();
    usleep(20000);
    WriteList(" Version=\"2\"", first);
    EXPECT_EQ(names(), firstNames);

    // Read ahead in another work folder: the current one is read.
    ResetDocuments();
    WriteList(" Version=\"2\"", first);
    const wxString before = TWConfig::GetWorkPath();
    // The read ahead starts in the old work folder; the folder is then switched and given another
    // list.
    TWAppManager::Prefetch();
    const std::string other = MakeTempDir("other-work");
    TWConfig::SetWorkPath(wxString::FromUTF8(other).wc_str());
    WriteList(" Version=\"2\"", later);
    EXPECT_EQ(names(), laterNames);
    // Reset and restoring the work path keep the switch from reaching the cases that follow.
    TWAppManager::Reset();
    TWConfig::SetWorkPath(before.wc_str());

    // An unreadable file read ahead is kept aside as a plain read keeps it.
    ResetDocuments();
    fs::create_directories(TWConfig::GetWorkPath().utf8_string());
    // A list with no closing tags.
    ASSERT_TRUE(WriteFile(ListFile(), "<Tomewright><Apps>"));
    TWAppManager::Prefetch();
    EXPECT_EQ(TWAppManager::Get()->GetAppCount(), 0);
    const std::vector<std::string> copies = BadCopies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(ReadFile(copies[0]), "<Tomewright><Apps>");

    // Dropped unused: the next Get reads the file itself.
    ResetDocuments();
    WriteList(" Version=\"2\"", first);
    TWAppManager::Prefetch();
    // Reset discards the pending read ahead before any Get uses it.
    TWAppManager::Reset();
    EXPECT_EQ(names(), firstNames);
}

TEST_F(AppManagerTest, ListsTheToolkitRefusesAreKeptAside)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Tomewright Version=\"2\"><Apps>";
    const std::string tail = "</Apps></Tomewright>\n";
    // Each case is a list the toolkit refuses for one reason, from a bad encoding to a missing
    // root.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"invalid UTF-8", head + "<App ID=\"1\" Name=\"\xff\xfe\"/>" + tail},
        {"undefined entity", head + "<App ID=\"1\" Name=\"&nope;\"/>" + tail},
        {"attribute twice", head + "<App ID=\"1\" ID=\"2\"/>" + tail},
        {"< in a value", head + "<App ID=\"1\" Name=\"a<b\"/>" + tail},
        {"control character", head + "<App ID=\"1\" Name=\"a\x01\"/>" + tail},
        {"text after the root", head + "<App ID=\"1\"/>" + tail + "junk"},
        {"two roots", head + "<App ID=\"1\"/>" + tail + "<Tomewright/>"},
        {"no root", "<?xml version=\"1.0\"?>\n"},
    };
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        ResetDocuments();
        fs::create_directories(TWConfig::GetWorkPath().utf8_string());
        ASSERT_TRUE(WriteFile(ListFile(), text));
        {
            // wxLogNull silences the toolkit's error messages while the reference load fails.
            wxLogNull quiet;
            wxXmlDocument reference;
            // The reference reader must refuse the text first, so each case is a true refusal.
            ASSERT_FALSE(reference.Load(wxString::FromUTF8(ListFile())));
        }
        EXPECT_EQ(TWAppManager::Get()->GetAppCount(), 0);
        const std::vector<std::string> copies = BadCopies();
        ASSERT_EQ(copies.size(), 1u);
        // The copy keeps the exact bytes, so they can be inspected later.
        EXPECT_EQ(ReadFile(copies[0]), text);
    }
}

// Whatever keeps the list from being read, the start-up tells the user once
// why and where the file is: the list kept aside under its new name, or
// left where it stands and never written over.
TEST_F(AppManagerTest, AnUnreadableListIsToldOnceWithWhyAndWhere)
{
    const std::string gone = MakeTempDir("gone") + "/sync/app.xml";
    // Message keys naming what brings the apps back, expected after the ResetLeftOnPurpose key.
    const char* const linkBack = "AppList_BackOnceTheLinkLeadsToIt";
    const char* const fileBack = "AppList_BackOnceAFileIsThere";
    // Damaged and oversized lists are kept aside; links, a FIFO and a folder are left where they
    // stand, with no copy made.
    const struct
    {
        const char* what;
        std::function<bool(const std::string&)> make;
        bool keptAside;
        const char* why;
        // What brings the apps back, for a list left where it is.
        const char* comesBack = nullptr;
    } rows[] = {
        {"damaged", [](const std::string& list) { return WriteFile(list, "<Tomewright><Apps><App"); },
         true, "its contents are not a well-formed app list"},
        {"a link that leads nowhere", [&](const std::string& list) { return ::symlink(gone.c_str(), list.c_str()) == 0; },
         false, "a symbolic link that leads nowhere", linkBack},
        {"a loop of links", [](const std::string& list) { return ::symlink("app.xml", list.c_str()) == 0; },
         false, "a loop of symbolic links", linkBack},
        {"a FIFO", [](const std::string& list) { return ::mkfifo(list.c_str(), 0600) == 0; },
         false, "it is a FIFO", fileBack},
        {"a folder", [](const std::string& list) { return ::mkdir(list.c_str(), 0700) == 0; },
         false, "it is a folder", fileBack},
        {"2 GiB", [](const std::string& list) { return MakeSparseFile(list, 2LL << 30); }, true, "larger than"},
        {"64 GiB", [](const std::string& list) { return MakeSparseFile(list, 64LL << 30); }, true, "larger than"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ResetDocuments();
        fs::create_directories(TWConfig::GetWorkPath().utf8_string());
        // make builds the odd entry at the list path itself.
        ASSERT_TRUE(row.make(ListFile()));
        // Logging stays silenced for the whole row, the load included.
        wxLogNull quiet;
        TWAppManager* list = TWAppManager::Get();
        EXPECT_EQ(list->GetAppCount(), 0);
        // TakeStartupNotice hands over the message and clears it, as the second call below shows.
        const std::string notice = list->TakeStartupNotice().utf8_string();
        const std::vector<std::string> copies = BadCopies();
        if (row.keptAside) {
            ASSERT_EQ(copies.size(), 1u);
            // The notice carries the key, then the copy's path on its own line, then an opening
            // parenthesis.
            EXPECT_NE(notice.find("AppList_ResetKeptAs\n" + copies[0] + "\n("), std::string::npos) << notice;
        } else {
            EXPECT_TRUE(copies.empty());
            // Nothing was tried on what is no file (a link included): left
            // where it is on purpose.
            EXPECT_NE(notice.find(std::string("AppList_ResetLeftOnPurpose ") + row.comesBack + "\n" +
                                  ListFile() + "\n("),
                      std::string::npos)
                << notice;
        }
        // Every notice also names the reason, such as a FIFO or a size above the limit.
        EXPECT_NE(notice.find(row.why), std::string::npos) << notice;
        EXPECT_EQ(list->TakeStartupNotice(), "") << "told once";
        std::error_code ignored;
        // The error code absorbs a failed removal, so the next row still starts.
        fs::remove(ListFile(), ignored);
    }
    // A list that reads has nothing to tell.
    ResetDocuments();
    // A readable list after a restart leaves no notice.
    MakeListedApp("Fine");
    TWAppManager::Reset();
    EXPECT_EQ(TWAppManager::Get()->GetAppCount(), 1);
    EXPECT_EQ(TWAppManager::Get()->TakeStartupNotice(), "");
}

// A list left where it stands is never saved over; once a later load of
// the same list reads it, the list is saved again.
TEST_F(AppManagerTest, ALaterLoadThatReadsTheListSavesItAgain)
{
    fs::create_directories(TWConfig::GetWorkPath().utf8_string());
    // A FIFO at the list path is left where it stands on load.
    ASSERT_EQ(::mkfifo(ListFile().c_str(), 0600), 0);
    TWAppManager* list = nullptr;
    {
        wxLogNull quiet;
        list = TWAppManager::Get();
        EXPECT_FALSE(list->Save()) << "nothing is saved over the FIFO";
    }
    ASSERT_EQ(::unlink(ListFile().c_str()), 0);
    WriteList(" Version=\"2\"", "<App ID=\"1\" Name=\"Back\"/>");
    // Load is called on the same manager without Reset; reading the real file allows saving again.
    list->Load();
    ASSERT_EQ(list->GetAppCount(), 1);
    EXPECT_TRUE(list->Save());
    // The saved file now holds the reloaded app.
    EXPECT_NE(ReadFile(ListFile()).find("Name=\"Back\""), std::string::npos) << ReadFile(ListFile());
}
