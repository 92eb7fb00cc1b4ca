/*
 * Carries out desk actions by reading the phone's present state and asking for the opposite, or by
 * preparing a file and then handing it over. Card and AC changes go through PhoneInput, while the
 * rotation sensor and the camera's source are set directly on the hardware. Each method that
 * reports writes said only on success; on failure the reason is in the Outcome. Screenshots and
 * recordings share one naming helper.
 */
#include "desk_actions.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "display/png_image.h"
#include "hardware/camera/source_choice.h"
#include "hardware/phone_hardware.h"
#include "power/device_services.h"

namespace kelo::sim {

namespace fs = std::filesystem;

namespace {
hw::PhoneHardware& hardware(Device& device) {
  return DeviceServices::of(device.phone()).hardware();
}
}  // namespace

// Goes by the name alone and ignores case: "Clip.MP4" gives ".mp4" and is a video, while a name
// without an extension is not. The file is not opened here.
bool looksLikeVideo(const fs::path& file) {
  static constexpr const char* kVideo[] = {".mp4", ".3gp",  ".avi", ".mkv", ".mov", ".webm",
                                           ".mpg", ".mpeg", ".m4v", ".ogv", ".wmv", ".flv"};
  std::string extension = file.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::find(std::begin(kVideo), std::end(kVideo), extension) != std::end(kVideo);
}

// The state is read before the request, because afterwards it would already be the new one and the
// message would say the reverse.
Outcome DeskActions::toggleCard(std::string& said) {
  const bool in = hardware(device_).storageCard().inserted();
  Outcome outcome = input_.card(in ? command::CardAction::Remove : command::CardAction::Insert);
  if (outcome) said = in ? "storage card removed" : "storage card inserted (" + device_.cardDir().string() + ")";
  return outcome;
}

Outcome DeskActions::toggleAc(std::string& said) {
  const bool online = hardware(device_).powerSupply().read().acLine == hw::AcLine::Online;
  Outcome outcome = input_.acLine(online ? command::AcLine::Off : command::AcLine::On);
  if (outcome) said = online ? "AC adapter unplugged" : "AC adapter plugged in";
  return outcome;
}

Outcome DeskActions::toggleGps(std::string& said) {
  PhoneGps& gps = device_.gps();
  const bool on = gps.pluggedIn();
  Outcome outcome = on ? gps.switchOff() : gps.switchOn();
  // The prefix names the direction that was tried, which the user could not tell from the
  // receiver's message alone.
  if (!outcome) return Outcome::failed(std::string(on ? "GPS off: " : "GPS on: ") + outcome.message());
  said = on ? "GPS receiver switched off" : "GPS receiver switched on";
  return outcome;
}

void DeskActions::holdLandscape(bool landscape) {
  hardware(device_).hallSensor().setStatus(landscape ? hw::HallSensor::kLandscape : hw::HallSensor::kPortrait);
}

Outcome DeskActions::dropFile(const fs::path& file, std::string& said) {
  hw::CameraSourceChoice choice;
  choice.kind = looksLikeVideo(file) ? hw::CameraSourceChoice::Kind::Video : hw::CameraSourceChoice::Kind::Image;
  choice.argument = file.string();
  // The source is opened before the camera is touched, so a file that cannot be opened leaves the
  // current view in place.
  hw::OpenedSource opened = hw::openCameraSource(choice);
  if (!opened.source) return Outcome::failed("cannot show " + file.string() + " to the camera: " + opened.error);
  hardware(device_).camera().setSource(std::move(opened.source));
  said = std::string("the camera sees ") + (choice.kind == hw::CameraSourceChoice::Kind::Video ? "video:" : "image:") +
         file.string();
  return Outcome::done();
}

namespace {
// "<device folder>-YYYYMMDD-HHMMSS<extension>" beside it, numbered when taken.
fs::path besideDevice(const fs::path& deviceDir, std::time_t when, const std::string& extension) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  // A path ending in a slash has an empty filename(), so the folder must come without one, as
  // Device::boot leaves it.
  const fs::path dir = deviceDir.parent_path();
  const std::string base = deviceDir.filename().string() + "-" + stamp;
  fs::path file = dir / (base + extension);
  std::error_code ec;
  // For a folder "desk" the names tried are "desk-<stamp>.png", then "desk-<stamp>-2.png", then
  // "-3" and so on. If exists() fails it returns false, which ends the search with the current
  // name instead of throwing.
  for (int n = 2; fs::exists(file, ec); ++n) file = dir / (base + "-" + std::to_string(n) + extension);
  return file;
}
}  // namespace

Outcome DeskActions::toggleRecording(std::time_t when, std::string& said) {
  // The recorder's state picks the branch, so `when` matters only for a start; a stop reports the
  // file chosen back then.
  if (device_.recording()) {
    fs::path file;
    Outcome stopped = device_.stopRecording(file);
    if (stopped) said = "screen recording written: " + file.string();
    return stopped;
  }
  const fs::path file = besideDevice(device_.deviceDir(), when, ".mp4");
  Outcome started = device_.startRecording(file);
  if (started) said = "screen recording into " + file.string() + " (V stops it)";
  return started;
}

Outcome DeskActions::screenshot(const RgbImage& shown, std::time_t when, std::string& said) {
  const fs::path file = besideDevice(device_.deviceDir(), when, ".png");
  std::string error;
  // writePng's reason is joined to the path here, since said stays untouched on failure.
  if (!writePng(file, shown, &error)) return Outcome::failed("screenshot " + file.string() + ": " + error);
  said = file.string();
  return Outcome::done();
}

}  // namespace kelo::sim
