// CPropertyBag: the small property bag through which the camera driver's name
// reaches the video capture filter. Entries are kept newest first; a name written
// twice is shadowed, not replaced.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <atomic>

class CPropertyBag final : public IPropertyBag {
 public:
  // The reference count starts at 1: the creator holds the first reference.
  CPropertyBag() = default;

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // Copies the value of the newest entry named exactly `name`; E_INVALIDARG when
  // there is none.
  HRESULT Read(LPCOLESTR name, VARIANT* value, IErrorLog* errorLog) override;
  // Adds an entry in front; E_OUTOFMEMORY when it cannot be allocated, otherwise
  // the result of copying the value.
  HRESULT Write(LPCOLESTR name, VARIANT* value) override;

 private:
  struct Entry {
    VARIANT value;
    BSTR name;
    Entry* next;
  };
  virtual ~CPropertyBag();

  std::atomic<LONG> references_{1};
  Entry* entries_ = nullptr;
};
