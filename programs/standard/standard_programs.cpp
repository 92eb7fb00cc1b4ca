#include "standard_programs.h"

#include <string>
#include <string_view>

#include "phone/phone.h"
#include "power/device_services.h"
#include "registry/registry.h"
#include "shell/shell_state.h"

namespace kelo::programs {

namespace {

// Opens files of the type with the program ("Open" verb, the file in quotes as
// its command line). A type that already names a class keeps it, and a class
// that already has an "Open" command keeps that.
void associate(Registry& registry, std::u16string_view type, std::u16string_view progId,
               std::u16string_view program) {
  std::u16string name(progId);
  if (const auto named = registry.getString(RegistryRoot::ClassesRoot, type, u""); named && !named->empty()) {
    name = *named;
  } else {
    registry.setString(RegistryRoot::ClassesRoot, type, u"", progId);
  }
  const std::u16string command = name + u"\\Shell\\Open\\Command";
  if (registry.getString(RegistryRoot::ClassesRoot, command, u"")) return;
  registry.setString(RegistryRoot::ClassesRoot, command, u"", u"\"" + std::u16string(program) + u"\" \"%1\"");
}

}  // namespace

void registerStandardPrograms(Phone& phone) {
  DeviceServices::of(phone);
  ProgramTable& programs = ShellState::of(phone).programs();
  programs.add(kMessagingPath, messagingMain);
  programs.add(kContactsPath, contactsMain);
  programs.add(kPicturesPath, picturesMain);
  programs.add(kMediaPlayerPath, mediaPlayerMain);
  programs.add(kWelcomePath, welcomeMain);
  programs.add(kStartScreenPath, startScreenMain);
  Registry& registry = phone.registry();
  associate(registry, u".mp4", u"mp4file", kMediaPlayerPath);
  associate(registry, u".3gp", u"3gpfile", kMediaPlayerPath);
  associate(registry, u".jpg", u"jpegfile", kPicturesPath);
}

}  // namespace kelo::programs
