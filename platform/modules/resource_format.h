// The binary form of a module's resources, as the resource compiler (kelo-rc)
// writes it and the module loader reads it. A module hands it out through its
// export `const unsigned char* KeloModuleResources(size_t* size)`.
//
// Little-endian throughout:
//   header   "KRES", u16 version, u16 zero, u32 entry count
//   entries  u16 type, u16 id, u16 language, u16 zero, u32 offset, u32 size,
//            sorted by type, id and language, none twice
//   payloads at their offsets from the start, each 4-byte aligned
// Payloads, by type:
//   kString  the text's UTF-16 code units, without a terminator
//   kMenu    the platform's menu template: u16 version 0, u16 header size 0, then
//            items of u16 flags, u16 command id (not for MF_POPUP), a terminated
//            UTF-16 text; a popup's items follow it; MF_END marks each level's last
//   kDialog  the platform's dialog template (DLGTEMPLATE and DLGITEMTEMPLATE
//            records, see dialog_template.h)
//   kIcon    an .ico file as it is
//   kRcData  raw bytes
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelo::resource_format {

inline constexpr char kMagic[4] = {'K', 'R', 'E', 'S'};
inline constexpr uint16_t kVersion = 1;
inline constexpr size_t kHeaderSize = 12;
inline constexpr size_t kEntrySize = 16;
inline constexpr size_t kAlignment = 4;

// The platform's resource type numbers.
inline constexpr uint16_t kIcon = 3;
inline constexpr uint16_t kMenu = 4;
inline constexpr uint16_t kDialog = 5;
inline constexpr uint16_t kString = 6;
inline constexpr uint16_t kRcData = 10;

// Menu item flags as stored in a menu template.
inline constexpr uint16_t kMenuGrayed = 0x0001;
inline constexpr uint16_t kMenuDisabled = 0x0002;
inline constexpr uint16_t kMenuChecked = 0x0008;
inline constexpr uint16_t kMenuPopup = 0x0010;
inline constexpr uint16_t kMenuEnd = 0x0080;
inline constexpr uint16_t kMenuSeparator = 0x0800;

// Dialog template constants.
inline constexpr uint32_t kDialogSetFont = 0x40;  // DS_SETFONT: a font follows the title
inline constexpr uint16_t kOrdinalMarker = 0xFFFF;  // an ordinal follows instead of a text

inline constexpr char kExportName[] = "KeloModuleResources";

inline uint16_t readU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t readU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace kelo::resource_format
