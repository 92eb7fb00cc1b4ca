// BSTR strings and VARIANT values.
#include <cstdlib>
#include <cstring>

#include "oleauto.h"
#include "winstring.h"

namespace {

// A string's block holds a 4-byte length in bytes, the characters and a terminating zero. The BSTR
// itself points at the characters, past the length.
constexpr size_t kPrefix = sizeof(uint32_t);

// Steps back to the start of the block, which is also the address malloc returned and free needs.
// It works only for strings made by SysAllocStringLen.
uint32_t* prefixOf(BSTR text) { return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(text) - kPrefix); }

// Types are compared whole, so one with an array or by-reference flag added is not known.
bool knownType(VARTYPE type) {
  switch (type) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_BSTR:
    case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_UNKNOWN: case VT_I1: case VT_UI1:
    case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
      return true;
    default:
      return false;
  }
}

}  // namespace

KELO_API BSTR WINAPI SysAllocStringLen(const OLECHAR* text, UINT length) {
  // Keeps the whole block below 2^31 bytes, so the byte count fits its prefix. With 2-byte
  // characters the longest string is 1073741820.
  if (length > (0x7FFFFFFFu - kPrefix) / sizeof(OLECHAR) - 1) return nullptr;
  const size_t bytes = size_t{length} * sizeof(OLECHAR);
  auto* block = static_cast<char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
  if (!block) return nullptr;
  const uint32_t byteCount = static_cast<uint32_t>(bytes);
  std::memcpy(block, &byteCount, kPrefix);
  auto* characters = reinterpret_cast<OLECHAR*>(block + kPrefix);
  // Copies exactly length characters, so zeros inside the text are kept. Null text gives a
  // zero-filled string.
  if (text) std::memcpy(characters, text, bytes);
  else std::memset(characters, 0, bytes);
  characters[length] = 0;
  return characters;
}

KELO_API BSTR WINAPI SysAllocString(const OLECHAR* text) {
  return text ? SysAllocStringLen(text, static_cast<UINT>(wcslen(text))) : nullptr;
}

KELO_API void WINAPI SysFreeString(BSTR text) {
  if (text) std::free(prefixOf(text));
}

// A null BSTR counts as an empty string.
KELO_API UINT WINAPI SysStringByteLen(BSTR text) { return text ? *prefixOf(text) : 0; }

KELO_API UINT WINAPI SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

KELO_API void WINAPI VariantInit(VARIANTARG* value) {
  if (!value) return;
  std::memset(value, 0, sizeof(*value));
  value->vt = VT_EMPTY;
}

KELO_API HRESULT WINAPI VariantClear(VARIANTARG* value) {
  if (!value) return E_INVALIDARG;
  // A value of unknown type is left as it is, since there is no telling what it owns.
  if (!knownType(value->vt)) return DISP_E_BADVARTYPE;
  if (value->vt == VT_BSTR) SysFreeString(value->bstrVal);
  else if ((value->vt == VT_UNKNOWN || value->vt == VT_DISPATCH) && value->punkVal) value->punkVal->Release();
  VariantInit(value);
  return S_OK;
}

KELO_API HRESULT WINAPI VariantCopy(VARIANTARG* destination, const VARIANTARG* source) {
  if (!destination || !source) return E_INVALIDARG;
  if (destination == source) return S_OK;
  // The old contents are released first, so the destination must already be an initialised
  // VARIANT. A later failure leaves it VT_EMPTY.
  const HRESULT cleared = VariantClear(destination);
  if (FAILED(cleared)) return cleared;
  if (!knownType(source->vt)) return DISP_E_BADVARTYPE;
  *destination = *source;
  if (source->vt == VT_BSTR && source->bstrVal) {
    // Each VARIANT owns its string, so the text is duplicated, with its length taken from the
    // prefix.
    destination->bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
    if (!destination->bstrVal) {
      VariantInit(destination);
      return E_OUTOFMEMORY;
    }
  } else if ((source->vt == VT_UNKNOWN || source->vt == VT_DISPATCH) && source->punkVal) {
    // Both values now share the object; this reference is the one VariantClear releases.
    source->punkVal->AddRef();
  }
  return S_OK;
}
