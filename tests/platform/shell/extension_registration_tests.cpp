// The boot's registration of the Pictures application's extensions.
#include <gtest/gtest.h>

#include <thread>

#include "debug/debug_log.h"
#include "registry/registry.h"
#include "standard_programs.h"
#include "support/temp_phone.h"

namespace {

using kelo::RegistryRoot;
using kelo::test::TempPhone;
using kelo::test::TempPhoneOptions;

// Runs the boot's registration of the Pictures extensions on a temporary phone and judges it by
// the registry and the debug log. With the modules installed, both servers' keys must appear, and
// a second run must restore keys removed in between. Without modules, each failure must be logged
// and leave no server entry. Both tests go through registerFromBoot, which returns only when the
// registration has ended.
constexpr char16_t kAlbumhookServer[] = u"CLSID\\{AC96DDA4-BC1A-4803-A98B-480C92FF4C33}\\InprocServer32";
constexpr char16_t kSnapverbMenu[] =
    u"SOFTWARE\\Microsoft\\Shell\\Extensions\\ContextMenus\\Pictures\\allfiles\\{947B6FA2-D6F9-4dbf-BCE5-742644B08B29}";

// As the boot calls it: from a host thread of its own.
void registerFromBoot(kelo::Phone& phone) {
  // The lambda holds phone by reference, so the join below must come before the caller's phone
  // goes away; it also lets the checks read a finished registry.
  std::thread boot([&] { kelo::programs::registerShellExtensions(phone); });
  boot.join();
}

TEST(ExtensionRegistration, RegistersBothServersAndAgainWhenOneGoesMissing) {
  TempPhone phone(TempPhoneOptions{.installImage = true});
  kelo::Registry& registry = phone.phone().registry();
  registerFromBoot(phone.phone());
  EXPECT_EQ(registry.getString(RegistryRoot::ClassesRoot, kAlbumhookServer, u""), u"Albumhook.dll");
  EXPECT_EQ(registry.getString(RegistryRoot::LocalMachine, kSnapverbMenu, u""), u"Sample CME");
  EXPECT_TRUE(registry.removeKey(RegistryRoot::LocalMachine, u"System\\Pictures"));
  // Snapverb's menu key stays, so the next run starts with only one of the two servers missing.
  EXPECT_TRUE(registry.removeKey(RegistryRoot::ClassesRoot, u"CLSID\\{AC96DDA4-BC1A-4803-A98B-480C92FF4C33}"));
  registerFromBoot(phone.phone());
  EXPECT_EQ(registry.getString(RegistryRoot::ClassesRoot, kAlbumhookServer, u""), u"Albumhook.dll");
  EXPECT_TRUE(registry.keyExists(RegistryRoot::LocalMachine,
                                 u"System\\Pictures\\Browser Helper Objects\\{AC96DDA4-BC1A-4803-A98B-480C92FF4C33}"));
}

TEST(ExtensionRegistration, AServerThatCannotRegisterIsLoggedAndTheRestGoesOn) {
  TempPhone phone;  // no modules installed
  registerFromBoot(phone.phone());
  EXPECT_TRUE(phone.phone().debug().contains("Setup: \\Windows\\Albumhook.dll is not registered"));
  EXPECT_TRUE(phone.phone().debug().contains("Setup: \\Windows\\Snapverb.dll is not registered"));
  // With no module to register, the lookup must find no value at all.
  EXPECT_FALSE(phone.phone().registry().getString(RegistryRoot::ClassesRoot, kAlbumhookServer, u""));
}

}  // namespace
