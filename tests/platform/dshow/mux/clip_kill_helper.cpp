// Finalises clips in a loop until it is killed: the subject of the kill test.
// Usage: clip_kill_helper <device root> <working file template>
// Each round puts a copy of the template at "\tem0001.tmp" and finalises it
// into "\My Documents\My Pictures\clipNNN.mp4", printing "ready" once before
// the first round and "done N" after each.
#include <cstdio>
#include <filesystem>
#include <string>

#include "dshow/mux/clip_finaliser.h"
#include "files/file_system.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <device root> <working file template>\n", argv[0]);
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path root = argv[1];
  const fs::path sample = argv[2];
  kelo::FileSystem files(root);
  std::printf("ready\n");
  std::fflush(stdout);
  for (int round = 0;; ++round) {
    std::error_code error;
    fs::copy_file(sample, root / "tem0001.tmp", fs::copy_options::overwrite_existing, error);
    if (error) return 1;
    char name[64];
    std::snprintf(name, sizeof name, "clip%03d.mp4", round);
    std::u16string target = u"\\My Documents\\My Pictures\\";
    for (const char* c = name; *c; ++c) target += static_cast<char16_t>(*c);
    if (!kelo::dshow::finaliseClip(files, kelo::dshow::kWorkingClipPath, target)) return 1;
    std::printf("done %d\n", round);
    std::fflush(stdout);
  }
}
