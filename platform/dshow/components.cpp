#include "dshow/components.h"

namespace kelo::dshow {

// Empty defaults for the areas whose registration is not built into the platform
// yet; the area's own (strong) definition replaces each at link time.
[[gnu::weak]] void registerCaptureComponents(Phone&) {}
[[gnu::weak]] void registerStillComponents(Phone&) {}
[[gnu::weak]] void registerMuxComponents(Phone&) {}

void registerComponents(Phone& phone) {
  registerFrameworkComponents(phone);
  registerCaptureComponents(phone);
  registerStillComponents(phone);
  registerMuxComponents(phone);
}

}  // namespace kelo::dshow
