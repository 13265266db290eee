#include "Common/ui/AboutDialog.h"

#include "tests/support/DialogDriver.h"
#include "tests/support/GuiWait.h"

#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/image.h>

#include <vector>

namespace {

// A bitmap whose top-left quadrant is red and the rest green.
wxBitmap Quadrants(int width, int height) {
    wxImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool red = x < width / 2 && y < height / 2;
            image.SetRGB(x, y, red ? 255 : 0, red ? 0 : 255, 0);
        }
    return wxBitmap(image);
}

wxImage Paint(const wxImagePanel& panel, const wxSize& size) {
    wxBitmap target(size.x, size.y, 24);
    {
        wxMemoryDC dc(target);
        dc.SetBackground(*wxBLUE_BRUSH);
        dc.Clear();
        panel.PaintOn(dc, size);
    }
    return target.ConvertToImage();
}

wxColour At(const wxImage& image, int x, int y) {
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

// The box around the pixels that differ from the background colour.
wxRect Inked(const wxImage& image, const wxColour& background) {
    int left = image.GetWidth(), top = image.GetHeight(), right = -1, bottom = -1;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            if (At(image, x, y) != background) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return right < 0 ? wxRect() : wxRect(wxPoint(left, top), wxPoint(right, bottom));
}

}  // namespace

TEST(AboutDialog, ShowsTheCallersTexts) {
    AboutDialog dlg(nullptr, "Marrowbill", "Marrowbill 1.0", "Copyright notice");
    EXPECT_EQ("About Marrowbill...", dlg.GetTitle());
    EXPECT_EQ("Marrowbill 1.0", dlg.titleText->GetLabel());
    EXPECT_EQ("Copyright notice", dlg.noticeTextCtrl->GetLabel());
#if defined(__linux__) && defined(__x86_64__)
    EXPECT_EQ("  Build: Linux-GTK-unicode-x64", dlg.buildTextCtrl->GetLabel());
#endif
    EXPECT_TRUE(dlg.imagePanel->stretch);
    EXPECT_EQ(wxSize(33, 211), dlg.imagePanel->bitmap.GetSize());
    EXPECT_FALSE(dlg.GetIcons().IsEmpty());
}

// Without the splash flag no timer runs and OK ends the box.
TEST(AboutDialog, OkClosesTheNormalBox) {
    AboutDialog dlg(nullptr, "Marrowbill", "Marrowbill 1.0", "Copyright notice");
    const int result = RunModal(dlg, {
        [&] {
            EXPECT_TRUE(dlg.okButton->IsShown());
            ASSERT_NE(nullptr, dlg.splashTimer);
            EXPECT_FALSE(dlg.splashTimer->IsRunning());
        },
        [&] { Click(dlg.okButton); },
    });
    EXPECT_EQ(wxID_OK, result);
}

// The splash hides OK, sits in the middle of the screen and ends itself once its
// one-second timer has run out.
TEST(AboutDialog, SplashClosesItselfAfterOneSecond) {
    AboutDialog dlg(nullptr, "Marrowbill", "Marrowbill 1.0", "Copyright notice");
    dlg.splash = true;
    bool checked = false;
    const int result = RunModal(dlg, std::vector<Step>{
        {"look at the splash", [&] {
             EXPECT_FALSE(dlg.okButton->IsShown());
             const wxRect screen = wxDisplay(&dlg).GetGeometry();
             const wxRect box = dlg.GetScreenRect();
             EXPECT_NEAR(screen.x + screen.width / 2, box.x + box.width / 2, 10);
             EXPECT_NEAR(screen.y + screen.height / 2, box.y + box.height / 2, 10);
             ASSERT_NE(nullptr, dlg.splashTimer);
             EXPECT_TRUE(dlg.splashTimer->IsRunning());
             EXPECT_TRUE(dlg.splashTimer->IsOneShot());
             EXPECT_EQ(1000, dlg.splashTimer->GetInterval());
             checked = true;
         }, nullptr},
        // Nothing to do but wait: the timer ends the box, no step does.
        {"the splash closes itself", [] {}, [&] { return !dlg.IsModal(); }},
    });
    EXPECT_EQ(wxID_OK, result);
    EXPECT_TRUE(checked);
    EXPECT_EQ(nullptr, dlg.splashTimer);
}

// Stretched, the picture covers the whole panel whatever its shape; unstretched it
// sits at the origin in its own size; without one only the cleared background shows.
TEST(wxImagePanel, StretchesThePictureOverThePanel) {
    wxFrame frame(nullptr, wxID_ANY, "panel");
    wxImagePanel panel(&frame);
    panel.SetBackgroundColour(wxColour(10, 20, 30));
    const wxColour cleared(10, 20, 30);

    const wxImage blank = Paint(panel, wxSize(50, 40));
    EXPECT_EQ(wxRect(), Inked(blank, cleared));

    panel.SetBitmap(Quadrants(33, 211));
    panel.SetStretch(true);
    for (const wxSize size : {wxSize(200, 100), wxSize(60, 400)}) {
        SCOPED_TRACE(testing::Message() << size.x << "x" << size.y);
        const wxImage painted = Paint(panel, size);
        EXPECT_EQ(*wxRED, At(painted, 2, 2));
        EXPECT_EQ(*wxRED, At(painted, size.x / 2 - 4, size.y / 2 - 4));
        EXPECT_EQ(*wxGREEN, At(painted, size.x / 2 + 4, size.y / 2 - 4));
        EXPECT_EQ(*wxGREEN, At(painted, size.x - 2, size.y - 2));
    }

    panel.SetStretch(false);
    const wxImage unscaled = Paint(panel, wxSize(100, 300));
    EXPECT_EQ(*wxGREEN, At(unscaled, 30, 200));
    EXPECT_EQ(cleared, At(unscaled, 50, 100));
    EXPECT_EQ(cleared, At(unscaled, 20, 250));
}

