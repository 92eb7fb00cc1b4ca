// The framework's own classes: registered at boot for CoCreateInstance.
#include "dshow/components.h"

namespace kelo::dshow {

void registerFrameworkComponents(Phone& phone) { (void)phone; }

}  // namespace kelo::dshow
