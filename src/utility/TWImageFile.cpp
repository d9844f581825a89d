/*
 * Decodes an image file by its descriptor after bounding its size, so that the decoder reads
 * exactly the file that was checked.
 */
#include "TWImageFile.h"

#include <wx/image.h>
#include <wx/log.h>

#include "TWInputFile.h"

bool wxLoadImageFile(wxImage& image, const wxString& path, wxBitmapType type)
{
    TWInputFile file(path, TWLinks::Follow);
    if (!file.IsOpened())
        return false;
    if (!file.FitsIn(kMaxImageFileSize)) {
        file.LogRefusal("Cannot read " + path);
        return false;
    }
    TWFileStream stream(file.Release()); // the stream closes it
    // wxLogNull keeps the toolkit's own decode errors out of the log while the decode runs.
    wxLogNull quiet;
    return image.LoadFile(stream, type) && image.IsOk();
}
