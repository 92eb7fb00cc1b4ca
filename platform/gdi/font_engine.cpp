/*
 * Finds the font files, opens them with FreeType and turns code points into cached one-bit glyphs.
 * A request for a logical font becomes a pixel size and a face, and the pair selects a cached
 * SizedFont, which renders each glyph on first use. Two levels of locking apply: the engine's
 * mutex covers face loading and the size cache, and each face's mutex covers its FreeType calls
 * and glyph caches. The engine's lock is taken first where both are needed.
 */
#include "gdi/font_engine.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_SIZES_H

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "gdi/gdi_log.h"

namespace kelo::gdi {

namespace fs = std::filesystem;

// One font file opened by FreeType, with its own library instance so that faces
// lock independently.
class FontFace {
 public:
  static std::shared_ptr<FontFace> open(const fs::path& file, std::string& error) {
    auto face = std::shared_ptr<FontFace>(new FontFace);
    if (FT_Init_FreeType(&face->library_) != 0) {
      // Cleared so that the destructor does not shut down a library that never started.
      face->library_ = nullptr;
      error = "FreeType could not start";
      return nullptr;
    }
    if (FT_New_Face(face->library_, file.c_str(), 0, &face->face_) != 0 || !FT_IS_SCALABLE(face->face_)) {
      error = "FreeType could not read " + file.string();
      return nullptr;
    }
    const FT_Face f = face->face_;
    face->unitsPerEm_ = f->units_per_EM ? f->units_per_EM : 2048;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
    // The Windows cell metrics are preferred; FreeType's general values step in when the OS/2
    // table is absent or its two heights add up to nothing.
    if (os2 && os2->usWinAscent + os2->usWinDescent > 0) {
      face->ascent_ = os2->usWinAscent;
      face->descent_ = os2->usWinDescent;
      face->averageWidth_ = os2->xAvgCharWidth;
      face->weight_ = os2->usWeightClass;
    } else {
      face->ascent_ = f->ascender;
      // FreeType measures upwards from the baseline, so depths are negative and the sign is
      // flipped, here and for the underline: a descender of -480 becomes a descent of 480.
      face->descent_ = -f->descender;
      face->averageWidth_ = (f->bbox.xMax - f->bbox.xMin) / 2;
      face->weight_ = (f->style_flags & FT_STYLE_FLAG_BOLD) ? FW_BOLD : FW_NORMAL;
    }
    face->maxWidth_ = f->bbox.xMax - f->bbox.xMin;
    face->lineGap_ = std::max<long>(0, f->height - (f->ascender - f->descender));
    face->underlinePosition_ = -f->underline_position;
    face->underlineThickness_ = f->underline_thickness;
    return face;
  }

  ~FontFace() {
    // The face belongs to the library, so it has to go first.
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
  }

  // Font units to pixels at a size, rounded to nearest.
  int scale(long units, int pixelSize) const {
    // With 2048 units per em, 1000 units at 12 pixels give (12000 + 1024) / 2048 = 6, where plain
    // division would give 5.
    return static_cast<int>((units * pixelSize + unitsPerEm_ / 2) / unitsPerEm_);
  }
  int cellUnits() const { return static_cast<int>(ascent_ + descent_); }

  std::mutex mutex;
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  long unitsPerEm_ = 2048, ascent_ = 0, descent_ = 0, averageWidth_ = 0, maxWidth_ = 0, lineGap_ = 0;
  long underlinePosition_ = 0, underlineThickness_ = 0;
  int weight_ = FW_NORMAL;

