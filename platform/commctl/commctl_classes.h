// The window classes of the common controls area, registered for the whole phone
// (every process sees them) when it boots.
#pragma once

namespace kelo {
class Phone;
}  // namespace kelo

namespace kelo::commctl {

void registerClasses(Phone& phone);

void registerTabControlClass(Phone& phone);

}  // namespace kelo::commctl
