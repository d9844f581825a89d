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
