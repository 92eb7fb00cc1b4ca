// Numbered record files that the phone's programs leave for tests and the
// simulator to read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelo::programs {

// Writes the text (UTF-8) as the next free "NNNN.txt" (from 0001) of the folder,
// which is created with the folders above it when missing. The file appears
// whole or not at all: it is written under a temporary name and then renamed
// to a name no other file has. The record's phone path, or nothing (logged)
// when it could not be written.
std::optional<std::u16string> writeNumberedRecord(std::u16string_view folder, std::string_view text);

// The words of a command line: blanks separate them, double quotes group a
// word with blanks in it (the quotes are dropped).
std::vector<std::u16string> commandWords(std::u16string_view commandLine);

}  // namespace kelo::programs
