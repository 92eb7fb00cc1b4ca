// Accelerator tables: keys that stand for commands.
#include <memory>
#include <optional>
#include <vector>

#include "modules/resources.h"
#include "phone/phone.h"
#include "user/user_api.h"
#include "winerror.h"

using namespace kelo;
using namespace kelo::user;

namespace {

// Being a KernelObject lets the phone's handle table hold it. The entries never change after
// construction, so a search needs no lock for the table itself.
class AcceleratorTable : public KernelObject {
 public:
  explicit AcceleratorTable(std::vector<ACCEL> table) : entries(std::move(table)) {}
  const std::vector<ACCEL> entries;
};

constexpr uint16_t kAcceleratorType = 9;
constexpr uint16_t kLastEntry = 0x80;

// The platform's accelerator resource: entries of u16 flags, u16 key, u16
// command, u16 padding; the last one has flag 0x80.
std::optional<std::vector<ACCEL>> parseTable(std::span<const uint8_t> bytes) {
  std::vector<ACCEL> entries;
  auto u16 = [&](size_t at) { return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8)); };
  // An entry is read only when all of its 8 bytes are there; a shorter tail is ignored.
  for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
    const uint16_t flags = u16(at);
    // The mask drops the end mark 0x80, so an entry with flags 0x81 is stored with fVirt 0x01.
    entries.push_back(ACCEL{static_cast<BYTE>(flags & 0x7F), u16(at + 2), u16(at + 4)});
    if (flags & kLastEntry) return entries;
  }
  // Data that runs out before an entry with the end mark is refused as a whole, even if entries
  // were read.
  return std::nullopt;
}

HACCEL insertTable(std::vector<ACCEL> entries) {
  Phone* phone = currentPhone();
  if (!phone) {
    api::setLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return static_cast<HACCEL>(phone->kernel().handles().insert(std::make_shared<AcceleratorTable>(std::move(entries))));
}

std::shared_ptr<AcceleratorTable> findTable(HACCEL handle) {
  Phone* phone = currentPhone();
  return phone ? phone->kernel().handles().getAs<AcceleratorTable>(handle) : nullptr;
}

bool modifierMatches(WindowManager& manager, Lock& lock, BYTE flags, BYTE flag, uint8_t vk) {
  // The comparison works both ways: an entry without FSHIFT needs Shift to be up, so one for
  // Ctrl+S does not answer to Ctrl+Shift+S.
  return ((flags & flag) != 0) == manager.key(lock, vk).down;
}

}  // namespace

KELO_API HACCEL WINAPI LoadAcceleratorsW(HINSTANCE hInstance, LPCWSTR lpTableName) {
  std::optional<uint16_t> id;
  // Only numeric names are looked up. A null or textual name leaves id empty and ends in
  // ERROR_RESOURCE_NAME_NOT_FOUND.
  if (lpTableName && IS_INTRESOURCE(lpTableName)) id = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(lpTableName));
  std::optional<FoundResource> found;
  if (id) found = findResource(hInstance, kAcceleratorType, *id);
  std::optional<std::vector<ACCEL>> entries;
  if (found) entries = parseTable(found->bytes());
  if (!entries) {
    api::setLastError(found ? ERROR_RESOURCE_DATA_NOT_FOUND : ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return insertTable(std::move(*entries));
}

KELO_API HACCEL WINAPI CreateAcceleratorTableW(LPACCEL paccel, int cAccel) {
  if (!paccel || cAccel <= 0) {
    api::setLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The entries are copied, so the caller may free or reuse its array afterwards.
  return insertTable(std::vector<ACCEL>(paccel, paccel + cAccel));
}

KELO_API BOOL WINAPI DestroyAcceleratorTable(HACCEL hAccel) {
  Phone* phone = currentPhone();
  if (!phone || !findTable(hAccel) || !phone->kernel().handles().close(hAccel)) {
    api::setLastError(ERROR_INVALID_ACCEL_HANDLE);
    return FALSE;
  }
  return TRUE;
}

KELO_API int WINAPI TranslateAcceleratorW(HWND hWnd, HACCEL hAccTable, LPMSG lpMsg) {
  if (!hAccTable || !lpMsg) return 0;
  // This reference keeps the table alive through the search, even if another thread destroys the
  // handle meanwhile.
  auto table = findTable(hAccTable);
  if (!table) {
    api::setLastError(ERROR_INVALID_ACCEL_HANDLE);
    return 0;
  }
  const UINT message = lpMsg->message;
  const bool keyDown = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
  const bool character = message == WM_CHAR || message == WM_SYSCHAR;
  if (!keyDown && !character) return 0;
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return 0;
  std::optional<WORD> command;
  {
    // Held only for the search, because the window procedure that SendMessageW reaches may call
    // back into the window manager.
    auto lock = manager->lock();
    for (const ACCEL& entry : table->entries) {
      const bool virtualKey = (entry.fVirt & FVIRTKEY) != 0;
      // Virtual-key entries answer only to key-down messages and the others only to character
      // messages, so the 0x41 of a key is not taken for the character 'A'.
      if (virtualKey != keyDown || entry.key != lpMsg->wParam) continue;
      // Modifiers are compared for virtual keys only; a character message already reflects them in
      // its character.
      if (virtualKey && (!modifierMatches(*manager, lock, entry.fVirt, FSHIFT, VK_SHIFT) ||
                         !modifierMatches(*manager, lock, entry.fVirt, FCONTROL, VK_CONTROL) ||
                         !modifierMatches(*manager, lock, entry.fVirt, FALT, VK_MENU))) {
        continue;
      }
      command = entry.cmd;
      // The first matching entry wins, so order matters when two entries share a key.
      break;
    }
  }
  if (!command) return 0;
  // The 1 in the high word tells the window that the command came from an accelerator. The key
  // counts as translated whatever the window answers.
  SendMessageW(hWnd, WM_COMMAND, MAKEWPARAM(*command, 1), 0);
  return 1;
}
