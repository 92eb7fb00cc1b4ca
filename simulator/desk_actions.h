// What a user does to a phone on the desk, apart from its keys: the storage
// card in and out, the AC adapter, the GPS receiver off and on, turning the
// phone, a file dropped on it as the camera's view, a screenshot kept beside
// the device folder. The window binds them to keys; each returns what happened
// as a line for the user.
//
// Every call is made on a thread attached to the phone (Device::attachThread).
#pragma once

#include <ctime>
#include <filesystem>
#include <string>

#include "device.h"
#include "display/rgb_image.h"
#include "outcome.h"
#include "phone_input.h"

namespace kelo::sim {

class DeskActions {
 public:
  DeskActions(Device& device, PhoneInput& input) : device_(device), input_(input) {}

  // Each toggles and says what it did ("card inserted", "AC unplugged", ...).
  Outcome toggleCard(std::string& said);
  Outcome toggleAc(std::string& said);
  Outcome toggleGps(std::string& said);

  // The rotation sensor: landscape or portrait, as the user holds the phone.
  void holdLandscape(bool landscape);

  // The file becomes what the camera sees: a video (by its name's extension:
  // mp4, 3gp, avi, mkv, mov, webm, mpg, mpeg, m4v, ogv, wmv, flv) plays in a
  // loop, anything else is decoded as a picture. Nothing changes on failure.
  Outcome dropFile(const std::filesystem::path& file, std::string& said);

  // The picture as the user sees it, saved beside the device folder as
  // "<device folder>-YYYYMMDD-HHMMSS.png" (local time of `when`; "-2", "-3",
  // ... when that name is taken). said is the file's path.
  Outcome screenshot(const RgbImage& shown, std::time_t when, std::string& said);

  // Starts a screen recording beside the device folder,
  // "<device folder>-YYYYMMDD-HHMMSS.mp4", or stops the one that runs; said is
  // what happened, with the file's path.
  Outcome toggleRecording(std::time_t when, std::string& said);

 private:
  Device& device_;
  PhoneInput& input_;
};

// Whether a dropped file is taken for a video (see dropFile).
bool looksLikeVideo(const std::filesystem::path& file);

}  // namespace kelo::sim
