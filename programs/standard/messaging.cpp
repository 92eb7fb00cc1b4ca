// "\Windows\tmail.exe", the messaging client: records the message it is asked
// to send (the service and the attachments) in its outbox and ends. With
// "-attachpicture" it first lets the user choose a picture in the Pictures
// application's chooser and attaches the one chosen; a chooser left without a
// choice sends nothing.
#include <windows.h>

#include <processthreadsapi.h>

#include <optional>
#include <string>

#include "numbered_records.h"
#include "standard_programs.h"
#include "strings/unicode.h"

namespace kelo::programs {

namespace {

// Where the chooser leaves its choice for the client.
constexpr char16_t kChoiceFile[] = u"\\Windows\\Messaging\\Choice.txt";

// Runs the picture chooser and waits for it; the file chosen, or nothing.
std::optional<std::u16string> choosePicture() {
  CreateDirectoryW(u"\\Windows\\Messaging", nullptr);
  DeleteFileW(kChoiceFile);
  std::u16string arguments = u"-choose \"-result:" + std::u16string(kChoiceFile) + u"\"";
  PROCESS_INFORMATION chooser{};
  if (!CreateProcessW(kPicturesPath, arguments.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                      &chooser)) {
    NKDbgPrintfW(u"Messaging: the picture chooser does not start (error %u)\r\n", GetLastError());
    return std::nullopt;
  }
  CloseHandle(chooser.hThread);
  WaitForSingleObject(chooser.hProcess, INFINITE);
  CloseHandle(chooser.hProcess);
  HANDLE file = CreateFileW(kChoiceFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  WCHAR path[MAX_PATH] = {};
  DWORD read = 0;
  const BOOL done = ReadFile(file, path, sizeof(path) - sizeof(WCHAR), &read, nullptr);
  CloseHandle(file);
  DeleteFileW(kChoiceFile);
  if (!done || read < sizeof(WCHAR)) return std::nullopt;
  return std::u16string(path, read / sizeof(WCHAR));
}

void attach(std::string& record, const std::u16string& path) {
  record += "attachment: " + toUtf8(path) + "\n";
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    record += "attachment size: " + std::to_string(GetFileSize(file, nullptr)) + "\n";
    CloseHandle(file);
  } else {
    record += "attachment size: missing\n";
  }
}

}  // namespace

int messagingMain(const std::u16string& commandLine) {
  const std::vector<std::u16string> words = commandWords(commandLine);
  std::string record;
  bool asked = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const bool hasValue = i + 1 < words.size();
    if (words[i] == u"-service" && hasValue) {
      record += "service: " + toUtf8(words[++i]) + "\n";
      asked = true;
    } else if (words[i] == u"-attach" && hasValue) {
      attach(record, words[++i]);
      asked = true;
    } else if (words[i] == u"-attachpicture") {
      const auto chosen = choosePicture();
      if (!chosen) {
        NKDbgPrintfW(u"Messaging: no picture chosen; nothing is sent\r\n");
        return 1;
      }
      attach(record, *chosen);
      asked = true;
    }
  }
  // Started without a message to send: the client only shows its folders.
  if (!asked) return 0;
  record += "command line: " + toUtf8(commandLine) + "\n";
  return writeNumberedRecord(kMessagingOutbox, record) ? 0 : 1;
}

}  // namespace kelo::programs
