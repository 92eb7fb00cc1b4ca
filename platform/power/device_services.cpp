/*
 * Builds the hardware of one phone and ties it to the phone's devices, registry and card slot.
 * Construction happens inside the directory's look-up, with its lock held, so nothing called from
 * the constructor may look the services up again. A driver or card that fails is logged and the
 * rest is still set up.
 */
#include "power/device_services.h"

#include "debug/debug_log.h"
#include "files/file_system.h"
#include "hardware/phone_models.h"
#include "power/backlight_driver.h"
#include "power/phone_directory.h"
#include "registry/registry.h"

namespace kelo {

namespace {

PhoneDirectory<DeviceServices>& directory() {
  static PhoneDirectory<DeviceServices> instance;
  return instance;
}

// The phone side of the card slot: a card that goes in is mounted as the card's
// volume, whose listeners tell the programs.
class FileSystemCardSlot final : public hw::CardSlot {
 public:
  explicit FileSystemCardSlot(FileSystem& files) : files_(files) {}
  uint32_t mount(const std::filesystem::path& contents) override { return files_.mountCard(contents); }
  uint32_t unmount() override { return files_.unmountCard(); }

 private:
  FileSystem& files_;
};

}  // namespace

DeviceServices& DeviceServices::of(Phone& phone) {
  return directory().of(phone, [](Phone& owner) { return std::make_unique<DeviceServices>(owner); });
}

DeviceServices* DeviceServices::find(Phone* phone) { return directory().find(phone); }

DeviceServices::DeviceServices(Phone& phone) : hardware_(std::make_shared<hw::PhoneHardware>()) {
  power_ = std::make_unique<PowerManager>(phone, *hardware_);
  hardware_->camera().setPanelQuarterTurns(hw::modelHardware(phone.config().model).cameraPanelQuarterTurns);

  // This pointer addresses the backlight but shares ownership of the whole hardware object, so an
  // open backlight handle keeps all of it alive.
  const auto backlight = std::shared_ptr<hw::Backlight>(hardware_, &hardware_->backlight());
  if (const DWORD error = phone.files().devices().add(BacklightDriver::kDeviceName,
                                                      std::make_shared<BacklightDriver>(backlight)))
    phone.debug().write("devices: the backlight driver BKL1: is not registered, error " + std::to_string(error));

  // The angle is written only when absent, so a value already in the registry survives; the hall
  // status below is overwritten with the sensor's current one.
  Registry& registry = phone.registry();
  // The angle the display was set up with; the camera reads and writes it.
  if (!registry.getValue(RegistryRoot::LocalMachine, kRotationKey, kRotationValue))
    registry.setDword(RegistryRoot::LocalMachine, kRotationKey, kRotationValue, 0);

  registry.setDword(RegistryRoot::LocalMachine, kHallKey, kHallValue, hardware_->hallSensor().status());
  hallListener_ = hardware_->hallSensor().listeners().add([&registry](uint32_t status) {
    registry.setDword(RegistryRoot::LocalMachine, kHallKey, kHallValue, status);
  });

  if (const auto result = hardware_->storageCard().connect(std::make_shared<FileSystemCardSlot>(phone.files()));
      !result)
    phone.debug().write("devices: the storage card could not be mounted, error " + std::to_string(result.error));
}

DeviceServices::~DeviceServices() {
  // An open backlight handle can keep the hardware alive after this object, so the listener, which
  // refers to the phone's registry, has to come out here.
  hardware_->hallSensor().listeners().remove(hallListener_);
  hardware_->storageCard().connect(nullptr);
  power_.reset();
}

}  // namespace kelo
