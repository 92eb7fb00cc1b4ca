// Diagnostics of the GDI and display areas: failures a developer must see (a
// missing font file, a call that is not implemented). They go to the debug
// output of the calling thread's phone, or to stderr on a thread without one.
#pragma once

#include <string_view>

namespace kelo::gdi {

void logMessage(std::string_view message);

}  // namespace kelo::gdi
