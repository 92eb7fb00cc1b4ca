// The IUnknown of a platform object that answers one interface besides
// IUnknown: a thread-safe reference count that starts at one, the last Release
// deleting the object. Derive as `class X final : public SingleInterfaceObject<IFoo, IID_IFoo>`.
#pragma once

#include <atomic>

#include "objbase.h"

namespace kelo {

template <class Interface, const IID& kInterfaceId>
class SingleInterfaceObject : public Interface {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == kInterfaceId) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  SingleInterfaceObject() = default;
  virtual ~SingleInterfaceObject() = default;

 private:
  std::atomic<ULONG> references_{1};
};

}  // namespace kelo
