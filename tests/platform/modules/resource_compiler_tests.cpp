// kelo-rc run as the build runs it: broken scripts are refused with file:line
// and a message and leave no output; good ones compile the same every time.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_phone.h"

namespace kelo::test {
namespace {

namespace fs = std::filesystem;

// Runs the real compiler through a shell on scripts written to a temporary folder, then judges it
// by exit status, printed text and the output file. A test writes its scripts first, since
// compile() takes only their names and looks for them in that folder. The scripts of one test
// share a single output path, so a file left by one run is still there for the next unless the
// test removes it. A status of -1 means the compiler could not be started or did not exit
// normally, which keeps it apart from the 0 of success and the 1 of a refusal.
struct CompilerRun {
  int status = -1;
  std::string output;  // stdout and stderr
};

class ResourceCompilerTest : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const std::string& content) {
    const fs::path path = dir_.path() / name;
    // Binary mode keeps bytes such as a lone \xE9 or a byte order mark unchanged. The temporary
    // stream closes at the end of this statement, so the compiler sees the complete file; an
    // existing file of that name is replaced.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  CompilerRun compile(const std::vector<std::string>& scripts) {
    std::string command = "'" + std::string(KELO_RC) + "' --output '" + output_.string() + "'";
    // The quotes keep a path with spaces as one shell argument.
    for (const auto& script : scripts) command += " '" + (dir_.path() / script).string() + "'";
    // popen passes on only standard output, so the error messages are joined to it.
    command += " 2>&1";
    CompilerRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[512];
    // Reads until the compiler closes its end, so a long output cannot leave it blocked on a full
    // pipe.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
    const int status = pclose(pipe);
    // A compiler killed by a signal gives -1, so a crash is not mistaken for a refusal.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }

  std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  TempDir dir_;
  // Built from dir_, so it must stay declared after it: members are initialized in declaration
  // order.
  fs::path output_ = dir_.path() / "out.cpp";
};

TEST_F(ResourceCompilerTest, RefusesBrokenScriptsWithTheirLine) {
  struct Case {
    const char* script;
    std::string where;  // "line: message" expected after the file name
  };
  const Case cases[] = {
      {"language 0x0409\n2001 \"open\n", "2: the text has no closing quote"},
      {"language 0x0409\n2001 Settings\n", "2: text 2001 has no quoted text on its line"},
      {"2001 \"x\"\n", "1: a resource comes before the script's 'language' line"},
      {"language 0x0409\n\n70000 \"x\"\n", "3: the text number 70000 is out of range (0 to 65535)"},
      {"language 0x0409\n2001 \"a\\qb\"\n", "2: unknown escape '\\q'"},
      {"language 0x0409\n2001 \"\\uD800\"\n", "2: the text holds a lone surrogate"},
      {"language 0x0409\n2001 \"\\x4\"\n", "2: \\x needs 2 hex digits"},
      {"language 0x0409\n2001 \"caf\xE9\"\n", "2: the text is not valid UTF-8"},
      {"language 0x0409\nstring 2001 \"x\"\n", "2: unknown statement 'string'"},
      {"language 0x0409\n12ab \"x\"\n", "2: '12ab' is not a number"},
      {"language 0x0409\nmenu 104 {\n  item 1 \"a\"\n", "2: menu 104 is not closed: '}' is missing"},
      {"language 0x0409\nmenu 104 {\n  popup \"Empty\" {\n  }\n}\n", "3: popup \"Empty\" has no items"},
      {"language 0x0409\nmenu 104 {\n  item \"a\"\n}\n", "3: expected the item's command id, found a quoted text"},
      {"language 0x0409\nmenu 104 {\n  entry 1 \"a\"\n}\n", "3: expected item, popup, separator or '}', found 'entry'"},
      {"language 0x0409\ndialog 105 {\n  control BUTTON 1 \"a\" 1 2 3\n}\n", "3: the control's height is missing"},
      {"language 0x0409\ndialog 105 {\n  control BUTTON 1 \"a\" 1 2 3 4 BS_AUTOCHECKBX\n}\n",
       "3: unknown style name 'BS_AUTOCHECKBX'"},
      {"language 0x0409\ndialog 105 {\n  control WIDGET 1 \"a\" 1 2 3 4\n}\n", "3: unknown control class 'WIDGET'"},
      {"language 0x0409\ndialog 105 {\n  rect 0 0 40000 10\n}\n",
       "3: the dialog's width 40000 is out of range (-32768 to 32767)"},
      {"language 0\nrcdata 300 \"missing.bin\"\n", "2: cannot read 'missing.bin'"},
      {"language 0x0409\n2001 \"a\"\n2001 \"b\"\n", "3: text 2001 (language 0x0409) is defined again"},
      {"language 0x0409\n@\n", "2: unexpected character '@'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const fs::path script = write("broken.txt", c.script);
    const CompilerRun run = compile({"broken.txt"});
    EXPECT_EQ(run.status, 1);
    // Position 0 means the output begins with this message; further text may follow it.
    EXPECT_EQ(run.output.find(script.string() + ":" + c.where), 0u) << run.output;
    EXPECT_FALSE(fs::exists(output_));
  }
}

TEST_F(ResourceCompilerTest, ADuplicateAcrossScriptsNamesBothPlaces) {
  const fs::path first = write("en.txt", "language 0x0409\n2001 \"Settings\"\n");
  const fs::path second = write("more.txt", "# more\nlanguage 0x0409\n2001 \"Settings\"\n");
  const CompilerRun run = compile({"en.txt", "more.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, second.string() + ":3: text 2001 (language 0x0409) is defined again; the first definition is at " +
                            first.string() + ":2\n");
  // The same number in another language is another text.
  write("de.txt", "language 0x0407\n2001 \"Einstellungen\"\n");
  EXPECT_EQ(compile({"en.txt", "de.txt"}).status, 0);
}

TEST_F(ResourceCompilerTest, CompilesTheSameOutputEveryTime) {
  // Covers a leading byte order mark, a comment after a text, and a # inside quotes that must not
  // start a comment.
  write("en.txt", "\xEF\xBB\xBF# texts\nlanguage 0x0409\n2001 \"Settings\"  # a comment\n2002 \"#1 \\\"quoted\\\"\"\n");
  // The menu stands on one line, so its items need no line breaks between them.
  write("menu.txt", "language 0x0409\nmenu 104 { item 1 \"Back\" item 2 \"Menu\" }\n");
  ASSERT_EQ(compile({"en.txt", "menu.txt"}).status, 0);
  const std::string first = read(output_);
  EXPECT_NE(first.find("KeloModuleResources"), std::string::npos);
  EXPECT_EQ(first.find(dir_.path().string()), std::string::npos);  // no host path in the output
  // Removed so that the second run has to write the file; otherwise the comparison could read the
  // first run's output again.
  fs::remove(output_);
  ASSERT_EQ(compile({"en.txt", "menu.txt"}).status, 0);
  EXPECT_EQ(read(output_), first);
}

TEST_F(ResourceCompilerTest, ABrokenScriptKeepsTheLastOutput) {
  write("good.txt", "language 0x0409\n2001 \"a\"\n");
  ASSERT_EQ(compile({"good.txt"}).status, 0);
  const std::string good = read(output_);
  // The same script now lacks its closing quote. The run must fail and leave the earlier output
  // byte for byte as it was.
  write("good.txt", "language 0x0409\n2001 \"a\n");
  EXPECT_EQ(compile({"good.txt"}).status, 1);
  EXPECT_EQ(read(output_), good);
}

}  // namespace
}  // namespace kelo::test
