// The registry functions of winreg.h: size rules, names, volatile and deleted keys,
// enumeration and handles.
#include <array>
#include <cstring>

#include "kernel/kernel.h"
#include "registry_fixture.h"

namespace kelo::test {
namespace {

using RegistryApiTest = RegistryPhoneTest;

// Runs RegQueryValueExW through its combinations of buffer and size on one four-byte value and one
// empty value. For each it checks the result, the size and type written back, and whether the
// buffer was touched.
TEST_F(RegistryApiTest, QueryValueFollowsTheSizeRules) {
  HKEY key = create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\KELO\\CAMERA");
  const BYTE four[4] = {1, 2, 3, 4};
  ASSERT_EQ(RegSetValueExW(key, u"Four", 0, REG_BINARY, four, 4), ERROR_SUCCESS);
  // Null data is accepted because the size is 0. With a size of 4 it is refused, as the test of
  // bad arguments shows.
  ASSERT_EQ(RegSetValueExW(key, u"Empty", 0, REG_NONE, nullptr, 0), ERROR_SUCCESS);

  struct Case {
    const char* what;
    const char16_t* name;
    bool passData;
    bool passSize;
    DWORD bufferSize;
    LONG result;
    DWORD sizeAfter;
    DWORD typeAfter;
    bool copied;
  };
  // Marks outputs the call must leave alone. It also stays in the size when no size pointer is
  // passed.
  constexpr DWORD kUntouched = 0xDEADBEEF;
  // The size goes in as the room in the buffer and comes out as the length of the data, even on
  // failure: 3 goes in, ERROR_MORE_DATA comes back and the size is 4, so the caller can retry.
  // Without a buffer the incoming size is ignored, so a stale 99 also becomes 4. A missing value
  // leaves the size at 8.
  const Case cases[] = {
      {"size asked without a buffer", u"Four", false, true, 0, ERROR_SUCCESS, 4, REG_BINARY, false},
      {"size asked, stale size given", u"Four", false, true, 99, ERROR_SUCCESS, 4, REG_BINARY, false},
      {"neither buffer nor size", u"Four", false, false, 0, ERROR_SUCCESS, kUntouched, REG_BINARY, false},
      {"exact buffer", u"Four", true, true, 4, ERROR_SUCCESS, 4, REG_BINARY, true},
      {"larger buffer", u"Four", true, true, 8, ERROR_SUCCESS, 4, REG_BINARY, true},
      {"one byte short", u"Four", true, true, 3, ERROR_MORE_DATA, 4, REG_BINARY, false},
      {"zero-sized buffer", u"Four", true, true, 0, ERROR_MORE_DATA, 4, REG_BINARY, false},
      {"buffer without size", u"Four", true, false, 0, ERROR_INVALID_PARAMETER, kUntouched, kUntouched, false},
      {"missing value", u"Nothing", true, true, 8, ERROR_FILE_NOT_FOUND, 8, kUntouched, false},
      {"names ignore case", u"fOUR", true, true, 4, ERROR_SUCCESS, 4, REG_BINARY, true},
      {"empty value, zero buffer", u"Empty", true, true, 0, ERROR_SUCCESS, 0, REG_NONE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::array<BYTE, 8> buffer;
    // A known fill makes stray writes visible. The array is twice as long as the value, so bytes 4
    // to 7 guard its end.
    buffer.fill(0xAA);
    DWORD size = c.passSize ? c.bufferSize : kUntouched;
    DWORD type = kUntouched;
    const LONG result = RegQueryValueExW(key, c.name, nullptr, &type, c.passData ? buffer.data() : nullptr,
                                         c.passSize ? &size : nullptr);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(size, c.sizeAfter);
    EXPECT_EQ(type, c.typeAfter);
    if (c.copied) {
      EXPECT_EQ(std::memcmp(buffer.data(), four, 4), 0);
      EXPECT_EQ(buffer[4], 0xAA) << "bytes past the data are not written";
    } else {
      EXPECT_EQ(buffer[0], 0xAA) << "the buffer is untouched";
    }
  }
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryApiTest, TextKeepsExactlyTheBytesWritten) {
  HKEY key = create(HKEY_CURRENT_USER, u"Software\\Kelo");
  const auto empty = utf16Bytes(u"");
  // The 2 bytes are the terminator alone, so an empty text still has a size.
  ASSERT_EQ(RegSetValueExW(key, u"Empty", 0, REG_SZ, empty.data(), 2), ERROR_SUCCESS);
  // Passing false leaves the terminator off: 3 characters, 6 bytes. Readers of such a value cannot
  // count on finding one.
  const auto unterminated = utf16Bytes(u"abc", false);
  ASSERT_EQ(RegSetValueExW(key, u"Bare", 0, REG_SZ, unterminated.data(), 6), ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"Empty", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(RegQueryValueExW(key, u"Bare", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 6u) << "no terminator is added";
  RegCloseKey(key);
}

TEST_F(RegistryApiTest, NamesMatchWithoutCaseAndKeepTheirCase) {
  struct Case {
    const char16_t* created;
    const char16_t* opened;
  };
  // The last three pairs differ in case outside ASCII, so folding just A to Z would make them
  // different keys.
  const Case cases[] = {
      {u"Software\\Kelo\\Camera", u"SOFTWARE\\kelo\\CAMERA"},
      {u"\u00C4rger", u"\u00E4RGER"},                                                      // Latin-1
      {u"\u041A\u0430\u043C\u0435\u0440\u0430", u"\u041A\u0410\u041C\u0415\u0420\u0410"},  // Cyrillic
      {u"\u0141\u00F3d\u017A", u"\u0142\u00D3D\u0179"},                                    // Latin Extended-A
  };
  for (const Case& c : cases) {
    HKEY created = create(HKEY_LOCAL_MACHINE, c.created);
    RegCloseKey(created);
    HKEY opened = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, c.opened, 0, KEY_READ, &opened), ERROR_SUCCESS)
        << "opening the key made as created";
    DWORD disposition = 0;
    HKEY again = nullptr;
    // Creating under the second spelling must open the first key. If it made another one, the
    // disposition would say so.
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, c.opened, 0, nullptr, 0, 0, nullptr, &again, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    RegCloseKey(again);
    RegCloseKey(opened);
  }
  // The stored names keep the case they were created with.
  HKEY software = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &software), ERROR_SUCCESS);
  WCHAR name[32];
  DWORD length = 32;
  // The length goes in as the room in the buffer and comes out without the terminator. The key was
  // also looked up as "kelo", which must not have renamed it.
  ASSERT_EQ(RegEnumKeyExW(software, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name, length), u"Kelo");
  RegCloseKey(software);

