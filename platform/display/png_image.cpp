/*
 * Writes and reads RGB pictures through libpng's simplified API, whose calls return zero on
 * failure and leave the reason in png.message. Writing goes through a temporary file that is
 * renamed last; reading takes the header first, then sizes the pixels and decodes.
 */
#include "display/png_image.h"

#include <png.h>

#include <cstdio>
#include <system_error>

namespace kelo {

namespace fs = std::filesystem;

namespace {

bool fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

}  // namespace

bool writePng(const fs::path& file, const RgbImage& image, std::string* error) {
  // The signs are tested before the casts, since a negative size would turn huge. A 240 x 320
  // picture needs 230,400 bytes.
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3)
    return fail(error, "the picture's size does not match its pixels");

  // The temporary file sits beside the target, so the rename stays within one directory.
  fs::path temporary = file;
  temporary += ".partial";
  FILE* out = std::fopen(temporary.c_str(), "wb");
  if (!out) return fail(error, "cannot create " + temporary.string());

  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  const int written = png_image_write_to_stdio(&png, out, 0, image.pixels.data(), image.width * 3, nullptr);
  const std::string message = png.message;
  png_image_free(&png);
  // fclose() flushes, so a full disk may show up only here.
  const bool closed = std::fclose(out) == 0;
  std::error_code ec;
  if (!written || !closed) {
    fs::remove(temporary, ec);
    return fail(error, "cannot write " + file.string() + ": " + (message.empty() ? "write error" : message));
  }
  fs::rename(temporary, file, ec);
  if (ec) {
    fs::remove(temporary, ec);
    return fail(error, "cannot move the picture into " + file.string() + ": " + ec.message());
  }
  return true;
}

std::optional<RgbImage> readPng(const fs::path& file, std::string* error) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, file.c_str())) {
    fail(error, "cannot read " + file.string() + ": " + png.message);
    png_image_free(&png);
    return std::nullopt;
  }
  // Must be set before PNG_IMAGE_SIZE, which derives the byte count from it.
  png.format = PNG_FORMAT_RGB;
  RgbImage image;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.pixels.resize(PNG_IMAGE_SIZE(png));
  // With no background given, libpng composes alpha onto the buffer's contents, which resize() has
  // zeroed to black.
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
    fail(error, "cannot decode " + file.string() + ": " + png.message);
    png_image_free(&png);
    return std::nullopt;
  }
  png_image_free(&png);
  return image;
}

}  // namespace kelo
