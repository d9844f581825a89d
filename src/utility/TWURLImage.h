// The first-page image file of every online book, stable across runs.
//
// The index file urlImage.xml in the document folder maps each online
// book's web address to the name of its image file in the folder URLImages
// beside it.  The cache only hands out paths; it never reads or writes an
// image.
#pragma once

#include <wx/filename.h>
#include <wx/hashmap.h>
#include <wx/string.h>

#include <mutex>

class wxXmlNode;

WX_DECLARE_STRING_HASH_MAP(wxString, TWURLImageMap);

class TWURLImage
{
public:
    // The cache of the process, made (and urlImage.xml read) on first use,
    // from whichever thread that is.
    static TWURLImage* GetInstance();

    static wxFileName PathForIndex(); // urlImage.xml
    static wxFileName PathForImage(); // the folder URLImages

    // The image file of the book at url.  An address seen for the first time
    // gets the next number; the index is then saved at once.  Safe to call
    // from any thread.
    wxFileName GetImagePath(const wxString& url);

    // Read and write urlImage.xml; GetImagePath saves by itself.  An index
    // that cannot be read is moved aside (urlImage.xml.bad-<time>); new
    // numbers always lie above every number of a file in the image folder.
    void Load();
    void Save();

    // An image name taken from the index file is used only when it is a
    // plain name (letters, digits, '_' and '-'): anything else could point
    // outside the image folder.
    static bool IsPlainImageName(const wxString& name);

private:
    TWURLImage();
    // With mutex held:
    void DoLoad();
    void DoSave();
    void ReadIndex(const wxXmlNode& root);
    // True when the file was moved aside.
    bool SetAside(const wxString& path);
    void RaiseAbove(long number); // lastIndex above a number in use
    void RaiseAboveCachedFiles();

    TWURLImageMap images;
    int lastIndex = 0;
    std::mutex mutex;
};
