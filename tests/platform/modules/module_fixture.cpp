/*
 * Copies modules built on the host into a temporary phone's folders and picks their DllMain calls
 * out of its debug log.
 */
#include "module_fixture.h"

#include <system_error>

#include "phone/phone.h"

namespace kelo::test {

namespace fs = std::filesystem;

void installTestModule(const TempPhone& phone, const std::string& built, const std::string& folder,
                       const std::string& installed) {
  const fs::path target = phone.root() / folder;
  fs::create_directories(target);
  // An empty installed name keeps the built one. Overwriting lets a test replace a module that is
  // already there.
  fs::copy_file(fs::path(KELO_TEST_MODULE_DIR) / built, target / (installed.empty() ? built : installed),
                fs::copy_options::overwrite_existing);
}

ModuleTest::ModuleTest() {
  for (const char* name : {"KeloTest.dll", "KeloRefuses.dll", "KeloPlain.dll", "KeloNests.dll"})
    installTestModule(phone_, name);
}

std::vector<std::string> ModuleTest::entryCalls() {
  std::vector<std::string> calls;
  // Keeps the log's order, which the tests compare.
  for (auto& line : phone_.phone().debug().snapshot())
    if (line.find(": DllMain ") != std::string::npos) calls.push_back(line);
  return calls;
}

}  // namespace kelo::test