 private:
  FontFace() = default;
};

SizedFont::SizedFont(std::shared_ptr<FontFace> face, int pixelSize) : face_(std::move(face)) {
  std::lock_guard lock(face_->mutex);
  // A separate FT_Size lets several pixel sizes share one face. FT_Set_Pixel_Sizes changes
  // whichever size is active, hence the activation first. If creation fails, size_ stays null and
  // glyph() returns blank glyphs.
  FT_Size size = nullptr;
  if (FT_New_Size(face_->face_, &size) == 0) {
    FT_Activate_Size(size);
    FT_Set_Pixel_Sizes(face_->face_, 0, static_cast<FT_UInt>(pixelSize));
    size_ = size;
  }
  FontMetrics& m = metrics_;
  m.pixelSize = pixelSize;
  m.ascent = face_->scale(face_->ascent_, pixelSize);
  m.descent = face_->scale(face_->descent_, pixelSize);
  m.height = m.ascent + m.descent;
  m.internalLeading = std::max(0, m.height - pixelSize);
  m.externalLeading = face_->scale(face_->lineGap_, pixelSize);
  m.averageWidth = std::max(1, face_->scale(face_->averageWidth_, pixelSize));
  m.maxWidth = std::max(1, face_->scale(face_->maxWidth_, pixelSize));
  m.weight = face_->weight_;
  m.underlinePosition = std::max(1, face_->scale(face_->underlinePosition_, pixelSize));
  m.lineThickness = std::max(1, face_->scale(face_->underlineThickness_, pixelSize));
}

SizedFont::~SizedFont() {
  // FT_Done_Size changes the shared face, so it needs the face's lock. The guard ends with this
  // body, before the face_ member is released, so the mutex is not destroyed while held.
  std::lock_guard lock(face_->mutex);
  if (size_) FT_Done_Size(static_cast<FT_Size>(size_));
}

const Glyph& SizedFont::glyph(char32_t codePoint) {
  std::lock_guard lock(face_->mutex);
  auto found = glyphs_.find(codePoint);
  if (found != glyphs_.end()) return *found->second;

  auto glyph = std::make_unique<Glyph>();
  const FT_Face face = face_->face_;
  // Another size of the same face may have been active last, so this one is activated before
  // loading. If a step fails, the glyph stays empty with a zero advance and is cached like that,
  // so it is not tried again.
  if (size_ && FT_Activate_Size(static_cast<FT_Size>(size_)) == 0) {
    const FT_UInt index = FT_Get_Char_Index(face, codePoint);
    if (FT_Load_Glyph(face, index, FT_LOAD_TARGET_MONO) == 0 &&
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) == 0) {
      const FT_GlyphSlot slot = face->glyph;
      const FT_Bitmap& bitmap = slot->bitmap;
      glyph->left = slot->bitmap_left;
      glyph->top = slot->bitmap_top;
      glyph->width = static_cast<int>(bitmap.width);
      glyph->rows = static_cast<int>(bitmap.rows);
      glyph->pitch = (glyph->width + 7) / 8;
      // The advance is in 64ths of a pixel, and adding 32 rounds it: 440 becomes 472 >> 6 = 7.
      glyph->advance = static_cast<int>((slot->advance.x + 32) >> 6);
      glyph->bits.assign(static_cast<size_t>(glyph->pitch) * static_cast<size_t>(glyph->rows), 0);
      const int sourcePitch = bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch;
      for (int y = 0; y < glyph->rows; ++y) {
        const unsigned char* source = bitmap.buffer + static_cast<ptrdiff_t>(y) * sourcePitch;
        for (int x = 0; x < glyph->width; ++x) {
          // Monochrome as asked; a grey bitmap (never expected) is thresholded.
          const bool on = bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? ((source[x >> 3] >> (7 - (x & 7))) & 1) != 0
                                                                  : source[x] >= 128;
          if (on) glyph->bits[static_cast<size_t>(y * glyph->pitch + (x >> 3))] |= 0x80 >> (x & 7);
        }
      }
    }
  }
  // Taken before the move, which leaves the local pointer null. The Glyph itself stays where it is
  // on the heap, even when the map rehashes.
  const Glyph& result = *glyph;
  glyphs_.emplace(codePoint, std::move(glyph));
  return result;
}