  HKEY key = create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\KELO\\CAMERA");
  const DWORD one = 1, two = 2;
  ASSERT_EQ(RegSetValueExW(key, u"Rezolution", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);
  // The second spelling overwrites the data but not the name, so the key ends up with one value
  // called "Rezolution" that holds 2.
  ASSERT_EQ(RegSetValueExW(key, u"REZOLUTION", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), 4), ERROR_SUCCESS);
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(values, 1u) << "a second spelling replaces, not adds";
  // The key enumeration above set this to the length of its name, so the full room must be given
  // again.
  length = 32;
  DWORD data = 0, size = 4;
  ASSERT_EQ(RegEnumValueW(key, 0, name, &length, nullptr, nullptr, reinterpret_cast<BYTE*>(&data), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name, length), u"Rezolution");
  EXPECT_EQ(data, 2u);
  RegCloseKey(key);
}

TEST_F(RegistryApiTest, CreateMakesTheMissingKeysAndReportsIt) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  // One call makes A, then B below it, then C. The disposition speaks of the last key in the path.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"A\\B\\C", 0, nullptr, 0, 0, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  RegCloseKey(key);
  // The phone's programs also write paths with a leading backslash.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"\\A\\B", 0, nullptr, 0, 0, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  // The leading backslash is skipped, so this is the B made above and not a key below one with an
  // empty name.
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  RegCloseKey(key);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"A\\B\\C\\D", 0, 0, &key), ERROR_FILE_NOT_FOUND);
  // A failed open clears the handle. Before the call it still held the value of a key already
  // closed.
  EXPECT_EQ(key, nullptr);
}

