// An in-process server for the COM tests. It serves CLSID_KeloCounter, refuses
// aggregation, and can be unloaded once no object, class object or lock is left.
// KELO_TEST_NO_CLASS_OBJECT builds a variant without DllGetClassObject.
#include <windows.h>

#include <atomic>

#include "test_server.h"

namespace {

std::atomic<int> liveObjects{0};  // objects and class objects
// Moved by LockServer alone; a lock keeps the module loaded even when no object is alive.
std::atomic<int> locks{0};

// Starts with one reference, which belongs to its creator, and deletes itself when the last one is
// released. The private destructor keeps other code from deleting it directly.
class Counter final : public IKeloCounter {
 public:
  Counter() { ++liveObjects; }
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IKeloCounter) {
      *object = static_cast<IKeloCounter*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    // Kept in a local because the member is gone once the object has deleted itself.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  int Next() override { return ++count_; }

 private:
  ~Counter() { --liveObjects; }
  std::atomic<ULONG> references_{1};
  int count_ = 0;
};

class CounterFactory final : public IClassFactory {
 public:
  CounterFactory() { ++liveObjects; }
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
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
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* counter = new Counter;
    // On success the references go 1, 2 and, after the Release below, back to 1, which the caller
    // owns. For an unknown interface they go from 1 to 0, so the Release deletes the counter and
    // the caller gets null with E_NOINTERFACE.
    const HRESULT result = counter->QueryInterface(iid, object);
    counter->Release();
    return result;
  }
  HRESULT LockServer(BOOL lock) override {
    lock ? ++locks : --locks;
    return S_OK;
  }

 private:
  ~CounterFactory() { --liveObjects; }
  std::atomic<ULONG> references_{1};
};

}  // namespace

#if !defined(KELO_TEST_NO_CLASS_OBJECT)
KELO_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (clsid != CLSID_KeloCounter) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new CounterFactory;
  // The same hand-over as in CreateInstance: the factory survives the Release only if the
  // interface was found.
  const HRESULT result = factory->QueryInterface(iid, object);
  factory->Release();
  return result;
}
#endif

// A class object still held counts as a live object, so it alone is enough for S_FALSE.
KELO_EXPORT HRESULT DllCanUnloadNow() { return liveObjects == 0 && locks == 0 ? S_OK : S_FALSE; }

// The objects of this module's copy that are alive, for the tests.
KELO_EXPORT int KeloTestServerObjects() { return liveObjects; }
