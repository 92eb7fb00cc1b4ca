// The window classes of the common controls area, registered for the whole phone
// (every process sees them) when it boots.
#pragma once

namespace kelo {
class Phone;
}  // namespace kelo

namespace kelo::commctl {

// "SysTabControl32" and the property sheet's own window class.
void registerClasses(Phone& phone);

void registerTabControlClass(Phone& phone);
void registerPropertySheetClass(Phone& phone);

}  // namespace kelo::commctl