FontEngine::SearchPaths FontEngine::systemPaths() {
  SearchPaths paths;
  if (const char* folder = std::getenv("KELO_FONT_DIR"); folder && *folder) paths.folders.emplace_back(folder);
  paths.folders.emplace_back("/usr/share/fonts/truetype/dejavu");  // Debian's fonts-dejavu-core
  paths.searchRoots.emplace_back("/usr/share/fonts");
  paths.searchRoots.emplace_back("/usr/local/share/fonts");
  return paths;
}

FontEngine::FontEngine(SearchPaths paths) : paths_(std::move(paths)) {}

FontEngine::~FontEngine() = default;

FontEngine& FontEngine::shared() {
  // Never destroyed: DCs of phones that outlive static destruction may still
  // hold sized fonts.
  static FontEngine* engine = new FontEngine(systemPaths());
  return *engine;
}

namespace {

fs::path findFile(const FontEngine::SearchPaths& paths, const char* name) {
  std::error_code ec;
  for (const auto& folder : paths.folders) {
    const fs::path candidate = folder / name;
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  for (const auto& root : paths.searchRoots) {
    if (!fs::is_directory(root, ec)) continue;
    // The error_code forms keep filesystem failures from throwing; an error while walking ends the
    // search of this root and the next one is tried.
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->path().filename() == name && it->is_regular_file(ec)) return it->path();
    }
  }
  return {};
}

}  // namespace

std::shared_ptr<FontFace> FontEngine::face(bool bold) {
  // Called with mutex_ held.
  std::shared_ptr<FontFace>& slot = bold ? bold_ : regular_;
  bool& tried = bold ? boldTried_ : regularTried_;
  if (!tried) {
    // Set before the attempt, so a missing or unreadable file is searched for and reported once,
    // not at each request.
    tried = true;
    const char* name = bold ? kBoldFile : kRegularFile;
    const fs::path file = findFile(paths_, name);
    std::string error;
    if (file.empty()) {
      error = std::string("the font file ") + name + " was not found";
    } else {
      slot = FontFace::open(file, error);
    }
    if (!slot) {
      logMessage(error + (bold ? "; bold text is drawn with the regular face" : "; no text can be drawn"));
    }
  }
  if (!slot && bold) return face(false);
  return slot;
}

int FontEngine::pixelSizeFor(const LOGFONTW& font) {
  std::lock_guard lock(mutex_);
  int size = kDefaultPixelSize;
  if (font.lfHeight < 0) {
    // Compared before negating, so the most negative height cannot overflow.
    size = font.lfHeight < -kMaxPixelSize ? kMaxPixelSize : static_cast<int>(-font.lfHeight);
  } else if (font.lfHeight > 0) {
    // A cell height: the em is the part of the cell the face's metrics give it.
    auto f = face(font.lfWeight >= FW_SEMIBOLD);
    const long cell = f && f->cellUnits() > 0 ? f->cellUnits() : 2048;
    const long units = f ? f->unitsPerEm_ : 2048;
    const long height = std::min<long>(font.lfHeight, kMaxPixelSize * 2);
    // With 2048 units per em and a cell of 2400 units, a height of 24 gives (49152 + 1200) / 2400
    // = 20.
    size = static_cast<int>((height * units + cell / 2) / cell);
  }
  return std::clamp(size, 1, kMaxPixelSize);
}

std::shared_ptr<SizedFont> FontEngine::sizedFont(const LOGFONTW& font) {
  // Has to come before the lock: pixelSizeFor takes mutex_ itself, and that mutex is not
  // recursive.
  const int size = pixelSizeFor(font);
  const bool bold = font.lfWeight >= FW_SEMIBOLD;
  std::lock_guard lock(mutex_);
  auto f = face(bold);
  if (!f) return nullptr;
  // A bold request may have fallen back to the regular face. Keying by the face in use lets both
  // weights share one SizedFont then; size 12 gives key 24 for regular and 25 for bold.
  const bool usedBold = f == bold_;
  const int key = size * 2 + (usedBold ? 1 : 0);
  auto& sized = sized_[key];
  if (!sized) sized = std::make_shared<SizedFont>(f, size);
  return sized;
}

}  // namespace kelo::gdi
