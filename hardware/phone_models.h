// What differs in the hardware between the phone models the simulator builds,
// looked up by the model's OEM information string (compared without case).
#pragma once

#include <string_view>

namespace kelo::hw {

struct ModelHardware {
  // See CameraSensor::panelQuarterTurns.
  int cameraPanelQuarterTurns = 0;
  // Held with the panel's long side across (the camera's texts then read
  // upright): the models whose camera draws its landscape screen sideways.
  bool heldLandscape = false;
};

// An unknown model gets the defaults.
ModelHardware modelHardware(std::u16string_view oemInfo);

}  // namespace kelo::hw
