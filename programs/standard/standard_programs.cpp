#include "standard_programs.h"

#include "power/device_services.h"
#include "shell/shell_state.h"

namespace kelo::programs {

void registerStandardPrograms(Phone& phone) {
  DeviceServices::of(phone);
  ProgramTable& programs = ShellState::of(phone).programs();
  programs.add(kMessagingPath, messagingMain);
  programs.add(kContactsPath, contactsMain);
  programs.add(kPicturesPath, picturesMain);
  programs.add(kWelcomePath, welcomeMain);
  programs.add(kStartScreenPath, startScreenMain);
}

}  // namespace kelo::programs
