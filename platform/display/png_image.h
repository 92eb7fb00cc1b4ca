// PNG files of RGB pictures: the headless front end's screenshots of the composed
// panel, and reading them back (tests, reference pictures).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "display/rgb_image.h"

namespace kelo {

// Writes the picture as an 8-bit RGB PNG. The file is written under a temporary
// name and renamed into place, so a reader never sees half a file; an existing
// file is replaced. False (and the reason in error, when given) on failure.
bool writePng(const std::filesystem::path& file, const RgbImage& image, std::string* error = nullptr);

// Reads any PNG as 8-bit RGB (alpha is dropped onto black, as libpng composes).
std::optional<RgbImage> readPng(const std::filesystem::path& file, std::string* error = nullptr);

}  // namespace kelo
