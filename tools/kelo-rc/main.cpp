// kelo-rc: compiles resource scripts into a C++ source file for a phone module.
//
//   kelo-rc --output resources.cpp [--depfile resources.cpp.d] script...
//
// Errors go to stderr as "file:line: message" and leave the output untouched.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "script.h"
#include "writer.h"

namespace fs = std::filesystem;

namespace {

int usage() {
  std::cerr << "usage: kelo-rc --output FILE.cpp [--depfile FILE.d] SCRIPT...\n";
  return 2;
}

// Writes through a temporary file and a rename, so that an interrupted run
// never leaves half a file for the build to pick up.
bool writeFile(const fs::path& path, const std::string& content) {
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out.flush()) {
      std::cerr << path.string() << ": cannot write: " << std::strerror(errno) << "\n";
      return false;
    }
  }
  std::error_code ec;
  fs::rename(temporary, path, ec);
  if (ec) {
    std::cerr << path.string() << ": cannot write: " << ec.message() << "\n";
    fs::remove(temporary, ec);
    return false;
  }
  return true;
}

// Make's syntax: spaces in names are escaped.
std::string depfileName(const fs::path& path) {
  std::string escaped;
  for (char c : path.string()) {
    if (c == ' ' || c == '#') escaped += '\\';
    if (c == '$') escaped += '$';
    escaped += c;
  }
  return escaped;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path output;
  fs::path depfile;
  std::vector<fs::path> scripts;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if ((argument == "--output" || argument == "--depfile") && i + 1 < argc) {
      (argument == "--output" ? output : depfile) = argv[++i];
    } else if (argument.rfind("--", 0) == 0) {
      return usage();
    } else {
      scripts.emplace_back(argument);
    }
  }
  if (output.empty() || scripts.empty()) return usage();

  kelo::rc::Script script;
  bool failed = false;
  for (const auto& path : scripts) {
    if (auto error = kelo::rc::parseScript(path, path.string(), script)) {
      std::cerr << *error << "\n";
      failed = true;
    }
  }
  if (!failed) {
    if (auto duplicate = kelo::rc::findDuplicate(script)) {
      std::cerr << *duplicate << "\n";
      failed = true;
    }
  }
  if (failed) return 1;

  std::vector<std::string> names;
  for (const auto& path : scripts) names.push_back(path.filename().string());
  if (!writeFile(output, kelo::rc::generateSource(kelo::rc::buildBlob(script), names))) return 1;

  if (!depfile.empty()) {
    std::string rule = depfileName(output) + ":";
    for (const auto& path : scripts) rule += " " + depfileName(fs::absolute(path));
    for (const auto& path : script.dependencies) rule += " " + depfileName(fs::absolute(path));
    if (!writeFile(depfile, rule + "\n")) return 1;
  }
  return 0;
}
