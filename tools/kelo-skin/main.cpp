// kelo-skin: builds the camera's skin, photo frames and sound cues at build time.
//
//   kelo-skin pack <manifest> <CameraUI.cui> [--version <n>]
//   kelo-skin frames <CameraFrame.cfr> <frame.svg>...
//   kelo-skin sounds <folder>
//
// Exits 1 with a message on stderr, leaving no output file, when anything is
// wrong; the build then stops there.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "frames.h"
#include "skin_pack.h"
#include "sounds.h"

namespace {

// Returns the exit status as well, so a caller can report and leave in one statement.
int Fail(const std::string& message) {
  std::fprintf(stderr, "kelo-skin: %s\n", message.c_str());
  return 1;
}

int Usage() {
  return Fail(
      "usage: kelo-skin pack <manifest> <output.cui> [--version <n>] | frames <output.cfr> <frame.svg>... | "
      "sounds <folder>");
}

// Without the flag the version is 1. The output is touched only after the whole skin has been
// built.
int Pack(const std::vector<std::string>& args) {
  if (args.size() != 2 && !(args.size() == 4 && args[2] == "--version")) return Usage();
  unsigned long version = 1;
  if (args.size() == 4) {
    size_t used = 0;
    try {
      version = std::stoul(args[3], &used);
    } catch (const std::exception&) {
      used = 0;
    }
    // A partly read number is refused: "12x" leaves used at 2 against a length of 3. The range
    // check keeps the cast to 16 bits below from losing anything.
    if (used != args[3].size() || version > 0xFFFF) return Fail("the version is a number from 0 to 65535");
  }
  std::vector<kelo::skin::SkinBitmap> bitmaps;
  std::string error;
  if (!kelo::skin::BuildSkin(args[0], bitmaps, error)) return Fail(error);
  if (!kelo::skin::WriteFileAtomically(args[1], kelo::skin::EncodeSkin(bitmaps, static_cast<uint16_t>(version)),
                                       error))
    return Fail(error);
  return 0;
}

// Frames keep their command-line order, args[1] going to record 0. All of them are built before
// the file is written, so one bad SVG leaves an existing output as it was.
int Frames(const std::vector<std::string>& args) {
  if (args.size() < 2) return Usage();
  std::vector<kelo::skin::FrameRecord> frames(args.size() - 1);
  std::string error;
  for (size_t i = 1; i < args.size(); ++i)
    if (!kelo::skin::BuildFrame(args[i], frames[i - 1], error)) return Fail(error);
  if (!kelo::skin::WriteFileAtomically(args[0], kelo::skin::EncodeFrames(frames, 1), error)) return Fail(error);
  return 0;
}

int Sounds(const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage();
  std::string error;
  for (const kelo::skin::Sound& sound : kelo::skin::SynthesiseCues()) {
    if (!kelo::skin::WriteFileAtomically(std::filesystem::path(args[0]) / sound.fileName,
                                         kelo::skin::EncodeWav(sound.samples), error))
      return Fail(error);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  // Starts after the program and command names, so args[0] is the first operand. The argc check
  // above keeps argv + 2 within the array.
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "pack") return Pack(args);
  if (command == "frames") return Frames(args);
  if (command == "sounds") return Sounds(args);
  return Usage();
}
