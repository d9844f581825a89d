// Launch-image fitting: the cut geometry as a table, and what the fitted
// images look like (turned, stretched, cropped, transparent bands).
#include <gtest/gtest.h>

#include "TWConfig.h"
#include "TWLaunchImage.h"

namespace {

// An image whose pixels tell where they came from: red = column, green =
// row (both modulo 256), blue 7.
wxImage Marked(int w, int h)
{
    wxImage image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.SetRGB(x, y, x % 256, y % 256, 7);
    return image;
}

bool Transparent(const wxImage& image, int x, int y)
{
    if (image.HasAlpha())
        return image.GetAlpha(x, y) == 0;
    return image.HasMask() && image.GetRed(x, y) == image.GetMaskRed() &&
           image.GetGreen(x, y) == image.GetMaskGreen() && image.GetBlue(x, y) == image.GetMaskBlue();
}

} // namespace

TEST(LaunchCutCanvas, Table)
{
    struct Row
    {
        int srcW, srcH, w, h;
        TWLaunchCanvas expected;
    } rows[] = {
        // landscape rows keep the width
        {640, 960, 2048, 1536, {640, 480, 0, -240}},
        {640, 960, 2048, 1496, {640, 467, 0, -246}},
        {2048, 1536, 2048, 1536, {2048, 1536, 0, 0}},
        {1000, 200, 2048, 1536, {1000, 750, 0, 275}},
        // portrait rows keep the height
        {1536, 2048, 640, 1136, {1153, 2048, -191, 0}},
        {640, 960, 1536, 2048, {720, 960, 40, 0}},
        {1242, 2208, 640, 1136, {1243, 2208, 0, 0}},
        {640, 960, 640, 960, {640, 960, 0, 0}},
        {641, 960, 640, 960, {640, 960, 0, 0}},   // (640 - 641) / 2 truncates to 0
        {643, 960, 640, 960, {640, 960, -1, 0}},
        // a square row is portrait
        {300, 600, 512, 512, {600, 600, 150, 0}},
    };
    for (const Row& r : rows) {
        const TWLaunchCanvas c = TWLaunchCutCanvas(r.srcW, r.srcH, r.w, r.h);
        EXPECT_EQ(c.width, r.expected.width) << r.srcW << "x" << r.srcH << " -> " << r.w << "x" << r.h;
        EXPECT_EQ(c.height, r.expected.height) << r.srcW << "x" << r.srcH << " -> " << r.w << "x" << r.h;
        EXPECT_EQ(c.x, r.expected.x) << r.srcW << "x" << r.srcH << " -> " << r.w << "x" << r.h;
        EXPECT_EQ(c.y, r.expected.y) << r.srcW << "x" << r.srcH << " -> " << r.w << "x" << r.h;
    }
}

TEST(LaunchFit, AutoscaleTurnsLandscapeRowsClockwiseAndStretches)
{
    const wxImage source = Marked(64, 96);

    wxImage same = TWFitLaunchImage(source, 64, 96, LAUNCH_AUTOSCALE);
    ASSERT_TRUE(same.IsOk());
    EXPECT_EQ(same.GetWidth(), 64);
    EXPECT_EQ(memcmp(same.GetData(), source.GetData(), 64 * 96 * 3), 0);

    // Turned clockwise, the source's bottom-left corner comes to the top
    // left; 96 x 64 stretched to 192 x 128 doubles every pixel.
    wxImage turned = TWFitLaunchImage(source, 192, 128, LAUNCH_AUTOSCALE);
    ASSERT_EQ(turned.GetWidth(), 192);
    ASSERT_EQ(turned.GetHeight(), 128);
    EXPECT_EQ(turned.GetRed(0, 0), 0);
    EXPECT_EQ(turned.GetGreen(0, 0), 95);
    EXPECT_EQ(turned.GetRed(191, 0), 0);
    EXPECT_EQ(turned.GetGreen(191, 0), 0);
    EXPECT_FALSE(turned.HasMask());
}

TEST(LaunchFit, CutCropsToTheMiddleWithoutTurning)
{
    // 64 x 96 onto a 4:3 landscape row: canvas 64 x 48, image at y = -24,
    // so the canvas holds the source's rows 24 to 71.
    const wxImage source = Marked(64, 96);
    for (int mode : {static_cast<int>(LAUNCH_CUTESCALE), 5}) {
        wxImage cut = TWFitLaunchImage(source, 64, 48, mode);
        ASSERT_EQ(cut.GetWidth(), 64);
        ASSERT_EQ(cut.GetHeight(), 48);
        EXPECT_EQ(cut.GetGreen(0, 0), 24) << "mode " << mode;
        EXPECT_EQ(cut.GetGreen(10, 47), 71) << "mode " << mode;
        EXPECT_EQ(cut.GetRed(63, 0), 63) << "mode " << mode;
        EXPECT_FALSE(Transparent(cut, 0, 0));
    }
}

TEST(LaunchFit, CutLeavesTransparentBandsThatSurviveScaling)
{
    // 64 x 96 onto a 3:4 portrait row: canvas 72 x 96, image at x = 4, so
    // bands of 4 columns on each side; scaled to 144 x 192 they are 8 wide.
    const wxImage source = Marked(64, 96);
    wxImage cut = TWFitLaunchImage(source, 144, 192, LAUNCH_CUTESCALE);
    ASSERT_EQ(cut.GetWidth(), 144);
    ASSERT_EQ(cut.GetHeight(), 192);
    for (int x : {0, 7, 136, 143})
        EXPECT_TRUE(Transparent(cut, x, 100)) << x;
    EXPECT_FALSE(Transparent(cut, 8, 100));
    EXPECT_EQ(cut.GetRed(8, 0), 0); // the source's first column
    EXPECT_FALSE(Transparent(cut, 135, 100));
    EXPECT_EQ(cut.GetRed(135, 0), 63);
}

TEST(LaunchFit, NoImageGivesNoImage)
{
    EXPECT_FALSE(TWFitLaunchImage(wxImage(), 10, 10, LAUNCH_CUTESCALE).IsOk());
    EXPECT_FALSE(TWFitLaunchImage(Marked(4, 4), 0, 10, LAUNCH_AUTOSCALE).IsOk());
}
