// Property bags: named values an object loads its set-up from.
#pragma once

#include "oleauto.h"

// Declares the contracts through which an object loads its set-up from named VARIANT values and
// saves it back: the object implements IPersistPropertyBag, and its Load and Save are handed an
// IPropertyBag, with an IErrorLog going along to Load and Read for reporting properties that fail.
struct IErrorLog : IUnknown {
  virtual HRESULT AddError(LPCOLESTR propertyName, void* exceptionInfo) = 0;

 protected:
  ~IErrorLog() = default;
};

struct IPropertyBag : IUnknown {
  // On entry value->vt names the type wanted, VT_EMPTY accepting whichever is stored, so
  // initialise the VARIANT before the call.
  virtual HRESULT Read(LPCOLESTR propertyName, VARIANT* value, IErrorLog* errorLog) = 0;
  virtual HRESULT Write(LPCOLESTR propertyName, VARIANT* value) = 0;

 protected:
  ~IPropertyBag() = default;
};

struct IPersist : IUnknown {
  virtual HRESULT GetClassID(CLSID* classId) = 0;

 protected:
  ~IPersist() = default;
};

struct IPersistPropertyBag : IPersist {
  // A new object gets either InitNew, for its defaults, or Load, not both.
  virtual HRESULT InitNew() = 0;
  virtual HRESULT Load(IPropertyBag* bag, IErrorLog* errorLog) = 0;
  virtual HRESULT Save(IPropertyBag* bag, BOOL clearDirty, BOOL saveAllProperties) = 0;

 protected:
  ~IPersistPropertyBag() = default;
};

inline constexpr IID IID_IErrorLog = {0x3127CA40, 0x446E, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
inline constexpr IID IID_IPropertyBag = {0x55272A00, 0x42CB, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
inline constexpr IID IID_IPersist = {0x0000010C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IPersistPropertyBag = {
    0x37D84F60, 0x42CB, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
