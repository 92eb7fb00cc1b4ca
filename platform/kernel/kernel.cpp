#include "kernel/kernel.h"

namespace kelo {

Kernel::Kernel(Phone& phone, ClockMode, int64_t) : phone_(phone) {}
Kernel::~Kernel() = default;

}  // namespace kelo
