// What resource scripts describe, and the parser that reads them. The syntax is
// documented in docs/resources.md.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelo::rc {

struct Location {
  std::string file;  // as given on the command line
  int line = 0;
  std::string text() const { return file + ":" + std::to_string(line); }
};

struct MenuItem {
  enum class Kind { Command, Popup, Separator };
  Kind kind = Kind::Command;
  std::u16string text;
  uint16_t id = 0;
  uint16_t flags = 0;  // grayed, disabled, checked (resource_format.h)
  std::vector<MenuItem> items;
};

struct Control {
  std::u16string className;  // empty when atom is set
  uint16_t atom = 0;         // predefined class number (0x80 BUTTON ... 0x85 COMBOBOX)
  uint16_t id = 0;
  std::u16string text;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  uint32_t style = 0;
  uint32_t exStyle = 0;
};

struct Dialog {
  uint32_t style = 0;
  uint32_t exStyle = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::u16string caption;
  bool hasFont = false;
  uint16_t pointSize = 0;
  std::u16string fontFace;
  std::vector<Control> controls;
};

// One resource of any kind. Exactly one of the payload members is used,
// according to type (resource_format.h).
struct Resource {
  uint16_t type = 0;
  uint16_t id = 0;
  uint16_t language = 0;
  Location where;
  std::u16string text;              // kString
  std::vector<MenuItem> menu;       // kMenu
  Dialog dialog;                    // kDialog
  std::vector<uint8_t> bytes;       // kIcon, kRcData
};

struct Script {
  std::vector<Resource> resources;
  std::vector<std::filesystem::path> dependencies;  // files read for icon and rcdata
};

// Parses one script and appends its resources to `into`. On the first error it
// stops and returns "file:line: message"; what the script added before stays.
std::optional<std::string> parseScript(const std::filesystem::path& file, const std::string& displayName,
                                       Script& into);

// "file:line: message" for a resource defined twice, or nothing.
std::optional<std::string> findDuplicate(const Script& script);

}  // namespace kelo::rc
