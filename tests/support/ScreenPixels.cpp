/*
 * Grabs a rectangle of the X root window with XGetImage and converts each pixel to RGB through the
 * image's channel masks. The GDK and Xlib entry points are resolved at run time with dlsym. A
 * missing symbol, no default display, an empty intersection or a failed grab each yield an empty
 * wxImage.
 */
#include "tests/support/ScreenPixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

namespace {

// Counts the trailing zero bits of a channel mask, e.g. 0xff0000 gives 16, so that masking and
// shifting brings the channel down to the low byte; a zero mask gives 0.
int Shift(unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

}  // namespace

wxImage ScreenPixels(wxRect rect) {
    // The toolkit and Xlib are loaded with the GUI library; no link against them is
    // needed for three calls.
    using GetDefault = void* (*)();
    using XDisplayOf = Display* (*)(void*);
    using GetImage = XImage* (*)(Display*, Drawable, int, int, unsigned int, unsigned int, unsigned long, int);
    // Looked up once per process; each pointer is null when the library providing it is not
    // loaded.
    static const auto display = reinterpret_cast<GetDefault>(dlsym(RTLD_DEFAULT, "gdk_display_get_default"));
    static const auto xdisplay = reinterpret_cast<XDisplayOf>(dlsym(RTLD_DEFAULT, "gdk_x11_display_get_xdisplay"));
    static const auto getImage = reinterpret_cast<GetImage>(dlsym(RTLD_DEFAULT, "XGetImage"));
    if (!display || !xdisplay || !getImage || !display()) return wxImage();
    Display* x = xdisplay(display());
    // A rectangle beyond the screen is an error of the server's, which ends the process.
    rect.Intersect(wxRect(0, 0, DisplayWidth(x, DefaultScreen(x)), DisplayHeight(x, DefaultScreen(x))));
    if (rect.IsEmpty()) return wxImage();
    XImage* shot = getImage(x, DefaultRootWindow(x), rect.x, rect.y, static_cast<unsigned int>(rect.width),
                            static_cast<unsigned int>(rect.height), AllPlanes, ZPixmap);
    if (!shot) return wxImage();
    const int red = Shift(shot->red_mask);
    const int green = Shift(shot->green_mask);
    const int blue = Shift(shot->blue_mask);
    wxImage image(rect.width, rect.height);
    for (int py = 0; py < rect.height; ++py) {
        for (int px = 0; px < rect.width; ++px) {
            const unsigned long pixel = XGetPixel(shot, px, py);
            // The cast keeps only the low 8 bits of each shifted channel, which matches masks of 8
            // bits per channel.
            image.SetRGB(px, py, static_cast<unsigned char>((pixel & shot->red_mask) >> red),
                         static_cast<unsigned char>((pixel & shot->green_mask) >> green),
                         static_cast<unsigned char>((pixel & shot->blue_mask) >> blue));
        }
    }
    // The pixel buffer belongs to the XImage and is freed once copied into the wxImage.
    XDestroyImage(shot);
    return image;
}
