/*
 * Keeps names and values in a singly linked list behind the COM IPropertyBag interface, each entry
 * owning a BSTR copy of its name and a VARIANT of its own. Writes insert at the head and reads
 * search from it, so the latest value of a name is found first.
 */
#include "property_bag.h"

#include <new>

CPropertyBag::~CPropertyBag() {
  while (Entry* entry = entries_) {
    entries_ = entry->next;
    VariantClear(&entry->value);
    SysFreeString(entry->name);
    delete entry;
  }
}

HRESULT CPropertyBag::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IPropertyBag) {
    *object = static_cast<IPropertyBag*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG CPropertyBag::AddRef() { return static_cast<ULONG>(++references_); }

ULONG CPropertyBag::Release() {
  const LONG left = --references_;
  // After the delete only the local copy of the count may be read.
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT CPropertyBag::Read(LPCOLESTR name, VARIANT* value, IErrorLog*) {
  if (!name || !value) return E_POINTER;
  for (const Entry* entry = entries_; entry; entry = entry->next)
    if (wcscmp(entry->name, name) == 0) return VariantCopy(value, &entry->value);
  return E_INVALIDARG;
}

HRESULT CPropertyBag::Write(LPCOLESTR name, VARIANT* value) {
  if (!name || !value) return E_POINTER;
  Entry* entry = new (std::nothrow) Entry;
  if (!entry) return E_OUTOFMEMORY;
  entry->name = SysAllocString(name);
  if (!entry->name) {
    delete entry;
    return E_OUTOFMEMORY;
  }
  // VariantCopy clears its destination first, so that VARIANT must already be initialised.
  VariantInit(&entry->value);
  const HRESULT copied = VariantCopy(&entry->value, value);
  entry->next = entries_;
  entries_ = entry;
  return copied;
}
