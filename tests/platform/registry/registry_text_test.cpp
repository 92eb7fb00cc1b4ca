// The hive's text format: every value type round-trips byte for byte, faults are
// reported on their line without touching the file, other encodings are read, and
// import and export work on the same syntax.
#include "registry/reg_text.h"

#include <sys/stat.h>

#include "registry_fixture.h"

namespace kelo::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00\r\n";

// Takes the left side by value and extends that copy, so neither argument is changed. It lets a
// table entry add raw bytes behind an encoded text.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One value and where it belongs: the key is a path below a root, without the root's name, and an
// empty name means the key's default value, written as @ in the text.
struct NamedValue {
  std::u16string key;
  std::u16string name;
  RegistryValue value;
};

// The table is stored, saved and read back as one set. The names within a key must differ by more
// than case, or a later entry would replace an earlier one. The last entry alone lies in a subkey,
// and the value count in the round-trip test subtracts exactly that one.
std::vector<NamedValue> everyKindOfValue() {
  std::vector<uint8_t> ramp;
  ramp.reserve(200);
  // The cast wraps at 256: byte 36 is 252 and byte 37 is 259 - 256 = 3. As 7 is odd, no byte value
  // repeats within 200, so a lost or swapped byte would show.
  for (int i = 0; i < 200; ++i) ramp.push_back(static_cast<uint8_t>(i * 7));
  const std::u16string key = u"SOFTWARE\\Round Trip";
  // The ']' inside the name would end the section early for a reader that stopped at the first
  // one, and a reader that trimmed the blank at the end would load a different key.
  const std::u16string odd = u"Odd ] [ Key \u041A ";  // brackets, blanks and Cyrillic in a key name
  // utf16Bytes adds a terminator unless told not to, so "empty text" is two zero bytes while "no
  // bytes" is none, and the two must stay distinct. Texts with an inner NUL give their length,
  // since a string built from the bare literal would stop at the first NUL. "multi" is thus five
  // units plus the added terminator, 12 bytes in all. In the lone surrogate the 'x' ends the
  // escape because it is no hex digit.
  return {
      {key, u"", {REG_SZ, utf16Bytes(u"default")}},
      {key, u"plain", {REG_SZ, utf16Bytes(u"hello")}},
      {key, u"empty text", {REG_SZ, utf16Bytes(u"")}},
      {key, u"no bytes", {REG_SZ, {}}},
      {key, u"unterminated", {REG_SZ, utf16Bytes(u"abc", false)}},
      {key, u"odd size", {REG_SZ, {0x41, 0x00, 0x42}}},
      {key, u"inner NUL", {REG_SZ, utf16Bytes(std::u16string(u"a\0b", 3))}},
      {key, u"two terminators", {REG_SZ, utf16Bytes(u"ab") + std::vector<uint8_t>{0, 0}}},
      {key, u"line break", {REG_SZ, utf16Bytes(u"a\r\nb")}},
      {key, u"lone surrogate", {REG_SZ, utf16Bytes(u"\xD800x")}},
      {key, u"unicode", {REG_SZ, utf16Bytes(u"Kamera \u00E9\u65E5 \U0001F4F7")}},
      {key, u"quote \"and\" \\slash", {REG_SZ, utf16Bytes(u"C:\\path \"quoted\" \\")}},
      {key, u"expand", {REG_EXPAND_SZ, utf16Bytes(u"%windir%\\x")}},
      {key, u"multi", {REG_MULTI_SZ, utf16Bytes(std::u16string(u"a\0bc\0", 5))}},
      {key, u"binary", {REG_BINARY, ramp}},
      {key, u"empty binary", {REG_BINARY, {}}},
      {key, u"dword", {REG_DWORD, {0x0a, 0, 0, 0}}},
      {key, u"dword max", {REG_DWORD, {0xff, 0xff, 0xff, 0xff}}},
      {key, u"short dword", {REG_DWORD, {1, 2}}},
      {key, u"qword", {REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}}},
      {key, u"none", {REG_NONE, {}}},
      {key, u"none with bytes", {REG_NONE, {1, 2, 3}}},
      {key, u"big endian", {REG_DWORD_BIG_ENDIAN, {0, 0, 0, 1}}},
      {key, u"unknown type", {0x12345678, {7}}},
      {key, std::u16string(300, u'n'), {REG_DWORD, {1, 0, 0, 0}}},
      {key + u"\\" + odd, u"\u00C4rger", {REG_SZ, utf16Bytes(u"x")}},
  };
}

