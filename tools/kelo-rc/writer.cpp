/*
 * Serialises parsed resources into one binary blob and prints that blob as a C++ array. buildBlob
 * sorts the resources, writes a header and a table of fixed-size entries, then appends each body
 * that payload builds in a separate buffer, filling in its entry as it goes. Bytes is the growing
 * buffer behind all of this and fixes the byte order as little-endian whatever the host.
 * generateSource needs only the finished bytes.
 */
#include "writer.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "modules/resource_format.h"

namespace kelo::rc {

namespace format = kelo::resource_format;

namespace {

class Bytes {
 public:
  void u16(uint32_t value) {
    data_.push_back(static_cast<uint8_t>(value & 0xFF));
    data_.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
  }
  void u32(uint32_t value) {
    u16(value & 0xFFFF);
    u16(value >> 16);
  }
  void i16(int16_t value) { u16(static_cast<uint16_t>(value)); }
  void text(const std::u16string& text) {
    for (char16_t c : text) u16(c);
  }
  void terminatedText(const std::u16string& value) {
    text(value);
    u16(0);
  }
  // Pads with zeros up to a multiple counted from the start of this buffer. Alignment inside a
  // template therefore holds in the blob only as far as buildBlob aligns the template's own start.
  void align(size_t alignment) {
    while (data_.size() % alignment != 0) data_.push_back(0);
  }
  void append(const std::vector<uint8_t>& bytes) { data_.insert(data_.end(), bytes.begin(), bytes.end()); }
  // Overwrites four bytes that must already exist; it does not grow the buffer.
  void patchU32(size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) data_[at + static_cast<size_t>(i)] = static_cast<uint8_t>((value >> (8 * i)) & 0xFF);
  }
  size_t size() const { return data_.size(); }
  std::vector<uint8_t> take() { return std::move(data_); }

 private:
  std::vector<uint8_t> data_;
};

// No item count is written: the last item of a level gets kMenuEnd instead, and a popup's children
// follow its text directly. A popup File holding Open and Exit, then Help, comes out as File,
// Open, Exit with the end flag, Help with the end flag.
void writeMenuItems(Bytes& out, const std::vector<MenuItem>& items) {
  for (size_t i = 0; i < items.size(); ++i) {
    const MenuItem& item = items[i];
    uint16_t flags = item.flags;
    if (i + 1 == items.size()) flags |= format::kMenuEnd;
    switch (item.kind) {
      case MenuItem::Kind::Popup:
        out.u16(flags | format::kMenuPopup);
        out.terminatedText(item.text);
        writeMenuItems(out, item.items);
        break;
      case MenuItem::Kind::Command:
        out.u16(flags);
        out.u16(item.id);
        out.terminatedText(item.text);
        break;
      case MenuItem::Kind::Separator:
        out.u16(flags | format::kMenuSeparator);
        out.u16(0);
        out.terminatedText(u"");
        break;
    }
  }
}

std::vector<uint8_t> menuTemplate(const std::vector<MenuItem>& items) {
  Bytes out;
  out.u16(0);  // version
  out.u16(0);  // header size
  writeMenuItems(out, items);
  return out.take();
}

// DLGTEMPLATE, then a DLGITEMTEMPLATE per control, each control on a 4-byte
// boundary of the template.
std::vector<uint8_t> dialogTemplate(const Dialog& dialog) {
  Bytes out;
  out.u32(dialog.style);
  out.u32(dialog.exStyle);
  out.u16(static_cast<uint16_t>(dialog.controls.size()));
  out.i16(dialog.x);
  out.i16(dialog.y);
  out.i16(dialog.cx);
  out.i16(dialog.cy);
  out.u16(0);  // no menu
  out.u16(0);  // the default dialog class
  out.terminatedText(dialog.caption);
  // The font fields are part of a DLGTEMPLATE only when the style says so, hence the test of the
  // style bit.
  if (dialog.style & format::kDialogSetFont) {
    out.u16(dialog.pointSize);
    out.terminatedText(dialog.fontFace);
  }
  for (const Control& control : dialog.controls) {
    // The fixed part is 22 bytes; with the caption "Hey" and no font the data ends at 30, so two
    // zeros bring the first control to 32.
    out.align(4);
    out.u32(control.style);
    out.u32(control.exStyle);
    out.i16(control.x);
    out.i16(control.y);
    out.i16(control.cx);
    out.i16(control.cy);
    out.u16(control.id);
    if (control.atom) {
      out.u16(format::kOrdinalMarker);
      out.u16(control.atom);
    } else {
      out.terminatedText(control.className);
    }
    out.terminatedText(control.text);
    out.u16(0);  // no creation data
  }
  return out.take();
}

std::vector<uint8_t> payload(const Resource& resource) {
  switch (resource.type) {
    case format::kString: {
      // No terminator is written: the length of a string is the size in its table entry.
      Bytes out;
      out.text(resource.text);
      return out.take();
    }
    case format::kMenu: return menuTemplate(resource.menu);
    case format::kDialog: return dialogTemplate(resource.dialog);
    default: return resource.bytes;
  }
}

}  // namespace

