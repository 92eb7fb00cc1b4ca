/*
 * Finds resources in the phone's user-interface language and decodes menu and dialog templates
 * into plain structures. findMenu and findDialog go through findResource to the module's resource
 * set, then pass the bytes to the matching parser. The parsers read fields strictly in stored
 * order through a Reader whose failure is permanent, so a run of reads needs just one check at its
 * end. A FoundResource holds the set while its bytes are parsed, and the parsed result is a copy
 * that no longer depends on it.
 */
#include "modules/resources.h"

#include "kernel/thread_context.h"
#include "modules/module_table.h"
#include "modules/resource_format.h"
#include "phone/phone.h"
#include "winreg.h"

namespace kelo {

namespace format = resource_format;

namespace {

// Reads little-endian values from a template; every read checks the bounds and
// a failed one leaves the reader failed.
class Reader {
 public:
  // The bytes are not copied, so they must outlive the reader.
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  bool ok() const { return ok_; }
  size_t position() const { return pos_; }

  uint16_t u16() {
    if (!need(2)) return 0;
    const uint16_t value = format::readU16(&bytes_[pos_]);
    pos_ += 2;
    return value;
  }
  uint32_t u32() {
    if (!need(4)) return 0;
    const uint32_t value = format::readU32(&bytes_[pos_]);
    pos_ += 4;
    return value;
  }
  int16_t i16() { return static_cast<int16_t>(u16()); }

  // Consumes the terminator without storing it. If the bytes end first, the reader fails and the
  // part read so far is returned, so callers must check ok().
  std::u16string text() {
    std::u16string value;
    for (;;) {
      const char16_t c = u16();
      if (!ok_ || c == 0) return value;
      value.push_back(c);
    }
  }

  // A text, or 0xFFFF and an ordinal in its place.
  void textOrOrdinal(std::u16string& text, uint16_t& ordinal) {
    if (!need(2)) return;
    // Only looks at the unit without advancing, because in the other case it is the first
    // character of the text, or its terminator.
    if (format::readU16(&bytes_[pos_]) == format::kOrdinalMarker) {
      pos_ += 2;
      ordinal = u16();
    } else {
      text = this->text();
    }
  }

  std::vector<uint8_t> take(size_t count) {
    if (!need(count)) return {};
    std::vector<uint8_t> data(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_),
                              bytes_.begin() + static_cast<std::ptrdiff_t>(pos_ + count));
    pos_ += count;
    return data;
  }

  void align(size_t alignment) {
    // Rounds up from the start of the template: 18 becomes 20, and 20 stays. Stopping at the end
    // keeps pos_ within the bytes, which the subtraction in need relies on.
    const size_t aligned = (pos_ + alignment - 1) / alignment * alignment;
    pos_ = aligned <= bytes_.size() ? aligned : bytes_.size();
  }

