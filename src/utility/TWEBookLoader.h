// Recognises an e-book folder and reads its title; copies folder trees.
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <cstdint>


class wxInputStream;

// What a book's copy in an app holds (TWCopyBook).  The copy holds each
// folder and each file once, however many links (or, for a file, hard
// links) reach it; a package that holds no links (an Android one: its
// build tool stores each path's files again) holds a file once for each
// path that reaches it.  Sums stop at the largest value they can hold.
struct TWBookReach
{
    // The book itself: each file once, by device and inode.
    uint64_t files = 0;
    uint64_t bytes = 0;
    // Every path of the copy read as files.
    uint64_t pathFiles = 0;
    uint64_t pathBytes = 0;
    // The folder reached by the most paths (its real place, relative to the
    // book), and by how many; a file instead where more paths reach it
    // than any folder (its place as the walk first reached it).
    wxString mostReached;
    uint64_t ways = 0;
    bool mostReachedIsFile = false;

    // Whether a package without links would hold more than twice the files
    // or the bytes of the book itself.
    bool Outgrows() const;
};

// An e-book folder holds the first page's image content/medium/page1.jpg
// and the description data/bookinfo.xml whose root is "bookinfo"; the
// root's "title" attribute is the book's title.  No link in it leads
// outside it: what such a link leads to could not go into an app.
class TWEBookLoader
{
public:
    // True when folder is an e-book; title then holds its title.  A failed
    // Load leaves title as it was and says why in problem.  Its links are
    // judged as wxCopyDir judges them, so that a book that can be added
    // can be copied into an app.
    // Load also measures the book as an app's copy would hold it (reach).
    bool Load(const wxString& folder);
    // The page and the title only, without the walk of the whole book: for
    // a list of books that were judged when they were added (and are judged
    // again when they are copied), which would otherwise walk every book
    // at every refresh.
    bool LoadTitle(const wxString& folder);
    // The same for a description arriving as a stream (an online book's
    // description): no image check.
    bool Load(wxInputStream& stream);

    // A longer title is cut to this many characters (and the cut logged):
    // no real title comes near it, and every list, page and package that
    // shows the title would carry megabytes of it.
    static constexpr size_t kMaxTitleLength = 4096;

    wxString title;
    // Why the last Load(folder) refused the folder, as the user is told.
    wxString problem;
    // What the last successful Load(folder) found the book's copy in an app
    // would hold.
    TWBookReach reach;

private:
    bool Read(const wxString& folder, bool judgeLinks);
    // Refuses the book: what (a folder, or an entry that error names why)
    // cannot be read.
    bool Unreadable(const wxString& folder, const wxString& what, int error);
};

// The user's text for a book (bookPath) that holds a link leading outside
// its folder (link, relative to the book): when the book is added and when
// it is copied into an app.
wxString TWBookOutsideLinkText(const wxString& bookPath, const wxString& link);

// Copies the tree of source into target (created with its parents when
// missing).  Files that already exist in target are left untouched.  False
// when source is missing or empty text, target cannot be created, or any
// file or folder anywhere in the tree cannot be copied: a book copied with
// files missing must not count as copied.  Names are copied as the bytes
// they are, UTF-8 or not.  Symbolic links that lead to something inside
// source are followed (a folder already on the current path is not entered
// again); a link that leads outside source fails the copy, and outsideLink
// (when given) receives its path relative to source; a link that leads to
// nothing is copied as a link.  A folder is copied once, however many links
// reach it: where a link reaches it again, the copy holds a link to its
// first copy.
bool wxCopyDir(wxString source, wxString target, wxString* outsideLink = nullptr);

// Copies the book at book into folder as an app holds it: as wxCopyDir
// does, but what only the desktop reads ("ebook", "offline", "pdf",
// "history", "content/vector" and "WebSearch" of the book) is not copied,
// so that the first kept path that reaches those files holds their copy,
// and a link that leads to nothing is left out (a package cannot hold it:
// an Android one holds no links, and the re-signing of an iOS one refuses
// a link that leads nowhere).  A file reached again, by a link or by
// another hard link of it, is held as a link to its first copy, as a
// folder is.  reach, when given, gets what the copy holds.
bool TWCopyBook(const wxString& book, const wxString& folder, wxString* outsideLink = nullptr,
                TWBookReach* reach = nullptr);

// What TWCopyBook would hold, walked as it copies but writing nothing, in
// time linear in the book's entries.  False when the copy would fail there
// (outsideLink, when given, then names a link that leads out of the book,
// relative to it, or is empty).
bool TWMeasureBook(const wxString& book, TWBookReach& reach, wxString* outsideLink = nullptr);

// The text of a book whose copy outgrows a package without links
// (TWBookReach::Outgrows), made from form: "{book}" stands for bookPath,
// "{folder}" (and "{file}") for the folder or file reached most, "{paths}"
// for the paths that reach it, "{files}" and "{size}" for what the package
// would hold, "{bookFiles}" and "{bookSize}" for what the book holds.  The
// form is read once from start to end: nothing that is put in is read
// again.
wxString TWBookOutgrowsText(const wxString& form, const wxString& bookPath, const TWBookReach& reach);
