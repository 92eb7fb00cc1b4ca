/*
 * Stores texts as numbered files and splits command lines into words. A record passes through
 * three steps: the folder chain is made, the whole text goes to a temporary file in that same
 * folder, and a rename gives it the first free number. The rename settles who gets a number, so
 * programs that write at once end up with different files.
 */
#include "numbered_records.h"

#include <windows.h>

#include <cstdio>

namespace kelo::programs {

namespace {

constexpr unsigned kMaxRecords = 9999;

bool createFolders(std::u16string_view folder) {
  // The search starts at 1 to pass the leading backslash: "\Windows\Messaging\Outbox" yields
  // "\Windows", "\Windows\Messaging" and last, with npos, the whole path.
  for (size_t at = folder.find(u'\\', 1);; at = folder.find(u'\\', at + 1)) {
    const std::u16string part(folder.substr(0, at));
    if (!CreateDirectoryW(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      if (GetFileAttributesW(part.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    }
    if (at == std::u16string_view::npos) return true;
  }
}

bool writeWhole(const std::u16string& path, std::string_view text) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                  written == text.size();
  CloseHandle(file);
  return ok;
}

}  // namespace

std::optional<std::u16string> writeNumberedRecord(std::u16string_view folder, std::string_view text) {
  const std::u16string base(folder);
  if (!createFolders(base)) {
    NKDbgPrintfW(u"%s: cannot create the folder, error %u\r\n", base.c_str(), GetLastError());
    return std::nullopt;
  }
  WCHAR name[32];
  // Process and thread id keep two simultaneous writers from sharing a temporary file.
  wsprintfW(name, u"\\~%u-%u.tmp", GetCurrentProcessId(), GetCurrentThreadId());
  const std::u16string temporary = base + name;
  if (!writeWhole(temporary, text)) {
    NKDbgPrintfW(u"%s: cannot write a record, error %u\r\n", base.c_str(), GetLastError());
    DeleteFileW(temporary.c_str());
    return std::nullopt;
  }
  for (unsigned number = 1; number <= kMaxRecords; ++number) {
    wsprintfW(name, u"\\%04u.txt", number);
    const std::u16string target = base + name;
    if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
    // Never replaces: a record another program took meanwhile stays as it is.
    if (MoveFileW(temporary.c_str(), target.c_str())) return target;
    // Losing the race for a number only moves on to the next one; another error ends the search.
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  NKDbgPrintfW(u"%s: no record name is free, error %u\r\n", base.c_str(), GetLastError());
  DeleteFileW(temporary.c_str());
  return std::nullopt;
}

std::vector<std::u16string> commandWords(std::u16string_view commandLine) {
  std::vector<std::u16string> words;
  std::u16string word;
  bool inWord = false, quoted = false;
  for (char16_t c : commandLine) {
    if (c == u'"') {
      quoted = !quoted;
      // A quote alone starts a word, so "" counts as an empty word instead of vanishing.
      inWord = true;
    } else if ((c == u' ' || c == u'\t') && !quoted) {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

}  // namespace kelo::programs