 private:
  bool need(size_t count) {
    // Subtracting from the size cannot wrap, since pos_ never exceeds it, whereas pos_ + count
    // could. Nothing sets ok_ back to true.
    if (!ok_ || bytes_.size() - pos_ < count) ok_ = false;
    return ok_;
  }

  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// Deeper nesting than this is taken for a broken template rather than followed.
constexpr int kMaxMenuDepth = 32;

// Reads one level of the menu, up to and including the item marked as its end. The loop cannot run
// on forever, because each item uses up at least four bytes or fails the reader.
bool readMenuItems(Reader& in, std::vector<MenuItem>& items, int depth) {
  if (depth > kMaxMenuDepth) return false;
  for (;;) {
    MenuItem item;
    const uint16_t flags = in.u16();
    item.popup = (flags & format::kMenuPopup) != 0;
    // A popup stores no command id. Reading one would swallow the first character of its text.
    if (!item.popup) item.id = in.u16();
    item.text = in.text();
    if (!in.ok()) return false;
    // The bits that describe structure are taken out, as popup, separator and the end of the loop
    // express them: 0x0089 is stored as 0x0009.
    item.flags = static_cast<uint16_t>(flags & ~(format::kMenuPopup | format::kMenuEnd | format::kMenuSeparator));
    // A separator is either flagged or written as an item with id 0 and no text.
    item.separator = !item.popup && ((flags & format::kMenuSeparator) != 0 || (item.id == 0 && item.text.empty()));
    // A popup's items follow it directly, so they are read before its own end flag is acted on
    // below.
    if (item.popup && !readMenuItems(in, item.items, depth + 1)) return false;
    items.push_back(std::move(item));
    if (flags & format::kMenuEnd) return true;
  }
}

std::optional<FoundResource> findIn(Phone& phone, HINSTANCE module, uint16_t type, uint16_t id, LANGID language) {
  auto set = phone.modules().resources(module);
  if (!set) return std::nullopt;
  const ResourceSet::Entry* entry = set->find(type, id, language);
  if (!entry) return std::nullopt;
  // Moving the shared pointer leaves the set where it is, so entry stays valid.
  return FoundResource{std::move(set), entry};
}

}  // namespace

// Reads the registry on every call, so a changed value takes effect at the next look-up.
LANGID userInterfaceLanguage() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, u"MUI", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return kEnglishUnitedStates;
  DWORD type = REG_NONE;
  DWORD value = 0;
  DWORD size = sizeof value;
  const LONG result = RegQueryValueExW(key, u"CurLang", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  // Values that do not fit a LANGID are refused, since the cast would turn 0x10409 into 0x0409.
  if (result != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value || value > 0xFFFF || value == 0)
    return kEnglishUnitedStates;
  return static_cast<LANGID>(value);
}

std::optional<MenuTemplate> parseMenuTemplate(std::span<const uint8_t> bytes) {
  Reader in(bytes);
  const uint16_t version = in.u16();
  const uint16_t headerSize = in.u16();
  if (!in.ok() || version != 0) return std::nullopt;
  // Skips the header's extra bytes. If they are cut short, the reader fails and readMenuItems
  // reports it.
  in.take(headerSize);
  MenuTemplate menu;
  // At least one item is required, so a template that ends after its header is malformed.
  if (!readMenuItems(in, menu.items, 0)) return std::nullopt;
  return menu;
}

std::optional<DialogTemplate> parseDialogTemplate(std::span<const uint8_t> bytes) {
  Reader in(bytes);
  DialogTemplate dialog;
  dialog.style = in.u32();
  dialog.exStyle = in.u32();
  const uint16_t count = in.u16();
  dialog.x = in.i16();
  dialog.y = in.i16();
  dialog.cx = in.i16();
  dialog.cy = in.i16();
  in.textOrOrdinal(dialog.menuName, dialog.menuId);
  in.textOrOrdinal(dialog.className, dialog.classAtom);
  dialog.title = in.text();
  // The font fields exist only with this style bit. Reading them without it would shift everything
  // that follows.
  if (dialog.style & format::kDialogSetFont) {
    dialog.pointSize = in.u16();
    dialog.fontFace = in.text();
  }
  static constexpr const char16_t* kPredefined[] = {u"BUTTON", u"EDIT", u"STATIC", u"LISTBOX", u"SCROLLBAR",
                                                    u"COMBOBOX"};
  // Testing ok() stops at the first failed read, instead of adding up to 65535 blank controls for
  // a false count.
  for (uint16_t i = 0; i < count && in.ok(); ++i) {
    // Each control record starts on a 4-byte boundary, while the texts before it can end on any
    // even offset.
    in.align(4);
    DialogControl control;
    control.style = in.u32();
    control.exStyle = in.u32();
    control.x = in.i16();
    control.y = in.i16();
    control.cx = in.i16();
    control.cy = in.i16();
    control.id = in.u16();
    in.textOrOrdinal(control.className, control.classAtom);
    // Atom 0x82 gives index 2, "STATIC". Any other atom leaves className empty and is known by
    // classAtom alone.
    if (control.classAtom >= 0x80 && control.classAtom <= 0x85) control.className = kPredefined[control.classAtom - 0x80];
    in.textOrOrdinal(control.text, control.textResource);
    // A stored size of 6 means four bytes of data, and 0 or 2 means none.
    const uint16_t extra = in.u16();
    // The size counts itself when there is data, as the platform writes it.
    if (extra > 2) control.creationData = in.take(extra - 2u);
    dialog.controls.push_back(std::move(control));
  }
  // Covers every read above, so a dialog cut off anywhere is dropped whole.
  if (!in.ok()) return std::nullopt;
  return dialog;
}

std::optional<FoundResource> findResource(Phone& phone, HINSTANCE module, uint16_t type, uint16_t id,
                                          LANGID language) {
  return findIn(phone, module, type, id, language);
}

// Gives nothing on a thread without a phone, before the language is looked up.
std::optional<FoundResource> findResource(HINSTANCE module, uint16_t type, uint16_t id) {
  Phone* phone = currentPhone();
  if (!phone) return std::nullopt;
  return findIn(*phone, module, type, id, userInterfaceLanguage());
}

std::optional<MenuTemplate> findMenu(HINSTANCE module, uint16_t id) {
  const auto found = findResource(module, format::kMenu, id);
  if (!found) return std::nullopt;
  return parseMenuTemplate(found->bytes());
}

// A missing dialog and a malformed one give the same empty result, so callers cannot tell them
// apart.
std::optional<DialogTemplate> findDialog(HINSTANCE module, uint16_t id) {
  const auto found = findResource(module, format::kDialog, id);
  if (!found) return std::nullopt;
  return parseDialogTemplate(found->bytes());
}

}  // namespace kelo
