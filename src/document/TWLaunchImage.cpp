/*
 * Works out where a launch image lands when it is cut to a row's aspect ratio, and makes the
 * fitted image. The autoscale mode stretches the image, turning it first for a landscape row.
 * Every other mode pads or crops it on the cut canvas and then scales that canvas to the row.
 */
#include "TWLaunchImage.h"

#include "TWConfig.h" // AppLaunchImageMode

TWLaunchCanvas TWLaunchCutCanvas(int srcW, int srcH, int w, int h)
{
    TWLaunchCanvas canvas{srcW, srcH, 0, 0};
    if (w <= 0 || h <= 0)
        return canvas;
    if (w > h) {
        const float ratio = static_cast<float>(h) / static_cast<float>(w);
        canvas.width = srcW;
        canvas.height = static_cast<int>(static_cast<float>(srcW) * ratio);
        // For example, a 640x960 image and a 1024x768 row give a ratio of 0.75, a 640x480 canvas
        // and y = (480 - 960) / 2 = -240, so only the middle 480 rows of the image are kept.
        canvas.y = (canvas.height - srcH) / 2;
    } else {
        const float ratio = static_cast<float>(w) / static_cast<float>(h);
        canvas.height = srcH;
        canvas.width = static_cast<int>(static_cast<float>(srcH) * ratio);
        canvas.x = (canvas.width - srcW) / 2;
    }
    return canvas;
}

wxImage TWFitLaunchImage(const wxImage& source, int w, int h, int mode)
{
    if (!source.IsOk() || w <= 0 || h <= 0)
        return wxImage();
    if (mode == LAUNCH_AUTOSCALE) {
        if (w > h)
            return source.Rotate90(true).Scale(w, h, wxIMAGE_QUALITY_NORMAL);
        return source.Scale(w, h, wxIMAGE_QUALITY_NORMAL);
    }
    const TWLaunchCanvas canvas = TWLaunchCutCanvas(source.GetWidth(), source.GetHeight(), w, h);
    // A side truncates to zero for a tiny source: a 1-pixel-wide image for a 1024x768 row gives a
    // canvas height of 1 * 0.75, truncated to 0.
    if (canvas.width <= 0 || canvas.height <= 0)
        return wxImage();
    // -1 for the colour: the image's mask colour, or one it does not use,
    // which then becomes the mask, so the bands come out transparent.
    wxImage placed = source.Size(wxSize(canvas.width, canvas.height), wxPoint(canvas.x, canvas.y));
    return placed.Scale(w, h, wxIMAGE_QUALITY_NORMAL);
}

