// COM enumerators over a snapshot: IEnumPins, IEnumFilters (referenced interface
// pointers) and IEnumMediaTypes (records copied out for the caller to delete).
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "dshow/filter_base.h"

namespace kelo::dshow {

// Item policy for interfaces: the snapshot holds a reference to each.
template <class Interface>
struct InterfaceItems {
  using Stored = Interface*;
  using Out = Interface*;
  // Adds the reference that a cloned snapshot will own; the destructor gives it back through drop.
  static Stored copy(Stored item) {
    item->AddRef();
    return item;
  }
  static void drop(Stored item) { item->Release(); }
  static Out handOut(Stored item) {
    item->AddRef();
    return item;
  }
  static bool valid(Out out) { return out != nullptr; }
};

// Item policy for media types: snapshots share one constant record, so copying and dropping need
// no work of their own. Each caller gets a separate AM_MEDIA_TYPE, and a null copy is reported by
// valid.
struct MediaTypeItems {
  using Stored = std::shared_ptr<const MediaType>;
  using Out = AM_MEDIA_TYPE*;
  static Stored copy(const Stored& item) { return item; }
  static void drop(const Stored&) {}
  static Out handOut(const Stored& item) { return item->createCopy(); }
  static bool valid(Out out) { return out != nullptr; }
};

// Walks a fixed vector, so later changes to the filter or graph do not disturb a running
// enumeration. Items decides how entries are copied, dropped and handed out.
template <class Enum, const IID& kIid, class Items>
class Enumerator final : public Enum, private RefCounted {
 public:
  using Stored = typename Items::Stored;
  using Out = typename Items::Out;

  // Takes the items as they are (references already held by the vector).
  explicit Enumerator(std::vector<Stored> items, size_t position = 0)
      : items_(std::move(items)), position_(position) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == kIid) {
      *object = static_cast<Enum*>(this);
      addRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return addRef(); }
  ULONG Release() override { return release(); }

  HRESULT Next(ULONG count, Out* out, ULONG* fetched) override {
    if (!out) return E_POINTER;
    // Without fetched a caller asking for several items could not tell how many slots were filled.
    if (count > 1 && !fetched) return E_INVALIDARG;
    ULONG n = 0;
    while (n < count && position_ < items_.size()) {
      Out item = Items::handOut(items_[position_]);
      // position_ has not moved yet, so the next call tries the same item again.
      if (!Items::valid(item)) break;
      out[n++] = item;
      ++position_;
    }
    if (fetched) *fetched = n;
    // With 3 items left and a count of 5, three are returned with S_FALSE. A count of 0 gives
    // S_OK.
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    // Next, Skip and Reset keep position_ at or below the size, so this cannot wrap. With 2 left,
    // Skip(2) returns S_OK, while Skip(3) stops at the end with S_FALSE.
    const size_t left = items_.size() - position_;
    if (count > left) {
      position_ = items_.size();
      return S_FALSE;
    }
    position_ += count;
    return S_OK;
  }
  HRESULT Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT Clone(Enum** copy) override {
    if (!copy) return E_POINTER;
    std::vector<Stored> items;
    items.reserve(items_.size());
    // The clone owns references of its own, so it can outlive this enumerator. It continues from
    // the current position and moves independently afterwards.
    for (const Stored& item : items_) items.push_back(Items::copy(item));
    *copy = new Enumerator(std::move(items), position_);
    return S_OK;
  }

 private:
  ~Enumerator() override {
    for (const Stored& item : items_) Items::drop(item);
  }

  std::vector<Stored> items_;
  size_t position_;
};

using PinEnumerator = Enumerator<IEnumPins, IID_IEnumPins, InterfaceItems<IPin>>;
using FilterEnumerator = Enumerator<IEnumFilters, IID_IEnumFilters, InterfaceItems<IBaseFilter>>;
using MediaTypeEnumerator = Enumerator<IEnumMediaTypes, IID_IEnumMediaTypes, MediaTypeItems>;

}  // namespace kelo::dshow
