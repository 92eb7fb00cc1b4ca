// "\Windows\tmail.exe", the messaging client: records the message it is asked
// to send (the service and the attachments) in its outbox and ends.
#include <windows.h>

#include <string>

#include "numbered_records.h"
#include "standard_programs.h"
#include "strings/unicode.h"

namespace kelo::programs {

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
      const std::u16string& path = words[++i];
      record += "attachment: " + toUtf8(path) + "\n";
      HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        record += "attachment size: " + std::to_string(GetFileSize(file, nullptr)) + "\n";
        CloseHandle(file);
      } else {
        record += "attachment size: missing\n";
      }
      asked = true;
    }
  }
  // Started without a message to send: the client only shows its folders.
  if (!asked) return 0;
  record += "command line: " + toUtf8(commandLine) + "\n";
  return writeNumberedRecord(kMessagingOutbox, record) ? 0 : 1;
}

}  // namespace kelo::programs
