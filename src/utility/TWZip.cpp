/*
 * Wraps the archive reader and writer behind two true-or-false calls that report through the
 * toolkit's log. Extraction first checks and creates the target folder, then runs TWUnpackZip with
 * the toolkit's own log silenced, then replays its notes, logging those with a nonzero error code
 * as system errors. Packing turns null arguments into empty strings and hands a tree writer to
 * WriteZipAtomically.
 */
#include "TWZip.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/zipstrm.h>

#include <string>
#include <vector>

#include "TWPath.h"
#include "TWSystemError.h"
#include "TWZipReader.h"
#include "TWZipWriter.h"

namespace {

// Creates path together with every missing parent, reading path as UTF-8.
bool MakeFolders(const std::string& path)
{
    return wxFileName::Mkdir(wxString::FromUTF8(path.data(), path.size()), 0777, wxPATH_MKDIR_FULL);
}

} // namespace

bool ExtractZipFiles(wxString archive, wxString folder)
{
    if (folder.empty()) {
        wxLogMessage("Can not extract zip file '%s' into an empty folder name", archive);
        return false;
    }
    if (!wxFileName::DirExists(folder) && !MakeFolders(TWNative(folder))) {
        wxLogMessage("Can not create folder %s", folder);
        return false;
    }
    std::string base = TWNative(folder);
    // TWUnpackZip is given base ending in a slash: "out" becomes "out/".
    if (base.back() != '/')
        base += "/";
    std::vector<TWZipNote> notes;
    bool ok;
    {
        // The toolkit reports damaged archives as errors of its own (shown
        // to the user by some log targets); the result and our own lines say
        // what happened.
        wxLogNull quiet;
        ok = TWUnpackZip(archive, base, notes);
    }
    // The notes are logged only after quiet's scope has closed, so none of them is silenced.
    for (const TWZipNote& note : notes)
        if (note.error != 0)
            TWLogSystemError(note.error, note.text);
        else
            wxLogMessage("%s", note.text);
    return ok;
}

bool CreateZipFromDir(const wchar_t* folderText, const wchar_t* archiveText)
{
    // A null pointer counts as an empty name and is refused below.
    wxString folder = folderText ? wxString(folderText) : wxString();
    wxString archive = archiveText ? wxString(archiveText) : wxString();
    if (folder.empty() || !wxFileName::DirExists(folder)) {
        wxLogMessage("Create zip error, source directory is not exist");
        return false;
    }
    if (archive.empty()) {
        wxLogMessage("Create zip error, can't open dest file: %s", archive);
        return false;
    }

    bool packed = false;
    bool ok = WriteZipAtomically(
        archive,
        [&](wxZipOutputStream& zip, const std::string& tempPath) {
            TWZipTreeWriter writer(zip);
            writer.skip = tempPath;
            return writer.Append(TWNative(folder), "") == TWZipTreeWriter::Result::Done;
        },
        &packed);
    // A failure without packed set gets no line here.
    if (!ok && packed)
        wxLogMessage("Create zip error, can't write dest file: %s", archive);
    return ok;
}
