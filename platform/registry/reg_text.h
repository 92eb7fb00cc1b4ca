// The hive's text format, shared by the hive file and by import and export.
//
// The file is UTF-8 without a byte order mark when written; reading also accepts a
// UTF-8 byte order mark and UTF-16LE with its byte order mark. Lines end in CR LF
// when written; reading accepts LF alone. The syntax:
//
//   Windows Registry Editor Version 5.00       (or REGEDIT4, first line)
//   ; a comment line
//   [HKEY_LOCAL_MACHINE\SOFTWARE\KELO\CAMERA]  a key, created with its parents
//   [-HKEY_LOCAL_MACHINE\SOFTWARE\Old]         deletes a key and all below it
//   @="default value"                          REG_SZ; \\ and \" are the escapes
//   "Rezolution"=dword:00000003                REG_DWORD, 4 bytes
//   "Blob"=hex:01,02,ff                        REG_BINARY
//   "Path"=hex(2):25,00,00,00                  any other type, type code in hex
//   "Gone"=-                                   deletes a value
//
// A line ending in a backslash continues on the next one (leading blanks of the
// continuation are dropped). In version 5 the bytes of hex(n) are the value's raw
// bytes; in REGEDIT4 the bytes of the text types hex(1), hex(2) and hex(7) are
// 8-bit characters, widened to UTF-16 on reading.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registry/registry_types.h"

namespace kelo::regtext {

// One change that a file asks for, in file order.
struct Operation {
  enum class Kind { CreateKey, DeleteKey, SetValue, DeleteValue };
  Kind kind = Kind::CreateKey;
  RegistryRoot root = RegistryRoot::LocalMachine;
  std::vector<std::u16string> path;  // key names below the root
  std::u16string valueName;          // empty: the default value
  RegistryValue value;
};

struct ParseResult {
  std::vector<Operation> operations;
  std::optional<RegistryLoadError> error;  // set: operations is incomplete, apply none
};

// Parses a whole file's bytes. An empty file or one holding only blanks parses to
// no operations.
ParseResult parse(std::string_view bytes);

const char* rootName(RegistryRoot root);
std::optional<RegistryRoot> rootFromName(std::u16string_view name);

// Builds the text of a file: the header, then sections in the order given.
class Writer {
 public:
  Writer();
  // Starts the section of a key: the root's name and the key names below it.
  void key(RegistryRoot root, const std::vector<std::u16string_view>& path);
  // A value of the current section; an empty name is the default value "@".
  void value(std::u16string_view name, const RegistryValue& value);
  std::string finish();

 private:
  void hexValue(const std::string& line, const std::vector<uint8_t>& data);
  std::string text_;
  bool inSection_ = false;
};

// Conversions between the file's UTF-8 and the registry's UTF-16. Both fail on
// malformed input (lone surrogates, bad UTF-8 sequences, encoded surrogates).
bool utf8ToUtf16(std::string_view in, std::u16string& out);
bool utf16ToUtf8(std::u16string_view in, std::string& out);

}  // namespace kelo::regtext
