// The kernel of one phone: clock, handle table, processes and threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kernel/clock.h"
#include "kernel/handle_table.h"

namespace kelo {

class Phone;

class Kernel {
 public:
  Kernel(Phone& phone, ClockMode mode, int64_t bootTimeUtc);
  ~Kernel();

  HandleTable& handles() { return handles_; }

 private:
  Phone& phone_;
  HandleTable handles_;
};

}  // namespace kelo
