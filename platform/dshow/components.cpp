#include "dshow/components.h"

namespace kelo::dshow {

// Each area defines its own registration; one that is not built fails the link.
void registerComponents(Phone& phone) {
  registerFrameworkComponents(phone);
  registerCaptureComponents(phone);
  registerStillComponents(phone);
  registerMuxComponents(phone);
}

}  // namespace kelo::dshow
