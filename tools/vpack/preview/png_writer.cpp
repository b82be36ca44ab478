// Palette PNG output through libpng: 4 bits a pixel, best compression.
#include "preview/png_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace {

// Writes a picture of palette indices as a PNG with two pixels to the byte. The pixels are packed
// and the palette copied before writeImage makes the libpng calls that can jump. PngOutput owns
// the file and the libpng structs, so every early return releases them, and it carries the error
// text from libpng's callback back to writePalettePng.
struct PngOutput {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[200] = "";

    ~PngOutput()
    {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
        if (file) std::fclose(file);
    }
};

// libpng requires that its error handler never return, hence the jump to the setjmp in writeImage.
// The text is copied first, cut to 199 characters if longer, since the message need not outlive
// the jump.
void reportPngError(png_structp png, png_const_charp message)
{
    PngOutput* out = (PngOutput*)png_get_error_ptr(png);
    std::snprintf(out->message, sizeof out->message, "%s", message);
    png_longjmp(png, 1);
}

void ignorePngWarning(png_structp, png_const_charp) {}

// The libpng calls, apart: a failure jumps back to the setjmp here, and
// nothing of this frame lives past it.
bool writeImage(PngOutput& out, int width, int height, png_color* colours, int colourCount, png_bytep* rows)
{
    // Must come before the other libpng calls here, as their errors land on this line with a
    // nonzero value.
    if (setjmp(png_jmpbuf(out.png))) return false;
    png_init_io(out.png, out.file);
    png_set_compression_level(out.png, 9);
    png_set_IHDR(out.png, out.info, width, height, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(out.png, out.info, colours, colourCount);
    png_write_info(out.png, out.info);
    png_write_image(out.png, rows);
    png_write_end(out.png, out.info);
    return true;
}

}  // namespace

bool writePalettePng(const std::string& path, const PalettePicture& picture, std::string& error)
{
    PngOutput out;
    out.file = std::fopen(path.c_str(), "wb");
    if (!out.file) return error = std::strerror(errno), false;
    out.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &out, reportPngError, ignorePngWarning);
    if (!out.png) return error = "libpng cannot start", false;
    out.info = png_create_info_struct(out.png);
    if (!out.info) return error = "libpng cannot start", false;

    std::vector<uint8_t> packed((size_t)(picture.width + 1) / 2 * picture.height);
    size_t stride = (size_t)(picture.width + 1) / 2;
    for (int y = 0; y < picture.height; y++)
        for (int x = 0; x < picture.width; x++) {
            uint8_t index = picture.pixels[(size_t)y * picture.width + x] & 15;
            // PNG puts the left pixel in the high four bits: indices 3 and 10 side by side become
            // 0x3A. With a width of 5 the stride is 3, and the low half of each row's last byte
            // stays 0.
            packed[y * stride + x / 2] |= x % 2 ? index : index << 4;
        }
    std::vector<png_bytep> rows(picture.height);
    for (int y = 0; y < picture.height; y++) rows[y] = packed.data() + y * stride;
    png_color colours[16];
    int colourCount = (int)picture.palette.size() > 16 ? 16 : (int)picture.palette.size();
    for (int i = 0; i < colourCount; i++)
        colours[i] = {picture.palette[i][0], picture.palette[i][1], picture.palette[i][2]};
    if (!writeImage(out, picture.width, picture.height, colours, colourCount, rows.data())) {
        error = out.message[0] ? out.message : "libpng failed";
        return false;
    }
    // stdio buffers its output, so a full disk may show only at the flush or the close; both are
    // checked before success is reported.
    if (std::fflush(out.file) != 0 || std::ferror(out.file)) return error = std::strerror(errno), false;
    int closed = std::fclose(out.file);
    // Cleared before the result is tested, so that the destructor does not close the file again on
    // either return.
    out.file = nullptr;
    if (closed != 0) return error = std::strerror(errno), false;
    return true;
}
