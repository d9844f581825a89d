// Recognises an e-book folder and reads its title; copies folder trees.
#pragma once

#include <wx/string.h>

#include <cstddef>

#include "TWFileUtil.h"

class wxInputStream;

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
    bool Load(const wxString& folder);
    // The page and the title only, without the walk of the whole book: for
    // a list of books that were judged when they were added (and are judged
    // again when they are copied), which would otherwise walk every book
    // at every refresh.
    bool LoadTitle(const wxString& folder);
    // The same for a description arriving as a stream (an online book's
    // description): no image check.
    bool Load(wxInputStream& stream);

    // A description larger than this is refused as unreadable (the bound
    // of the table of whole reads).
    static constexpr size_t kMaxDescriptionSize = ::kMaxDescriptionSize;
    // A longer title is cut to this many characters (and the cut logged):
    // no real title comes near it, and every list, page and package that
    // shows the title would carry megabytes of it.
    static constexpr size_t kMaxTitleLength = 4096;

    wxString title;
    // Why the last Load(folder) refused the folder, as the user is told.
    wxString problem;

private:
    bool Read(const wxString& folder, bool judgeLinks);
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