// Fills one registry through the API, saves it and loads the file into a second one. Values are
// compared as type and raw bytes, then the text itself is checked, so a change of format shows
// even when reader and writer still agree with each other.
TEST(RegistryTextTest, EveryValueTypeRoundTripsByteForByte) {
  TempDir dir;
  const fs::path hive = dir.path() / "registry.reg";
  Registry written(hive);
  ASSERT_FALSE(written.load());
  const auto values = everyKindOfValue();
  for (const NamedValue& v : values) ASSERT_TRUE(written.setValue(RegistryRoot::LocalMachine, v.key, v.name, v.value));
  // A value directly on a root has an empty path, so its section in the file is the bare root
  // name.
  RegistryValue rootValue{REG_SZ, utf16Bytes(u"on a root")};
  ASSERT_TRUE(written.setValue(RegistryRoot::CurrentUser, u"", u"r", rootValue));
  Registry::KeyRef emptyKey;
  // No value is ever set here, so the key comes back only if the writer gives it a section of its
  // own.
  ASSERT_EQ(
      written.createKey(written.root(RegistryRoot::ClassesRoot), u"Empty\\Key", KeyLifetime::Persistent, emptyKey),
      ERROR_SUCCESS);
  ASSERT_TRUE(written.save());

  // A separate object on the same path knows nothing but what load() reads, so the checks below
  // test the file and not the memory of the first registry.
  Registry read(hive);
  const auto error = read.load();
  // load() returns an empty result on success. The streamed message reads through it, which works
  // because the message is evaluated only when the assertion fails.
  ASSERT_FALSE(error) << error->line << ": " << error->message << "\n" << readFile(hive);
  for (const NamedValue& v : values) {
    // This is just a label for failures: each UTF-16 unit is cut down to a char, and the length is
    // capped at 20 because one name has 300 characters.
    SCOPED_TRACE(std::string(v.name.begin(), v.name.begin() + std::min<size_t>(v.name.size(), 20)));
    EXPECT_EQ(read.getValue(RegistryRoot::LocalMachine, v.key, v.name), v.value);
  }
  EXPECT_EQ(read.getValue(RegistryRoot::CurrentUser, u"", u"r"), rootValue);
  EXPECT_TRUE(read.keyExists(RegistryRoot::ClassesRoot, u"Empty\\Key")) << "keys without values are kept";
  Registry::KeyInfo info;
  Registry::KeyRef key;
  ASSERT_EQ(read.openKey(read.root(RegistryRoot::LocalMachine), u"SOFTWARE\\Round Trip", key), ERROR_SUCCESS);
  ASSERT_EQ(read.queryInfo(key, info), ERROR_SUCCESS);
  // The entry with the odd key name lives in a subkey, and queryInfo counts the values of this key
  // alone.
  EXPECT_EQ(info.values, values.size() - 1) << "nothing added";

  const auto text = written.exportText();
  EXPECT_EQ(readFile(hive), text) << "the hive is the export of the whole registry";
  // One registry was filled by setValue and the other by load, so equal text means that the output
  // does not depend on how the content got there.
  EXPECT_EQ(read.exportText(), text) << "the same content gives the same file";
  // Text is written as text exactly when it is one terminated line of UTF-16.
  for (std::string_view line :
       {"\"plain\"=\"hello\"\r\n", "\"empty text\"=\"\"\r\n",
        "\"quote \\\"and\\\" \\\\slash\"=\"C:\\\\path \\\"quoted\\\" \\\\\"\r\n", "\"no bytes\"=hex(1):\r\n",
        "\"unterminated\"=hex(1):61,00,62,00,63,00\r\n", "\"dword\"=dword:0000000a\r\n",
        "\"short dword\"=hex(4):01,02\r\n", "\"big endian\"=hex(5):00,00,00,01\r\n", "\"empty binary\"=hex:\r\n",
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Round Trip\\Odd ] [ Key \xD0\x9A ]\r\n"}) {
    // Each expected string includes its line end, so nothing may follow the data. The number in
    // hex(n) is the value type: a REG_DWORD of two bytes cannot be written as dword: and becomes
    // hex(4):01,02, and the unterminated "abc" becomes hex(1) with three byte pairs.
    EXPECT_NE(text->find(line), std::string::npos) << line;
  }
}

