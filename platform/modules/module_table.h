// Loaded modules (LoadLibraryW) of one phone.
#pragma once

namespace kelo {

class Phone;

class ModuleTable {
 public:
  explicit ModuleTable(Phone& phone);

 private:
  Phone& phone_;
};

}  // namespace kelo