std::vector<uint8_t> buildBlob(const Script& script) {
  std::vector<const Resource*> sorted;
  for (const auto& resource : script.resources) sorted.push_back(&resource);
  // Sorting pointers leaves the script untouched. Two resources with equal keys would land in
  // unspecified order.
  std::sort(sorted.begin(), sorted.end(), [](const Resource* a, const Resource* b) {
    return std::tie(a->type, a->id, a->language) < std::tie(b->type, b->id, b->language);
  });

  Bytes out;
  out.append(std::vector<uint8_t>(std::begin(format::kMagic), std::end(format::kMagic)));
  out.u16(format::kVersion);
  out.u16(0);
  out.u32(static_cast<uint32_t>(sorted.size()));
  const size_t table = out.size();
  for (size_t i = 0; i < sorted.size(); ++i) {
    out.u16(sorted[i]->type);
    out.u16(sorted[i]->id);
    out.u16(sorted[i]->language);
    out.u16(0);
    out.u32(0);  // offset and size are filled in below
    out.u32(0);
  }
  for (size_t i = 0; i < sorted.size(); ++i) {
    // Padding goes in before the offset is taken, so the offset points at the first payload byte
    // and the size leaves the padding out.
    out.align(format::kAlignment);
    const std::vector<uint8_t> bytes = payload(*sorted[i]);
    // The fields written above add up to 16 bytes an entry, which kEntrySize must equal; the
    // offset sits at 8 and the size at 12.
    const size_t entry = table + i * format::kEntrySize;
    out.patchU32(entry + 8, static_cast<uint32_t>(out.size()));
    out.patchU32(entry + 12, static_cast<uint32_t>(bytes.size()));
    out.append(bytes);
  }
  return out.take();
}

std::string generateSource(const std::vector<uint8_t>& blob, const std::vector<std::string>& sources) {
  std::string text = "// The module's resources, compiled by kelo-rc from";
  for (const auto& source : sources) text += " " + source;
  text +=
      ".\n// Generated: edit the scripts instead.\n"
      "#include <cstddef>\n\n"
      "namespace {\n\n"
      "alignas(8) const unsigned char kResources[] = {\n";
  char hex[8];
  for (size_t i = 0; i < blob.size(); ++i) {
    std::snprintf(hex, sizeof hex, "0x%02x,", blob[i]);
    text += (i % 16 == 0) ? "    " : " ";
    text += hex;
    // An 18-byte blob gives a row of 16 and a row of 2; at exactly 16 bytes both conditions hold
    // and still add one newline.
    if (i % 16 == 15 || i + 1 == blob.size()) text += "\n";
  }
  text +=
      "};\n\n"
      "}  // namespace\n\n"
      "extern \"C\" __attribute__((visibility(\"default\"))) const unsigned char* KeloModuleResources(size_t* size) {\n"
      "  *size = sizeof(kResources);\n"
      "  return kResources;\n"
      "}\n";
  return text;
}

}  // namespace kelo::rc
