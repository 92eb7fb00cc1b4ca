// The in-process server the COM tests load: one class whose objects count.
#pragma once

#include <objbase.h>

// {5E1C0A10-3B7D-4C2E-9A61-0D4F7B8E2C01}
inline constexpr CLSID CLSID_KeloCounter = {0x5E1C0A10, 0x3B7D, 0x4C2E, {0x9A, 0x61, 0x0D, 0x4F, 0x7B, 0x8E, 0x2C, 0x01}};
// {5E1C0A11-3B7D-4C2E-9A61-0D4F7B8E2C01}
inline constexpr IID IID_IKeloCounter = {0x5E1C0A11, 0x3B7D, 0x4C2E, {0x9A, 0x61, 0x0D, 0x4F, 0x7B, 0x8E, 0x2C, 0x01}};

struct IKeloCounter : public IUnknown {
  virtual int Next() = 0;

 protected:
  ~IKeloCounter() = default;
};