// The label draws only its letters, placed by the alignment bits of its style.
TEST(TransparentStaticText, DrawsOnlyTheLettersWhereTheStyleSays) {
    wxFrame frame(nullptr, wxID_ANY, "text");
    const wxColour back(0, 0, 255);
    struct Case {
        const char* name;
        long style;
        bool centredX, centredY;
    } const cases[] = {
        {"top left", 0, false, false},
        {"centred", wxALIGN_CENTRE_HORIZONTAL, true, false},
        {"centred both ways", wxALIGN_CENTRE_HORIZONTAL | wxALIGN_CENTRE_VERTICAL, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TransparentStaticText text(&frame, wxID_ANY, "MMMM", wxDefaultPosition, wxDefaultSize,
                                   wxTRANSPARENT_WINDOW | c.style);
        text.SetForegroundColour(*wxRED);
        wxBitmap target(240, 60, 24);
        {
            wxMemoryDC dc(target);
            dc.SetBackground(wxBrush(back));
            dc.Clear();
            text.DrawLabelOn(dc, wxSize(240, 60));
        }
        const wxImage image = target.ConvertToImage();
        const wxRect ink = Inked(image, back);
        ASSERT_FALSE(ink.IsEmpty());
        EXPECT_EQ(back, At(image, 0, 59));  // no background painted
        EXPECT_EQ(back, At(image, 239, 0));
        const int leftGap = ink.x, rightGap = 239 - ink.GetRight();
        const int topGap = ink.y, bottomGap = 59 - ink.GetBottom();
        if (c.centredX) {
            EXPECT_NEAR(leftGap, rightGap, 3);
        } else {
            EXPECT_LT(leftGap, 4);
        }
        if (c.centredY) {
            EXPECT_NEAR(topGap, bottomGap, 6);
        } else {
            EXPECT_LT(topGap, 8);
        }
    }
}

// On screen: the box paints its picture and the labels let it show around their
// letters instead of covering it with a flat window colour.
TEST(AboutDialog, PictureShowsAroundTheLettersOnScreen) {
    AboutDialog dlg(nullptr, "Marrowbill", "Marrowbill 1.0", "Copyright notice");
    dlg.Show();
    // The screen is read back: the picture and the title must have been drawn on it.
    ASSERT_TRUE(WaitUntilDrawn(&dlg, {dlg.imagePanel, dlg.titleText}));
    const wxSize client = dlg.GetClientSize();
    const wxPoint origin = dlg.ClientToScreen(wxPoint(0, 0));
    wxBitmap shot(client.x, client.y, 24);
    {
        wxScreenDC screen;
        wxMemoryDC dc(shot);
        dc.Blit(0, 0, client.x, client.y, &screen, origin.x, origin.y);
    }
    const wxImage image = shot.ConvertToImage();
    auto dark = [&](int x, int y) {
        return image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y) < 300;
    };
    const wxRect title = dlg.titleText->GetRect();
    int yellow = 0, picture = 0, other = 0;
    for (int y = title.y; y < title.GetBottom(); ++y)
        for (int x = title.x; x < title.GetRight(); ++x) {
            if (image.GetRed(x, y) > 200 && image.GetGreen(x, y) > 200 && image.GetBlue(x, y) < 100) ++yellow;
            else if (dark(x, y)) ++picture;
            else ++other;
        }
    EXPECT_GT(yellow, 20);  // the letters
    EXPECT_GT(picture, title.width * title.height / 2);  // the picture between them
    EXPECT_TRUE(dark(2, 2));
    dlg.Hide();
}

namespace {
class CountingText : public TransparentStaticText {
public:
    using TransparentStaticText::TransparentStaticText;
    void OnPaint(wxPaintEvent& event) override {
        ++paints;
        TransparentStaticText::OnPaint(event);
    }
    int paints = 0;
};
}  // namespace

// The label's own painter is the one that runs on screen, not the generic label's.
TEST(TransparentStaticText, OwnPainterRunsOnScreen) {
    wxFrame frame(nullptr, wxID_ANY, "text", wxDefaultPosition, wxSize(200, 80));
    auto* text = new CountingText(&frame, wxID_ANY, "Painted", wxPoint(5, 5), wxSize(120, 30),
                                  wxTRANSPARENT_WINDOW);
    frame.Show();
    EXPECT_TRUE(WaitForGui([&] { return text->paints > 0; }, "the label's own painter to run"));
    frame.Hide();
}
