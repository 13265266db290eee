// Images for the PDF layer without the GUI library: PNG through cairo, JPEG through
// libjpeg. A JPEG also keeps its original bytes, which cairo embeds as they are.
#include "Pdf/PdfLayout.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace pdfdoc {

namespace {

struct MemoryReader {
    const unsigned char* data;
    size_t size, at;
};

cairo_status_t ReadPng(void* closure, unsigned char* out, unsigned int length) {
    auto* r = static_cast<MemoryReader*>(closure);
    // Fewer than length bytes left gives a read error, not a short read. Since at never passes
    // size, the subtraction cannot wrap. For example, size 100, at 96 and length 8 fail.
    if (r->size - r->at < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, r->data + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
}

cairo_surface_t* DecodePng(const unsigned char* data, size_t size) {
    MemoryReader reader{data, size, 0};
    // cairo pulls the bytes through ReadPng with &reader. reader is on the stack, so it is used
    // only within this call.
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(ReadPng, &reader);
    // On failure cairo hands back an error surface rather than null. It must still be destroyed,
    // and the caller sees nullptr.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return surface;
}

// manager comes first, so info->err, which points at it, can be cast back to the whole JpegError
// in OnJpegError.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Jumps back to the setjmp in DecodeJpeg instead of returning. Any libjpeg error thus ends as a
// null result.
void OnJpegError(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
// Warnings and trace messages are dropped.
void OnJpegMessage(j_common_ptr) {}

// Plain C data only between setjmp and longjmp: nothing here has a destructor.
cairo_surface_t* DecodeJpeg(const unsigned char* data, size_t size) {
    jpeg_decompress_struct info;
    JpegError error;
    // volatile, so after a longjmp these hold the values assigned after setjmp.
    cairo_surface_t* volatile surface = nullptr;
    unsigned char* volatile row = nullptr;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = OnJpegError;
    error.manager.output_message = OnJpegMessage;
    // Every libjpeg error lands here, and whatever was allocated up to that point is released.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        std::free(row);
        if (surface) cairo_surface_destroy(surface);
        return nullptr;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    // CMYK and YCCK sources are read as CMYK. Every other colour space is converted by libjpeg to
    // RGB.
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&info);
    const int width = static_cast<int>(info.output_width), height = static_cast<int>(info.output_height);
    // Adobe writes CMYK inverted.
    const bool inverted = cmyk && info.saw_Adobe_marker;
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    row = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(width) * 4));
    // An allocation failure does not go through longjmp, so the cleanup is done here as well.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS || !row) {
        jpeg_destroy_decompress(&info);
        std::free(row);
        cairo_surface_destroy(surface);
        return nullptr;
    }
    // Flushed before writing the pixels directly; mark_dirty after the loop tells cairo they
    // changed.
    cairo_surface_flush(surface);
    unsigned char* pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const int components = static_cast<int>(info.output_components);
    while (info.output_scanline < info.output_height) {
        const int y = static_cast<int>(info.output_scanline);
        JSAMPROW rows[1] = {row};
        jpeg_read_scanlines(&info, rows, 1);
        // Rows are reached through the stride, which can be wider than width × 4.
        auto* out = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(y) * static_cast<size_t>(stride));
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = row + static_cast<size_t>(x) * static_cast<size_t>(components);
            unsigned r, g, b;
            if (cmyk) {
                // Plain CMYK is turned into the share of light each ink lets through; Adobe data
                // already holds that. For example, inverted bytes 255, 0, 255, 255 give r 255, g
                // 0, b 255.
                const unsigned c = inverted ? p[0] : 255u - p[0], m = inverted ? p[1] : 255u - p[1],
                               yy = inverted ? p[2] : 255u - p[2], k = inverted ? p[3] : 255u - p[3];
                r = c * k / 255;
                g = m * k / 255;
                b = yy * k / 255;
            } else {
                r = p[0];
                g = p[1];
                b = p[2];
            }
            // Opaque top byte; RGB24 ignores it, and r, g and b each stay within 0..255.
            out[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::free(row);
    cairo_surface_mark_dirty(surface);
    if (!cmyk) {
        // cairo writes the original JPEG stream into the file instead of the pixels.
        auto* copy = static_cast<unsigned char*>(std::malloc(size));
        // If malloc fails, the surface is still returned and only its pixels are embedded.
        if (copy) {
            std::memcpy(copy, data, size);
            // On a failure cairo keeps the surface as it is; the copy is then not ours to free.
            cairo_surface_set_mime_data(surface, CAIRO_MIME_TYPE_JPEG, copy, size, std::free, copy);
        }
    }
    return surface;
}

}  // namespace

// Picks the decoder from the leading bytes. Anything else, including empty input, gives nullptr. A
// returned surface is the caller's to destroy.
cairo_surface_t* DecodeImage(const std::string& bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // PNG needs its full eight-byte signature. JPEG is recognised by its first three bytes.
    if (bytes.size() >= 8 && std::memcmp(data, "\x89PNG\r\n\x1A\n", 8) == 0) return DecodePng(data, bytes.size());
    if (bytes.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return DecodeJpeg(data, bytes.size());
    return nullptr;
}

}  // namespace pdfdoc
