// The skin packer: SVG artwork listed in a manifest, checked against the layout
// tables, rendered and written as "CameraUI.cui".
//
// Manifest: one bitmap a line, "<number> <svg file> <element>..." or
// "<number> -" for an empty bitmap; '#' starts a comment. Every number from 0
// to the highest one must have exactly one line. The elements are the
// placements the bitmap is drawn at: its rendered size must equal each one's
// width and height in both layouts.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kelo::skin {

struct ManifestEntry {
  int number = -1;
  std::filesystem::path source;  // empty for an empty bitmap
  std::vector<int> elements;
  int line = 0;
};

// Parses the manifest; relative sources are taken from the manifest's folder.
bool ReadManifest(const std::filesystem::path& manifest, std::vector<ManifestEntry>& entries, std::string& error);

// The bitmaps in number order, each width x height RGB565 words.
struct SkinBitmap {
  int width = 0;
  int height = 0;
  std::vector<uint16_t> pixels;
};

// Renders and checks every entry. On a size that differs from an element, a
// missing or repeated number, or an element that is not a placement: false with
// a message naming the manifest line, the bitmap and the element.
bool BuildSkin(const std::filesystem::path& manifest, std::vector<SkinBitmap>& bitmaps, std::string& error);

// The file image: magic, version word, directory, pixel blocks.
std::vector<unsigned char> EncodeSkin(const std::vector<SkinBitmap>& bitmaps, uint16_t version);

// Writes `bytes` to `path` through a temporary name, so that a failed build never
// leaves a partial file behind.
bool WriteFileAtomically(const std::filesystem::path& path, const std::vector<unsigned char>& bytes,
                         std::string& error);

}  // namespace kelo::skin