TEST(RegistryTextTest, ParseFaultsNameTheirLineAndLeaveTheFileAlone) {
  const std::string header(kHeader);
  const std::string section = header + "\r\n[HKEY_LOCAL_MACHINE\\A]\r\n";  // lines 1-3
  // The line counts from 1, and the message is a fragment to be found in the reported text, so the
  // wording around it may change freely.
  struct Case {
    const char* what;
    std::string text;
    int line;
    const char* message;
  };
  const Case cases[] = {
      {"no header", "REGEDIT5\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n", 1, "header"},
      {"value before any key", header + "\r\n\"a\"=\"b\"\r\n", 3, "outside a key"},
      {"unknown root", header + "\r\n; note\r\n[HKEY_NOWHERE\\A]\r\n", 4, "unknown root"},
      {"unclosed section", header + "\r\n[HKEY_LOCAL_MACHINE\\A\r\n", 3, "']'"},
      {"empty key name", header + "\r\n[HKEY_LOCAL_MACHINE\\A\\\\B]\r\n", 3, "empty key name"},
      {"key name too long", header + "[HKEY_LOCAL_MACHINE\\" + std::string(256, 'k') + "]\r\n", 2, "255"},
      {"root deleted", header + "\r\n[-HKEY_LOCAL_MACHINE]\r\n", 3, "root"},
      {"value in a deleting section", header + "\r\n[-HKEY_LOCAL_MACHINE\\A]\r\n\"a\"=-\r\n", 4, "deletes"},
      {"unknown escape", section + "\"a\"=\"C:\\path\"\r\n", 4, "escape"},
      {"unclosed text", section + "\"a\"=\"abc\r\n", 4, "quote"},
      {"unclosed name", section + "\"a=dword:1\r\n", 4, "quote"},
      {"no equals sign", section + "\"a\" dword:1\r\n", 4, "'='"},
      {"name not quoted", section + "a=dword:1\r\n", 4, "quoted value name"},
      {"empty quoted name", section + "\"\"=dword:1\r\n", 4, "@"},
      {"bad dword", section + "\"a\"=dword:xyz\r\n", 4, "dword"},
      {"dword of nine digits", section + "\"a\"=dword:000000001\r\n", 4, "dword"},
      {"unknown data", section + "\"a\"=word:1\r\n", 4, "unknown value data"},
      {"text and more", section + "\"a\"=\"b\" c\r\n", 4, "after the value"},
      {"bad hex byte", section + "\"a\"=hex:01,zz\r\n", 4, "hex byte"},
      {"hex byte of three digits", section + "\"a\"=hex:012\r\n", 4, "two digits"},
      {"missing comma", section + "\"a\"=hex:01 02\r\n", 4, "','"},
      {"bad hex type", section + "\"a\"=hex(zz):01\r\n", 4, "type"},
      {"no colon after hex", section + "\"a\"=hex(2)01\r\n", 4, "':'"},
      {"fault on a continued line", section + "\"a\"=hex:01,02,\\\r\n  03,\\\r\n  zz\r\n", 6, "hex byte"},
      {"continuation past the end", section + "\"a\"=hex:01,\\", 4, "end of the file"},
      {"invalid UTF-8", section + "\"ok\"=dword:1\r\n\"a\"=\"\xC3\x28\"\r\n", 5, "UTF-8"},
      {"encoded surrogate", section + "\"a\"=\"\xED\xA0\x80\"\r\n", 4, "UTF-8"},
      {"NUL character", section + std::string("\"a\"=\"x\0y\"\r\n", 11), 4, "NUL"},
      {"first of two faults", section + "\"a\"=dword:q\r\n\"b\"=hex:zz\r\n", 4, "dword"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A registry whose load failed refuses to save from then on, so each case needs its own
    // registry, and its own folder for the file.
    TempDir dir;
    const fs::path hive = dir.path() / "registry.reg";
    writeFile(hive, c.text);
    Registry registry(hive);
    const auto error = registry.load();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->line, c.line) << error->message;
    EXPECT_NE(error->message.find(c.message), std::string::npos) << error->message;
    // Many of the texts open key A correctly before the fault, so its absence shows that nothing
    // read before the fault was kept.
    EXPECT_FALSE(registry.keyExists(RegistryRoot::LocalMachine, u"A")) << "a broken file loads nothing";
    // The change in memory succeeds, so there is something to save, and the refusal below comes
    // from the failed load.
    EXPECT_TRUE(registry.setDword(RegistryRoot::LocalMachine, u"B", u"v", 1));
    EXPECT_FALSE(registry.save()) << "a registry whose hive did not load never writes over it";
    EXPECT_EQ(readFile(hive), c.text);
  }
}