TEST_F(RegistryApiTest, BadArgumentsFailWithoutChangingAnything) {
  // One character more than the limit of 255.
  const std::u16string tooLong(256, u'x');
  HKEY good = create(HKEY_LOCAL_MACHINE, u"Good");
  // The whole registry as text. Comparing it at the end also catches changes that no single check
  // below looks for.
  const auto before = registry().exportText();
  // Not null on purpose, so that a failed create can be seen to clear it. It is set again after
  // each row.
  HKEY key = reinterpret_cast<HKEY>(1);
  struct Case {
    const char* what;
    const char16_t* path;
    DWORD options;
    LONG result;
  };
  // In the first row "A" is valid and the empty name comes after it. The whole path must be
  // checked before any key is made, or "A" would be left behind.
  const Case cases[] = {
      {"empty key name inside", u"A\\\\B", 0, ERROR_INVALID_PARAMETER},
      {"key name over 255 characters", tooLong.c_str(), 0, ERROR_INVALID_PARAMETER},
      {"line break in a key name", u"A\nB", 0, ERROR_INVALID_PARAMETER},
      {"unknown option", u"A", 4, ERROR_INVALID_PARAMETER},
      {"no path", nullptr, 0, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, c.path, 0, nullptr, c.options, 0, nullptr, &key, nullptr), c.result);
    EXPECT_EQ(key, nullptr);
    key = reinterpret_cast<HKEY>(1);
  }
  // The data is four good bytes, so the line break in the name is the one reason to refuse.
  EXPECT_EQ(RegSetValueExW(good, u"Bad\r\nName", 0, REG_DWORD, reinterpret_cast<const BYTE*>("1234"), 4),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueExW(good, u"NoData", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
  // The empty name means the key itself, which here is the root.
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u""), ERROR_ACCESS_DENIED) << "a root cannot be deleted";
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Missing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueW(good, u"Missing"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(good);
  EXPECT_EQ(registry().exportText(), before);
  // Several of the refused paths begin with "A", so this names the likeliest leftover directly.
  EXPECT_FALSE(registry().keyExists(RegistryRoot::LocalMachine, u"A"));
}

