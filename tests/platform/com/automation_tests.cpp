/*
 * Checks who owns what in the automation strings and variants. A string carries its length in
 * front of its text, and null is accepted as an empty string. Copying a variant duplicates a
 * string but only adds a reference to an interface, and clearing it undoes either one.
 */
#include <gtest/gtest.h>

#include <string>

#include "oleauto.h"

namespace {

struct CountedObject final : IUnknown {
  HRESULT QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references; }
  // Reaching zero deletes nothing, so a test can keep the object on the stack and read the count
  // after a release.
  ULONG Release() override { return --references; }
  ULONG references = 1;
  virtual ~CountedObject() = default;
};

TEST(BstrTest, LengthPrefixAndTerminator) {
  BSTR text = SysAllocString(u"VCapName");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 8u);
  // The byte length is 8 characters of 2 bytes, without the terminator.
  EXPECT_EQ(SysStringByteLen(text), 16u);
  EXPECT_EQ(text[8], 0);
  SysFreeString(text);

  BSTR zeros = SysAllocStringLen(nullptr, 3);
  ASSERT_NE(zeros, nullptr);
  EXPECT_EQ(SysStringLen(zeros), 3u);
  EXPECT_EQ(zeros[0], 0);
  SysFreeString(zeros);

  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
}

TEST(VariantTest, CopyDuplicatesStringsAndReferencesInterfaces) {
  VARIANT source, copy;
  VariantInit(&source);
  VariantInit(&copy);
  EXPECT_EQ(source.vt, VT_EMPTY);
  source.vt = VT_BSTR;
  source.bstrVal = SysAllocString(u"\\Windows\\cam1");
  ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
  EXPECT_EQ(copy.vt, VT_BSTR);
  EXPECT_NE(copy.bstrVal, source.bstrVal);
  EXPECT_EQ(std::u16string(copy.bstrVal), u"\\Windows\\cam1");
  EXPECT_EQ(VariantClear(&source), S_OK);
  EXPECT_EQ(source.vt, VT_EMPTY);

  CountedObject object;
  VARIANT unknown;
  VariantInit(&unknown);
  unknown.vt = VT_UNKNOWN;
  // The assignment takes no reference; the object's initial count of 1 stands for it.
  unknown.punkVal = &object;
  ASSERT_EQ(VariantCopy(&copy, &unknown), S_OK) << "the old string of copy is freed first";
  EXPECT_EQ(object.references, 2u);
  VariantClear(&copy);
  EXPECT_EQ(object.references, 1u);

  VARIANT odd;
  VariantInit(&odd);
  odd.vt = 0x0FFF;
  EXPECT_EQ(VariantCopy(&copy, &odd), DISP_E_BADVARTYPE);
  EXPECT_EQ(copy.vt, VT_EMPTY);
  EXPECT_EQ(VariantCopy(nullptr, &odd), E_INVALIDARG);
}

}  // namespace