// Turns UTF-8 text into the bytes of a UTF-16LE file: the byte order mark FF FE, then the low byte
// of each unit before the high one. U+00E9 becomes E9 00. A character outside the basic plane is
// already two units by then and needs no special step.
std::string utf16LeFile(std::string_view utf8) {
  std::u16string wide;
  EXPECT_TRUE(regtext::utf8ToUtf16(utf8, wide));
  std::string bytes = "\xFF\xFE";
  for (char16_t c : wide) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

TEST(RegistryTextTest, ReadsOtherEncodingsAndTheOlderHeader) {
  // The parts shared by all cases. The blob lines end in a bare line feed while the others end in
  // CR LF, and the value continues on an indented line, so both line ends and the blanks are
  // covered. The last line is ended too, because each case appends its "e" value.
  const std::string body =
      "\r\n[HKEY_CURRENT_USER\\Software\\Kelo \xC3\xA9]\r\n"
      "@=\"Caf\xC3\xA9\"\r\n"
      "\"n\"=dword:0000002a\r\n"
      "\"blob\"=hex:de,ad,\\\n"
      "    be,ef\n";
  struct Case {
    const char* what;
    std::string file;
    std::vector<uint8_t> expand;
  };
  // Under this header hex(2) holds UTF-16 bytes: 25,00 41,00 25,00 is "%A%" and 00,00 the
  // terminator.
  const std::string version5 = std::string(kHeader) + body + "\"e\"=hex(2):25,00,41,00,25,00,00,00\r\n";
  // In the REGEDIT4 case each byte of the hex data widens to one unit, so 25,41,25,e9,00 becomes
  // ten bytes, the terminator among them. The body is still expected to read as UTF-8 under that
  // header, since the key and the default value are checked in the same way for each case.
  const Case cases[] = {
      {"UTF-8", version5, utf16Bytes(u"%A%")},
      {"UTF-8 with byte order mark", "\xEF\xBB\xBF" + version5, utf16Bytes(u"%A%")},
      {"UTF-16LE with byte order mark", utf16LeFile(version5), utf16Bytes(u"%A%")},
      // REGEDIT4 writes the text types in hex(n) as 8-bit characters.
      {"REGEDIT4", "REGEDIT4\r\n" + body + "\"e\"=hex(2):25,41,25,e9,00\r\n", utf16Bytes(u"%A%\u00E9")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    writeFile(dir.path() / "registry.reg", c.file);
    Registry registry(dir.path() / "registry.reg");
    const auto error = registry.load();
    ASSERT_FALSE(error) << error->line << ": " << error->message;
    const std::u16string key = u"Software\\Kelo \u00E9";
    EXPECT_EQ(registry.getString(RegistryRoot::CurrentUser, key, u""), u"Caf\u00E9");
    EXPECT_EQ(registry.getDword(RegistryRoot::CurrentUser, key, u"n"), 42u);
    EXPECT_EQ(registry.getValue(RegistryRoot::CurrentUser, key, u"blob"),
              (RegistryValue{REG_BINARY, {0xde, 0xad, 0xbe, 0xef}}));
    EXPECT_EQ(registry.getValue(RegistryRoot::CurrentUser, key, u"e"), (RegistryValue{REG_EXPAND_SZ, c.expand}));
  }
  TempDir dir;
  const std::string faulty = utf16LeFile(std::string(kHeader) + "\r\n[HKEY_FOO]\r\n");
  writeFile(dir.path() / "registry.reg", faulty);
  Registry registry(dir.path() / "registry.reg");
  const auto error = registry.load();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->line, 3) << "lines are counted in UTF-16 files too";
}

// A null content stands for no file at all. None of the three is a fault, so unlike a broken hive
// they leave the registry able to save. The cast gives the list a single element type, without
// which it would not compile.
TEST(RegistryTextTest, MissingOrBlankHiveIsAnEmptyRegistry) {
  for (const char* content : {static_cast<const char*>(nullptr), "", " \r\n\r\n"}) {
    TempDir dir;
    const fs::path hive = dir.path() / "registry.reg";
    if (content) writeFile(hive, content);
    Registry registry(hive);
    EXPECT_FALSE(registry.load());
    EXPECT_TRUE(registry.setDword(RegistryRoot::LocalMachine, u"A", u"v", 1));
    EXPECT_TRUE(registry.save());
    Registry again(hive);
    EXPECT_FALSE(again.load());
    EXPECT_EQ(again.getDword(RegistryRoot::LocalMachine, u"A", u"v"), 1u);
  }
}

// Applies a good script and checks each kind of edit, then a faulty one whose early lines are
// valid, to show that an import is applied as a whole or not at all.
TEST(RegistryTextTest, ImportMergesDeletesAndChangesNothingOnAFault) {
  TempDir dir;
  Registry registry(dir.path() / "registry.reg");
  ASSERT_FALSE(registry.load());
  ASSERT_TRUE(registry.setDword(RegistryRoot::LocalMachine, u"Keep", u"stays", 1));
  ASSERT_TRUE(registry.setDword(RegistryRoot::LocalMachine, u"Keep", u"goes", 2));
  ASSERT_TRUE(registry.setDword(RegistryRoot::LocalMachine, u"Old\\Deep\\Deeper", u"v", 3));
  // The script later adds a subkey here. Below a volatile key a persistent one is not allowed, so
  // the import has to make the new key volatile, and the export then leaves both out.
  Registry::KeyRef volatileKey;
  ASSERT_EQ(
      registry.createKey(registry.root(RegistryRoot::LocalMachine), u"Session", KeyLifetime::Volatile, volatileKey),
      ERROR_SUCCESS);

  // Names are written in another case than the stored ones and must still match. Deleting Old
  // takes its nested keys along, and deleting a key that never existed is no fault.
  const std::string script = std::string(kHeader) +
                             "\r\n[HKEY_LOCAL_MACHINE\\keep]\r\n"
                             "\"GOES\"=-\r\n"
                             "\"new\"=dword:00000004\r\n"
                             "\r\n[-HKEY_LOCAL_MACHINE\\OLD]\r\n"
                             "\r\n[-HKEY_LOCAL_MACHINE\\Never\\Was]\r\n"
                             "\r\n[HKEY_LOCAL_MACHINE\\Session\\Sub]\r\n"
                             "\"x\"=dword:00000005\r\n";
  const fs::path file = dir.path() / "script.reg";
  writeFile(file, script);
  ASSERT_FALSE(registry.importFile(file));
  EXPECT_EQ(registry.getDword(RegistryRoot::LocalMachine, u"Keep", u"stays"), 1u);
  EXPECT_FALSE(registry.getValue(RegistryRoot::LocalMachine, u"Keep", u"goes"));
  EXPECT_EQ(registry.getDword(RegistryRoot::LocalMachine, u"Keep", u"new"), 4u);
  EXPECT_FALSE(registry.keyExists(RegistryRoot::LocalMachine, u"Old"));
  EXPECT_EQ(registry.getDword(RegistryRoot::LocalMachine, u"Session\\Sub", u"x"), 5u);
  EXPECT_EQ(registry.exportText()->find("Session"), std::string::npos) << "imported below a volatile key: volatile";

  // A snapshot of the persistent content, to be compared after the faulty import.
  const auto before = registry.exportText();
  const std::string faulty = std::string(kHeader) +
                             "\r\n[HKEY_LOCAL_MACHINE\\Keep]\r\n"
                             "\"stays\"=dword:00000009\r\n"
                             "[-HKEY_LOCAL_MACHINE\\Keep]\r\n"
                             "\"broken\"=dword:\r\n";
  const auto error = registry.importText(faulty);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->line, 6);
  EXPECT_EQ(registry.exportText(), before) << "a faulty import applies nothing";

  const auto missing = registry.importFile(dir.path() / "missing.reg");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->line, 0);
}