TEST_F(RegistryApiTest, HandlesAreCheckedAndReleased) {
  // Taken before any key is opened, so a handle that is not given back shows up in the count.
  const size_t before = phone_.phone().kernel().handles().openCount();
  HKEY key = create(HKEY_LOCAL_MACHINE, u"Handles");
  HKEY self = nullptr;
  // The second handle is separate from the first, and each needs its own close.
  ASSERT_EQ(RegOpenKeyExW(key, nullptr, 0, 0, &self), ERROR_SUCCESS) << "a NULL path opens the key again";
  EXPECT_NE(self, key);
  EXPECT_EQ(RegCloseKey(self), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(phone_.phone().kernel().handles().openCount(), before);

  DWORD size = 0;
  // The count was compared before this point. From here on the handle is stale and must be
  // refused, not matched to some other object.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE) << "closed twice";
  EXPECT_EQ(RegQueryValueExW(key, u"x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE) << "stale handle";
  EXPECT_EQ(RegQueryValueExW(reinterpret_cast<HKEY>(0x1234), u"x", nullptr, nullptr, nullptr, &size),
            ERROR_INVALID_HANDLE);
  // The roots are fixed values and not opened handles, so closing one succeeds and the root stays
  // usable below.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS) << "closing a root does nothing";

  // A root cast through a 32-bit LONG arrives sign-extended.
  const auto extended = reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(0x80000002u)));
  HKEY opened = nullptr;
  EXPECT_EQ(RegOpenKeyExW(extended, u"Handles", 0, 0, &opened), ERROR_SUCCESS);
  RegCloseKey(opened);

  // The registry is found through the calling thread's phone. The pointer is saved here and put
  // back at the end, because the rest of the fixture still needs it.
  Phone* const phone = threadContext().phone;
  threadContext().phone = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Handles", 0, 0, &opened), ERROR_INVALID_HANDLE)
      << "a thread without a phone has no registry";
  threadContext().phone = phone;
}

// Both handles are opened before the delete, one on the deleted key and one two levels below it. A
// handle belongs to a key and not to its path, so deleting the tree must mark every key in it.
TEST_F(RegistryApiTest, DeletedKeysFailOnEveryOperation) {
  HKEY deep = create(HKEY_LOCAL_MACHINE, u"Gone\\Child\\Grandchild");
  HKEY top = create(HKEY_LOCAL_MACHINE, u"Gone");
  const DWORD seven = 7;
  // The value exists before the delete, so the queries below cannot fail merely because it is
  // missing.
  ASSERT_EQ(RegSetValueExW(deep, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&seven), 4), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"GONE"), ERROR_SUCCESS) << "deletes the key with its subkeys";

  HKEY opened = nullptr;
  // A lookup by path finds nothing and says so, while a handle that was already open reports
  // ERROR_KEY_DELETED.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Gone\\Child", 0, 0, &opened), ERROR_FILE_NOT_FOUND);
  for (HKEY key : {deep, top}) {
    // Set up again for each handle, so the second round starts with the same room as the first.
    DWORD size = 4, data = 0, length = 16;
    WCHAR name[16];
    EXPECT_EQ(RegQueryValueExW(key, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&data), &size), ERROR_KEY_DELETED);
    EXPECT_EQ(RegSetValueExW(key, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&seven), 4), ERROR_KEY_DELETED);
    EXPECT_EQ(RegDeleteValueW(key, u"v"), ERROR_KEY_DELETED);
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(RegEnumValueW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCreateKeyExW(key, u"New", 0, nullptr, 0, 0, nullptr, &opened, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(RegOpenKeyExW(key, nullptr, 0, 0, &opened), ERROR_KEY_DELETED);
    // The deleted state is checked first: even the empty name gets ERROR_KEY_DELETED, where a root
    // gives ERROR_ACCESS_DENIED.
    EXPECT_EQ(RegDeleteKeyW(key, u""), ERROR_KEY_DELETED);
  }
  // A key made again under the same name is a new key; the old handle stays dead.
  HKEY fresh = create(HKEY_LOCAL_MACHINE, u"Gone");
  EXPECT_EQ(RegSetValueExW(fresh, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&seven), 4), ERROR_SUCCESS);
  DWORD size = 0;
  // If the handle were resolved by path it would now find the new key, and the error would be
  // ERROR_FILE_NOT_FOUND because that key has no value "v" in an old reader's place.
  EXPECT_EQ(RegQueryValueExW(top, u"v", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_FALSE(registry().keyExists(RegistryRoot::LocalMachine, u"Gone\\Child"));
  // Handles to deleted keys still have to be closed, and closing them succeeds.
  EXPECT_EQ(RegCloseKey(deep), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(top), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(fresh), ERROR_SUCCESS);
}

TEST_F(RegistryApiTest, EnumerationIsOrderedAndBounded) {
  HKEY key = create(HKEY_CLASSES_ROOT, u"CLSID");
  // The names are created out of order and in mixed case, so the order found below comes from
  // sorting and not from creation.
  for (const char16_t* name : {u"beta", u"Alpha", u"GAMMA"}) RegCloseKey(create(key, name));
  const BYTE byte = 9;
  for (const char16_t* name : {u"zeta", u"Eta", u"theta"}) {
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_BINARY, &byte, 1), ERROR_SUCCESS);
  }

  // Room for the longest name here, 5 characters and a terminator, with 2 to spare.
  WCHAR name[8];
  std::vector<std::u16string> keys;
  for (DWORD index = 0;; ++index) {
    // Set again on every pass, because each call replaces it with the length of the name it
    // returned.
    DWORD length = 8;
    const LONG status = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(status, ERROR_SUCCESS);
    keys.emplace_back(name, length);
  }
  // Sorted without regard to case. By plain character codes "GAMMA" would come before "beta".
  EXPECT_EQ(keys, (std::vector<std::u16string>{u"Alpha", u"beta", u"GAMMA"}));

  DWORD length = 5;  // "Alpha" needs 6 with its terminator
  EXPECT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  EXPECT_EQ(length, 5u) << "left alone on ERROR_MORE_DATA";
  // The room must include the terminator, but the length returned does not: 6 goes in and 5 comes
  // out.
  length = 6;
  EXPECT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(length, 5u);

  // Values: a short name buffer, then a short data buffer (the name still comes back).
  length = 3;  // "Eta" needs 4
  DWORD type = 0, size = 0;
  EXPECT_EQ(RegEnumValueW(key, 0, name, &length, nullptr, &type, nullptr, &size), ERROR_MORE_DATA);
  length = 4;
  BYTE data[1];
  size = 0;
  // The name fits now, but the data buffer has room for 0 bytes and the value has 1. The call
  // fails and still fills in the name, the type and the size needed, so the caller can retry with
  // a larger buffer.
  EXPECT_EQ(RegEnumValueW(key, 0, name, &length, nullptr, &type, data, &size), ERROR_MORE_DATA);
  EXPECT_EQ(std::u16string(name, length), u"Eta");
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  length = 8;
  // The values sort as Eta, theta, zeta, so index 2 is the last one and index 3 is past the end.
  // Null type and data pointers are accepted.
  EXPECT_EQ(RegEnumValueW(key, 2, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name, length), u"zeta");
  length = 8;
  EXPECT_EQ(RegEnumValueW(key, 3, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

  DWORD subkeys = 0, longestKey = 0, values = 0, longestValue = 0, largest = 0;
  ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, &longestKey, nullptr, &values, &longestValue,
                             &largest, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subkeys, 3u);
  // The longest lengths leave out the terminator: "Alpha" and "GAMMA" give 5, as "theta" does for
  // the values. A caller has to add 1 when sizing a buffer from them.
  EXPECT_EQ(longestKey, 5u);
  EXPECT_EQ(values, 3u);
  EXPECT_EQ(longestValue, 5u);
  // The largest data is counted in bytes, unlike the name lengths.
  EXPECT_EQ(largest, 1u);
  RegCloseKey(key);
}

TEST_F(RegistryApiTest, DefaultValueIsTheEmptyName) {
  HKEY key = create(HKEY_CLASSES_ROOT, u"\\CLSID\\{AC96DDA4-BC1A-4803-A98B-480C92FF4C33}");
  const auto text = utf16Bytes(u"IBHOObj Class");
  // A null name writes the same value that the empty name reads back below.
  ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, text.data(), static_cast<DWORD>(text.size())), ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  // The size is in bytes with the terminator: 13 characters and 1 more, 28 bytes.
  EXPECT_EQ(size, text.size());
  // Read past the API through the registry object itself, with the class id in lower case and no
  // leading backslash. It must be the same key, and the text comes back without its terminator.
  EXPECT_EQ(registry().getString(RegistryRoot::ClassesRoot, u"CLSID\\{ac96dda4-bc1a-4803-a98b-480c92ff4c33}", u""),
            u"IBHOObj Class");
  RegCloseKey(key);
}

}  // namespace
}  // namespace kelo::test
