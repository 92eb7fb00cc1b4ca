// "\Windows\Contact.exe", the contacts program: records the picture it is
// given for a contact and ends.
#include <windows.h>

#include "numbered_records.h"
#include "standard_programs.h"
#include "strings/unicode.h"

namespace kelo::programs {

int contactsMain(const std::u16string& commandLine) {
  const std::vector<std::u16string> words = commandWords(commandLine);
  // Without a picture the program only shows the contact list.
  if (words.empty()) return 0;
  return writeNumberedRecord(kContactsInbox, "picture: " + toUtf8(commandLine) + "\n") ? 0 : 1;
}

}  // namespace kelo::programs