TEST(RegistryTextTest, ImportRefusesWhatIsNotARegularFileWithoutWaiting) {
  TempDir dir;
  Registry registry(dir.path() / "registry.reg");
  ASSERT_FALSE(registry.load());
  const fs::path fifo = dir.path() / "pipe.reg";
  // Opening a pipe for reading normally blocks until someone opens it for writing. Nobody does
  // here, so an import that simply opened it would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& file : {fifo, dir.path()}) {
    const auto error = registry.importFile(file);
    ASSERT_TRUE(error) << file;
    EXPECT_NE(error->message.find("not a regular file"), std::string::npos) << error->message;
  }
}

TEST(RegistryTextTest, ExportWritesASubtreeInTheKeysOwnCase) {
  TempDir dir;
  Registry registry(dir.path() / "registry.reg");
  ASSERT_FALSE(registry.load());
  ASSERT_TRUE(registry.setDword(RegistryRoot::LocalMachine, u"SOFTWARE\\KELO\\CAMERA", u"GPS", 1));
  ASSERT_TRUE(registry.setDword(RegistryRoot::LocalMachine, u"SOFTWARE\\KELO\\CAMERA\\Sub", u"x", 2));
  ASSERT_TRUE(registry.setDword(RegistryRoot::LocalMachine, u"SOFTWARE\\Other", u"y", 3));

  // The name is given in lower case on purpose: it has to find the key, while the export must show
  // the case in which the key was created.
  const auto subtree = Registry::parseKeyName("hkey_local_machine\\software\\kelo\\camera");
  ASSERT_TRUE(subtree);
  const fs::path file = dir.path() / "export.reg";
  ASSERT_FALSE(registry.exportFile(file, subtree));
  // A blank line precedes each section and one more ends the file. The parent comes before its
  // subkey, and the sibling key Other must not appear.
  EXPECT_EQ(readFile(file), std::string(kHeader) +
                                "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELO\\CAMERA]\r\n\"GPS\"=dword:00000001\r\n"
                                "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELO\\CAMERA\\Sub]\r\n\"x\"=dword:00000002\r\n"
                                "\r\n");

  // What was exported imports into another registry as the same subtree.
  Registry other(dir.path() / "other.reg");
  ASSERT_FALSE(other.load());
  ASSERT_FALSE(other.importFile(file));
  // The same parsed name works on both registries, since it holds a root and a path and is not
  // tied to the registry it was first used with.
  EXPECT_EQ(other.exportText(subtree), registry.exportText(subtree));
  EXPECT_FALSE(other.keyExists(RegistryRoot::LocalMachine, u"SOFTWARE\\Other"));

  // The name is well formed, so it parses although no such key exists. The fault comes from
  // exportFile, which must report it without leaving a file behind.
  EXPECT_TRUE(registry.exportFile(dir.path() / "none.reg", Registry::parseKeyName("HKEY_LOCAL_MACHINE\\Missing")));
  EXPECT_FALSE(fs::exists(dir.path() / "none.reg"));
  EXPECT_FALSE(Registry::parseKeyName("HKEY_NOWHERE\\SOFTWARE"));
  // The doubled backslash makes an empty key name, which is refused here just as in a section line
  // of a file.
  EXPECT_FALSE(Registry::parseKeyName("HKEY_LOCAL_MACHINE\\a\\\\b"));
}

}  // namespace
}  // namespace kelo::test
