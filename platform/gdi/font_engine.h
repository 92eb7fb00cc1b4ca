// Fonts for GDI text: DejaVu Sans (regular, and bold for weights of 600 and up)
// rendered by FreeType in monochrome, so that drawn text has exactly the text
// colour and never a blended edge. Glyphs are cached per pixel size.
//
// Thread-safe: every FreeType call and cache access happens under the lock of
// the face it belongs to; glyphs, once cached, stay at their address for the
// life of the engine.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "wingdi.h"

namespace kelo::gdi {

// A monochrome glyph: width x rows pixels, one bit each, most significant bit
// first, rows `pitch` bytes apart. left and top place the bitmap's top-left
// corner relative to the pen position on the baseline (top counts upwards).
struct Glyph {
  int left = 0;
  int top = 0;
  int width = 0;
  int rows = 0;
  int pitch = 0;
  int advance = 0;  // pixels
  std::vector<uint8_t> bits;
  bool set(int x, int y) const { return (bits[static_cast<size_t>(y * pitch + (x >> 3))] >> (7 - (x & 7))) & 1; }
};

struct FontMetrics {
  int pixelSize = 0;  // em height
  int ascent = 0;
  int descent = 0;
  int height = 0;  // ascent + descent: the cell
  int internalLeading = 0;
  int externalLeading = 0;
  int averageWidth = 0;
  int maxWidth = 0;
  int weight = FW_NORMAL;
  int underlinePosition = 0;  // pixels below the baseline
  int lineThickness = 1;
};

class FontFace;

// One face at one pixel size.
class SizedFont {
 public:
  SizedFont(std::shared_ptr<FontFace> face, int pixelSize);
  ~SizedFont();
  SizedFont(const SizedFont&) = delete;
  SizedFont& operator=(const SizedFont&) = delete;

  const FontMetrics& metrics() const { return metrics_; }
  // The glyph of a code point (the face's missing-glyph box when it has none).
  // The reference stays valid for the life of this object.
  const Glyph& glyph(char32_t codePoint);

 private:
  std::shared_ptr<FontFace> face_;
  void* size_ = nullptr;  // FT_Size
  FontMetrics metrics_;
  std::unordered_map<char32_t, std::unique_ptr<Glyph>> glyphs_;  // guarded by the face's lock
};

class FontEngine {
 public:
  struct Files {
    std::filesystem::path regular;
    std::filesystem::path bold;
  };
  // Where the font files are looked for: each folder of `folders` in order, then
  // a recursive search under each of `searchRoots`.
  struct SearchPaths {
    std::vector<std::filesystem::path> folders;
    std::vector<std::filesystem::path> searchRoots;
  };
  static constexpr const char* kRegularFile = "DejaVuSans.ttf";
  static constexpr const char* kBoldFile = "DejaVuSans-Bold.ttf";

  // The Debian location first, then a search of the usual font trees. A folder
  // named by KELO_FONT_DIR in the environment is tried before them.
  static SearchPaths systemPaths();

  explicit FontEngine(SearchPaths paths);
  ~FontEngine();
  FontEngine(const FontEngine&) = delete;
  FontEngine& operator=(const FontEngine&) = delete;

  // The engine of the system's fonts, shared by every phone (fonts are read-only).
  static FontEngine& shared();

  // The sized face that renders a logical font, or null when no font file can be
  // loaded (reported once per file to the debug output).
  std::shared_ptr<SizedFont> sizedFont(const LOGFONTW& font);

  // The pixel size (em height) a logical font is drawn at.
  int pixelSizeFor(const LOGFONTW& font);

  static constexpr int kDefaultPixelSize = 12;
  static constexpr int kMaxPixelSize = 1024;

 private:
  std::shared_ptr<FontFace> face(bool bold);

  SearchPaths paths_;
  std::mutex mutex_;  // guards the members below
  std::shared_ptr<FontFace> regular_, bold_;
  bool regularTried_ = false, boldTried_ = false;
  std::unordered_map<int, std::shared_ptr<SizedFont>> sized_;  // key: size * 2 + bold
};

}  // namespace kelo::gdi
