#include "commctl/commctl_classes.h"

namespace kelo::commctl {

void registerClasses(Phone& phone) {
  registerTabControlClass(phone);
  registerPropertySheetClass(phone);
}

}  // namespace kelo::commctl
