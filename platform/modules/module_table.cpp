#include "modules/module_table.h"

namespace kelo {

ModuleTable::ModuleTable(Phone& phone) : phone_(phone) {}

}  // namespace kelo
