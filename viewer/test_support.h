// A PNG file read back for the viewer's tests: its header facts, palette, title text and raw
// rows. Header-only, so that the unit and the end-to-end tests share it without linking the
// viewer's code.
#ifndef NIMBATH_VIEWER_TEST_SUPPORT_H_
#define NIMBATH_VIEWER_TEST_SUPPORT_H_

#include <png.h>

#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace nimbath::viewer::testing {

struct PngContents {
  bool ok = false;
  std::uint32_t width = 0, height = 0;
  int bit_depth = 0, color_type = 0;
  std::vector<std::array<std::uint8_t, 3>> palette;
  std::string title;  // the tEXt "Title", "" when there is none
  std::size_t row_bytes = 0;
  std::vector<std::uint8_t> bytes;  // the rows one after the other, row_bytes each

  // The byte at column x of row y (the palette index, for an 8-bit palette image).
  std::uint8_t At(std::uint32_t x, std::uint32_t y) const { return bytes[y * row_bytes + x]; }
};

// Fills contents from file; false when libpng rejects it. Only plain C objects live in this
// frame, so libpng's error jump skips no destructor.
inline bool ReadPngStream(std::FILE* file, PngContents* contents) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  contents->width = png_get_image_width(png, info);
  contents->height = png_get_image_height(png, info);
  contents->bit_depth = png_get_bit_depth(png, info);
  contents->color_type = png_get_color_type(png, info);
  png_colorp colors = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &colors, &count) != 0) {
    for (int i = 0; i < count; ++i) {
      contents->palette.push_back({colors[i].red, colors[i].green, colors[i].blue});
    }
  }
  png_textp texts = nullptr;
  const int text_count = png_get_text(png, info, &texts, nullptr);
  for (int i = 0; i < text_count; ++i) {
    if (std::string(texts[i].key) == "Title") contents->title = texts[i].text;
  }
  contents->row_bytes = png_get_rowbytes(png, info);
  contents->bytes.resize(contents->row_bytes * contents->height);
  for (std::uint32_t y = 0; y < contents->height; ++y) {
    png_read_row(png, contents->bytes.data() + y * contents->row_bytes, nullptr);
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// The PNG at path; ok is false when it is missing or not a readable PNG.
inline PngContents ReadPng(const std::string& path) {
  PngContents contents;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return contents;
  contents.ok = ReadPngStream(file, &contents);
  std::fclose(file);
  return contents;
}

}  // namespace nimbath::viewer::testing

#endif  // NIMBATH_VIEWER_TEST_SUPPORT_H_
