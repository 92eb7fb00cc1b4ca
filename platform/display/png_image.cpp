/*
 * Encodes RGB pictures to PNG files and decodes them back through libpng's simplified API. Writing
 * builds the complete PNG in memory before touching the disk, then passes the bytes to a
 * replacement that fills a temporary and installs it over the target. Reading decodes straight
 * into a fresh picture. Both report failures through an optional string and release libpng's state
 * before they return.
 */
#include "display/png_image.h"

#include <png.h>

#include <cstdio>
#include <system_error>

#include "files/host_replace.h"

namespace kelo {

namespace fs = std::filesystem;

namespace {

bool fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

}  // namespace

bool writePng(const fs::path& file, const RgbImage& image, std::string* error) {
  // The signs are tested before the casts, which would wrap a negative size. A 4 x 2 picture must
  // hold exactly 24 bytes.
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3)
    return fail(error, "the picture's size does not match its pixels");

  // A path must name a file: "/", "dir/" or an existing folder would leave the
  // temporary in that folder and fail only at the rename.
  std::error_code ec;
  const fs::path name = file.filename();
  if (name.empty() || name == "." || name == ".." || fs::is_directory(file, ec))
    return fail(error, file.string() + " names a folder, not a file");

  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  std::string bytes;
  // A null buffer asks only for the encoded size; the second call fills the string.
  bool encoded = png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), image.width * 3, nullptr);
  if (encoded) {
    bytes.resize(size);
    encoded = png_image_write_to_memory(&png, bytes.data(), &size, 0, image.pixels.data(), image.width * 3, nullptr);
    bytes.resize(size);
  }
  const std::string message = png.message;
  png_image_free(&png);
  if (!encoded) return fail(error, "cannot encode " + file.string() + ": " + message);

  // A screenshot can be taken again: whole, without a folder sync.
  fs::path folder = file.parent_path();
  // "a.png" has an empty parent, so its temporary becomes "./.a.png.XXXXXX", in the target's own
  // folder.
  if (folder.empty()) folder = ".";
  const fs::path temporary = folder / ("." + name.string() + ".XXXXXX");
  HostReplacement replacement;
  int failure = replacement.create(file, temporary);
  if (failure == 0) failure = replacement.write(bytes);
  if (failure == 0) failure = replacement.install(Durability::Whole);
  if (failure != 0) return fail(error, "cannot write " + file.string() + ": " + std::generic_category().message(failure));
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
  // Set after the header is read, which fills in the file's own format, and before PNG_IMAGE_SIZE,
  // which depends on it.
  png.format = PNG_FORMAT_RGB;
  RgbImage image;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.pixels.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
    fail(error, "cannot decode " + file.string() + ": " + png.message);
    png_image_free(&png);
    return std::nullopt;
  }
  png_image_free(&png);
  return image;
}

}  // namespace kelo
