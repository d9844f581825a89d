// Writing the files that list an app's books, for an app of 20,000 online
// books and one of 2,000: the library index (what Upload and Save to File
// write) and the app's entry in the app list app.xml (written at every
// change of an app).  A
// writer should grow with the books and no faster: the median of each and
// their ratio are printed.  Goal: <= 15 (10 for a writer that is exactly
// linear; one that walks the list for every book it appends gives 100).
//
//   build/bench/LibraryIndexBench [rounds]
#include <wx/string.h>
#include <wx/xml/xml.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "TWApp.h"

namespace {

// An app holding count online books, as the book editor makes them.
TWApp* MakeOnlineApp(int count)
{
    auto* app = new TWApp;
    app->name = wxString::Format("Online %d", count);
    app->copyright = "Bench Press";
    for (int i = 0; i < count; ++i) {
        TWBookInfo book;
        book.id = i;
        book.isURL = true;
        book.title = wxString::Format("Book number %d of the library", i);
        book.url = wxString::Format("http://books.example.com/library/book-%06d.zip", i);
        book.iapItem = wxString::Format("com.example.book%d", i);
        book.publishDate = "2026-12-16";
        app->books.push_back(book);
    }
    return app;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string root = bench::StartPrivateRun("tw-index-bench");
    if (root.empty())
        return 1;
    const wxString index = wxString::FromUTF8(root + "/index.xml");
    struct Row
    {
        const char* what;
        double small;
        double large;
    };
    std::vector<Row> rows;

    TWApp* small = MakeOnlineApp(2000);
    TWApp* large = MakeOnlineApp(20000);
    auto indexOf = [&](TWApp* app) {
        return [app, &index] { return app->SaveServerList(index, "http://books.example.com/x.xml"); };
    };
    rows.push_back({"library index", bench::MedianSeconds(indexOf(small), rounds),
                    bench::MedianSeconds(indexOf(large), rounds)});

    // The app's element of app.xml, as the app list writes it.
    auto appListOf = [](TWApp* app) {
        return [app] {
            wxXmlNode element(wxXML_ELEMENT_NODE, "App");
            return app->Save(&element);
        };
    };
    rows.push_back({"app list entry", bench::MedianSeconds(appListOf(small), rounds),
                    bench::MedianSeconds(appListOf(large), rounds)});

    delete small;
    delete large;
    bench::EndPrivateRun(root);
    bool failed = false;
    for (const Row& row : rows) {
        if (row.small < 0 || row.large < 0) {
            std::fprintf(stderr, "%s: a write failed\n", row.what);
            failed = true;
            continue;
        }
        std::printf("%-15s 2,000 books: %.3f s, 20,000 books: %.3f s (median of %d); "
                    "ratio %.2f (goal <= 15)\n",
                    row.what, row.small, row.large, rounds, row.large / row.small);
    }
    return failed ? 1 : 0;
}
