// Resources of loaded modules for the rest of the platform: the user-interface
// language, menu trees and dialog templates (for the window area), raw data.
// Every look-up picks the version for the phone's user-interface language by the
// rule of ResourceSet::find.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "modules/resource_set.h"
#include "windef.h"

namespace kelo {

class Phone;

// GetUserDefaultUILanguage of the phone: HKEY_CURRENT_USER\MUI "CurLang" (a
// DWORD), or English (United States) when it is missing or not a DWORD.
LANGID userInterfaceLanguage();

struct MenuItem {
  std::u16string text;
  uint16_t id = 0;     // the command id (0 for popups and separators)
  uint16_t flags = 0;  // as stored: MF_GRAYED 0x1, MF_DISABLED 0x2, MF_CHECKED 0x8
  bool popup = false;
  bool separator = false;
  std::vector<MenuItem> items;  // a popup's items
};

struct MenuTemplate {
  std::vector<MenuItem> items;
};

struct DialogControl {
  std::u16string className;  // "BUTTON", "EDIT", ... also for predefined classes
  uint16_t classAtom = 0;    // 0x80 BUTTON .. 0x85 COMBOBOX, 0 for a class by name
  uint16_t id = 0;
  std::u16string text;
  uint16_t textResource = 0;  // an ordinal in place of the text (an icon's id), or 0
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  std::vector<uint8_t> creationData;
};

struct DialogTemplate {
  uint32_t style = 0;
  uint32_t exStyle = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::u16string menuName;  // the menu by name, or by menuId, or none
  uint16_t menuId = 0;
  std::u16string className;  // the dialog's window class, empty for the default
  uint16_t classAtom = 0;
  std::u16string title;
  uint16_t pointSize = 0;  // with fontFace when the style has DS_SETFONT
  std::u16string fontFace;
  std::vector<DialogControl> controls;
};

// The platform's binary menu and dialog templates (as LoadResource gives them,
// or as a caller hands them to an indirect call); nothing when malformed.
std::optional<MenuTemplate> parseMenuTemplate(std::span<const uint8_t> bytes);
std::optional<DialogTemplate> parseDialogTemplate(std::span<const uint8_t> bytes);

// The module's menu or dialog in the phone's language; nothing when the module
// (of the calling thread's phone) or the resource does not exist.
std::optional<MenuTemplate> findMenu(HINSTANCE module, uint16_t id);
std::optional<DialogTemplate> findDialog(HINSTANCE module, uint16_t id);

// A resource's bytes in the phone's language (an icon file, raw data), with the
// set that keeps them alive.
struct FoundResource {
  std::shared_ptr<const ResourceSet> set;
  const ResourceSet::Entry* entry = nullptr;
  std::span<const uint8_t> bytes() const { return set->bytes(*entry); }
};
std::optional<FoundResource> findResource(HINSTANCE module, uint16_t type, uint16_t id);
std::optional<FoundResource> findResource(Phone& phone, HINSTANCE module, uint16_t type, uint16_t id,
                                          LANGID language);

}  // namespace kelo
