#include "commctl/commctl_classes.h"

namespace kelo::commctl {

void registerClasses(Phone& phone) { registerTabControlClass(phone); }

}  // namespace kelo::commctl
