#include "Common/ui/Resources.h"

#include <gtest/gtest.h>
#include <wx/image.h>

namespace {

struct PictureCase {
    const char* name;
    wxBitmap (*load)();
    int width;
    int height;
};

wxBitmap ProgramIconAsBitmap() {
    wxBitmap bitmap;
    bitmap.CopyFromIcon(GetProgramIcon());
    return bitmap;
}

}  // namespace

// Every embedded picture decodes at its design size; a broken embedding step (wrong
// bytes, truncated array, missing handler) shows up here as an invalid bitmap.
TEST(Resources, EveryPictureDecodesAtItsSize) {
    const PictureCase cases[] = {
        {"programicon", ProgramIconAsBitmap, 16, 16},
        {"programiconbmp", GetProgramIconBitmap, 32, 32},
        {"tarnlogo", GetMakerLogo, 60, 62},
        {"aboutback", GetAboutBackground, 33, 211},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const wxBitmap bitmap = c.load();
        ASSERT_TRUE(bitmap.IsOk());
        EXPECT_EQ(c.width, bitmap.GetWidth());
        EXPECT_EQ(c.height, bitmap.GetHeight());
        // Opaque pictures: the About box draws them without a mask.
        EXPECT_FALSE(bitmap.ConvertToImage().HasAlpha());
    }
    EXPECT_TRUE(GetProgramIcon().IsOk());
}

// The pictures are drawings, not blank fills: the icon's centre (the sheet) differs
// from its corner (the tile), and the background darkens from top to bottom.
TEST(Resources, PicturesCarryTheirDrawing) {
    const wxImage icon = GetProgramIconBitmap().ConvertToImage();
    EXPECT_NE(icon.GetRed(1, 1), icon.GetRed(14, 20));
    const wxImage back = GetAboutBackground().ConvertToImage();
    const int top = back.GetRed(16, 0) + back.GetGreen(16, 0) + back.GetBlue(16, 0);
    const int bottom = back.GetRed(16, 210) + back.GetGreen(16, 210) + back.GetBlue(16, 210);
    EXPECT_GT(top, bottom);
}
