/*
 * Reads a manifest, renders the bitmaps it lists and packs them behind a directory indexed by
 * bitmap number. BuildSkin leaves the syntax to ReadManifest, checks numbering and sizes itself,
 * and fills a vector whose index is the bitmap number. EncodeSkin relies on that index when it
 * writes the directory. WriteFileAtomically stands apart and stores any finished byte image. When
 * a step returns false its message is in error, and its output vector may be partly filled.
 */
#include "skin_pack.h"

#include <fstream>
#include <map>
#include <sstream>

#include "layout_table.h"
#include "raster.h"

namespace kelo::skin {

namespace {

void Put16(std::vector<unsigned char>& out, size_t at, uint32_t value) {
  out[at] = static_cast<unsigned char>(value);
  out[at + 1] = static_cast<unsigned char>(value >> 8);
}

void Put32(std::vector<unsigned char>& out, size_t at, uint32_t value) {
  Put16(out, at, value & 0xFFFF);
  Put16(out, at + 2, value >> 16);
}

std::string Where(const std::filesystem::path& manifest, int line) {
  return manifest.string() + ":" + std::to_string(line) + ": ";
}

}  // namespace

bool ReadManifest(const std::filesystem::path& manifest, std::vector<ManifestEntry>& entries, std::string& error) {
  std::ifstream in(manifest);
  if (!in) {
    error = manifest.string() + ": cannot open the manifest";
    return false;
  }
  entries.clear();
  std::string text;
  int lineNumber = 0;
  while (std::getline(in, text)) {
    ++lineNumber;
    if (const size_t hash = text.find('#'); hash != std::string::npos) text.erase(hash);
    std::istringstream fields(text);
    ManifestEntry entry;
    entry.line = lineNumber;
    std::string source;
    // Extraction fails for a blank line, for text and for a number too big for int. A fresh stream
    // tells the first case from the others, because fields reads nothing more once it has failed.
    if (!(fields >> entry.number)) {
      std::string rest;
      if (std::istringstream(text) >> rest) {
        error = Where(manifest, lineNumber) + "expected a bitmap number, found \"" + rest + "\"";
        return false;
      }
      continue;  // blank or comment
    }
    if (entry.number < 0 || entry.number > 65535 || !(fields >> source)) {
      error = Where(manifest, lineNumber) + "expected \"<number> <svg file> <element>...\" or \"<number> -\"";
      return false;
    }
    // A relative path counts from the manifest's folder, not from the working directory. A "-"
    // leaves source empty, which marks an empty bitmap from here on.
    if (source != "-") entry.source = manifest.parent_path() / source;
    std::string element;
    while (fields >> element) {
      size_t used = 0;
      int value = -1;
      try {
        value = std::stoi(element, &used);
      } catch (const std::exception&) {
        used = 0;
      }
      // "12a" stops after 2 of 3 characters and is refused, as is a number out of range, for which
      // used is 0.
      if (used != element.size()) {
        error = Where(manifest, lineNumber) + "\"" + element + "\" is not an element number";
        return false;
      }
      entry.elements.push_back(value);
    }
    if (entry.source.empty() != entry.elements.empty()) {
      error = Where(manifest, lineNumber) + (entry.source.empty() ? "an empty bitmap is drawn at no element"
                                                                  : "a bitmap needs the elements it is drawn at");
      return false;
    }
    entries.push_back(std::move(entry));
  }
  return true;
}

bool BuildSkin(const std::filesystem::path& manifest, std::vector<SkinBitmap>& bitmaps, std::string& error) {
  std::vector<ManifestEntry> entries;
  if (!ReadManifest(manifest, entries, error)) return false;
  // Holds pointers into entries, so entries must not change while the map is in use.
  std::map<int, const ManifestEntry*> byNumber;
  for (const ManifestEntry& entry : entries) {
    auto [it, added] = byNumber.emplace(entry.number, &entry);
    if (!added) {
      error = Where(manifest, entry.line) + "bitmap " + std::to_string(entry.number) + " is already given on line " +
              std::to_string(it->second->line);
      return false;
    }
  }
  if (byNumber.empty()) {
    error = manifest.string() + ": no bitmaps";
    return false;
  }
  // The map is sorted, so its last key is the highest number. Lines for 0, 1 and 3 give a count of
  // 4, and the loop below stops with an error at 2.
  const int count = byNumber.rbegin()->first + 1;
  bitmaps.assign(static_cast<size_t>(count), SkinBitmap{});
  for (int number = 0; number < count; ++number) {
    auto it = byNumber.find(number);
    if (it == byNumber.end()) {
      error = manifest.string() + ": bitmap " + std::to_string(number) +
              " has no line (the directory has an entry for every number up to the highest; use \"" +
              std::to_string(number) + " -\" for an empty one)";
      return false;
    }
    const ManifestEntry& entry = *it->second;
    if (entry.source.empty()) continue;
    Raster raster;
    if (!RenderSvg(entry.source, raster, error)) {
      error = Where(manifest, entry.line) + error;
      return false;
    }
    for (int element : entry.elements) {
      // The kind is checked first because the lookup below is dereferenced directly: a placement
      // has to be present in both layouts. The same bitmap serves both, so its size must match in
      // each.
      if (LayoutElementKind(element) != ElementKind::Placement) {
        error = Where(manifest, entry.line) + "element " + std::to_string(element) +
                " is not a placement, so no bitmap is drawn there";
        return false;
      }
      for (LayoutId layout : {LayoutId::A, LayoutId::B}) {
        const LayoutElement& placed = *FindLayoutElement(layout, element);
        if (placed.width() != raster.width || placed.height() != raster.height) {
          error = Where(manifest, entry.line) + "bitmap " + std::to_string(number) + " (" +
                  entry.source.filename().string() + ") is " + std::to_string(raster.width) + " x " +
                  std::to_string(raster.height) + ", but element " + std::to_string(element) + " of layout " +
                  (layout == LayoutId::A ? "A" : "B") + " draws it at " + std::to_string(placed.width()) + " x " +
                  std::to_string(placed.height());
          return false;
        }
      }
    }
    SkinBitmap& bitmap = bitmaps[static_cast<size_t>(number)];
    bitmap.width = raster.width;
    bitmap.height = raster.height;
    bitmap.pixels = KeyedRgb565(raster);
  }
  return true;
}

std::vector<unsigned char> EncodeSkin(const std::vector<SkinBitmap>& bitmaps, uint16_t version) {
  // Ten header bytes, then eight for each bitmap: width, height and a 32-bit offset from the start
  // of the file. Two bitmaps put the first pixels at 26; if the first has 6 pixels, the second
  // starts at 38. A bitmap without pixels shares its offset with the one after it.
  const size_t directoryEnd = 10 + 8 * bitmaps.size();
  size_t size = directoryEnd;
  for (const SkinBitmap& bitmap : bitmaps) size += 2 * bitmap.pixels.size();
  std::vector<unsigned char> out(size, 0);
  const char magic[] = "CameraUI";
  std::copy(magic, magic + 8, out.begin());
  Put16(out, 8, version);
  size_t at = directoryEnd;
  for (size_t n = 0; n < bitmaps.size(); ++n) {
    const SkinBitmap& bitmap = bitmaps[n];
    Put16(out, 10 + 8 * n, static_cast<uint32_t>(bitmap.width));
    Put16(out, 12 + 8 * n, static_cast<uint32_t>(bitmap.height));
    Put32(out, 14 + 8 * n, static_cast<uint32_t>(at));
    for (uint16_t pixel : bitmap.pixels) {
      Put16(out, at, pixel);
      at += 2;
    }
  }
  return out;
}

// The bytes go to a sibling file that is then renamed over the target, so a failed write leaves
// the old file alone.
bool WriteFileAtomically(const std::filesystem::path& path, const std::vector<unsigned char>& bytes,
                         std::string& error) {
  std::filesystem::path temporary = path;
  temporary += ".partial";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so it has to come before the test for late write errors to show.
    // A failed open is caught by the same test.
    out.close();
    if (!out) {
      error = temporary.string() + ": cannot write";
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  if (ec) {
    error = path.string() + ": cannot replace: " + ec.message();
    // The message is built first, since this call overwrites ec.
    std::filesystem::remove(temporary, ec);
    return false;
  }
  return true;
}

}  // namespace kelo::skin
