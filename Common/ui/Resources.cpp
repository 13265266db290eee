#include "Common/ui/Resources.h"

#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <cstddef>

// Defined by the sources generated from resources/*.png at build time.
extern const unsigned char embedded_programicon_png[];
extern const std::size_t embedded_programicon_png_size;
extern const unsigned char embedded_programiconbmp_png[];
extern const std::size_t embedded_programiconbmp_png_size;
extern const unsigned char embedded_tarnlogo_png[];
extern const std::size_t embedded_tarnlogo_png_size;
extern const unsigned char embedded_aboutback_png[];
extern const std::size_t embedded_aboutback_png_size;

namespace {

wxBitmap DecodePng(const unsigned char* data, std::size_t size) {
    // The application registers all handlers at start-up; tests and tools may not.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    wxMemoryInputStream stream(data, size);
    wxImage image;
    {
        wxLogNull quiet;  // a broken picture is a build fault, not the user's business
        if (!image.LoadFile(stream, wxBITMAP_TYPE_PNG)) return wxNullBitmap;
    }
    return wxBitmap(image);
}

}  // namespace

wxIcon GetProgramIcon() {
    wxIcon icon;
    const wxBitmap bitmap = DecodePng(embedded_programicon_png, embedded_programicon_png_size);
    if (bitmap.IsOk()) icon.CopyFromBitmap(bitmap);
    return icon;
}

wxBitmap GetProgramIconBitmap() {
    return DecodePng(embedded_programiconbmp_png, embedded_programiconbmp_png_size);
}

wxBitmap GetAboutBackground() {
    return DecodePng(embedded_aboutback_png, embedded_aboutback_png_size);
}

wxBitmap GetMakerLogo() {
    return DecodePng(embedded_tarnlogo_png, embedded_tarnlogo_png_size);
}
