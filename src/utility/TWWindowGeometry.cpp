/*
 * Turns the stored window geometry into what opens on this display, and the frame's geometry into
 * what is stored, with sizes cut to the display's usable area.
 */
#include "TWWindowGeometry.h"

#include <algorithm>

TWWindowGeometry TWRestoredGeometry(int x, int y, int width, int height, const wxRect& area)
{
    TWWindowGeometry geometry;
    if (width == -1 || width < kMinimumWindowWidth || height < kMinimumWindowHeight) {
        geometry.maximised = true;
        return geometry;
    }
    geometry.rect = wxRect(x, y, std::min(width, std::max(area.width, kMinimumWindowWidth)),
                           std::min(height, std::max(area.height, kMinimumWindowHeight)));
    return geometry;
}

wxRect TWStoredGeometry(const wxRect& frame, const wxRect& area)
{
    wxRect stored(frame.GetPosition(),
                  wxSize(std::min(frame.width, area.width), std::min(frame.height, area.height)));
    // Keeps the right edge inside: with area x 0, right 1919, width 800 and stored x 1500, x
    // becomes min(1500, 1120) = 1120.
    stored.x = std::max(area.x, std::min(stored.x, area.GetRight() + 1 - stored.width));
    stored.y = std::max(area.y, std::min(stored.y, area.GetBottom() + 1 - stored.height));
    return stored;
}
