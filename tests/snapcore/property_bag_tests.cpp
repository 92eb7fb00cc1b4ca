/*
 * Tests the property bag through its COM methods: values are written and read back by name,
 * interfaces are queried and references counted. Each test creates its bag with one reference and
 * ends by releasing it to zero.
 */
#include <gtest/gtest.h>

#include <string>

#include "property_bag.h"

namespace {

// The returned variant owns the string it allocates, so the caller has to clear it.
VARIANT text(const char16_t* value) {
  VARIANT variant;
  VariantInit(&variant);
  variant.vt = VT_BSTR;
  variant.bstrVal = SysAllocString(value);
  return variant;
}

TEST(PropertyBagTest, TheNewestEntryOfANameWins) {
  auto* bag = new CPropertyBag;
  VARIANT first = text(u"CAM1:");
  VARIANT second = text(u"CAM2:");
  EXPECT_EQ(bag->Write(u"VCapName", &first), S_OK);
  EXPECT_EQ(bag->Write(u"VCapName", &second), S_OK);
  // Clearing both variants before reading frees their strings, so the read below succeeds only if
  // the bag keeps its own copies.
  VariantClear(&first);
  VariantClear(&second);

  VARIANT read;
  VariantInit(&read);
  ASSERT_EQ(bag->Read(u"VCapName", &read, nullptr), S_OK);
  EXPECT_EQ(std::u16string(read.bstrVal), u"CAM2:");
  VariantClear(&read);
  EXPECT_EQ(bag->Read(u"vcapname", &read, nullptr), E_INVALIDARG) << "names match exactly";
  EXPECT_EQ(bag->Release(), 0u);
}

TEST(PropertyBagTest, InterfacesAndReferences) {
  auto* bag = new CPropertyBag;
  void* object = nullptr;
  EXPECT_EQ(bag->QueryInterface(IID_IPropertyBag, &object), S_OK);
  EXPECT_EQ(object, static_cast<IPropertyBag*>(bag));
  EXPECT_EQ(bag->QueryInterface(IID_IUnknown, &object), S_OK);
  EXPECT_EQ(bag->QueryInterface(IID_IErrorLog, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(bag->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  // The new object holds one reference and the two successful queries added one each, three in
  // all. The failed queries add none, so the count falls to 2, 1 and 0.
  EXPECT_EQ(bag->Release(), 2u);
  EXPECT_EQ(bag->Release(), 1u);
  EXPECT_EQ(bag->Release(), 0u);
}

}  // namespace
