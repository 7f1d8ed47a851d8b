/*
 * Feeds registry texts built in memory through ParseRegFile and checks what can be read back, with
 * no file on disk involved. Most checks go through TRegFileIniFile::ReadString; those for
 * undecodable input look at the problem text and the hive itself, and the last one passes a null
 * hive so that no parsing takes place. The tests with many inputs are tables of self-contained
 * cases: each row is parsed afresh, so rows share no state and their order is free. Results are
 * compared as one line of text with a prefix such as "string:", which keeps a missing value apart
 * from an empty one.
 */
#include "platform/reg_file.h"

#include <gtest/gtest.h>

#include "support/exceptions.h"
#include "support/system_texts.h"
#include "support/text.h"

namespace kaldo {
namespace {

// The choice between the two headers changes results, not just the first line: under this one the
// bytes of hex(1) and hex(2) are read as UTF-16LE, under kV4 as 8-bit text.
const std::string kV5 = "Windows Registry Editor Version 5.00\n\n";
const std::string kV4 = "REGEDIT4\n\n";

// kMissing covers an absent key, an absent value and data the parser skipped, since ReadString
// gives nullopt for all three. kTypeError needs a value that was parsed and stored but is not a
// string.
enum class Want { kMissing, kString, kTypeError };

// One file and one lookup in it. The text counts only for kString; its default lets the other rows
// leave it out. The name also goes into the expected error message, in the spelling given here.
struct Case {
  const char* what;
  std::string file;
  std::string key, section, name;
  Want want;
  std::string text = {};
};

// What ReadString gives, as one line: "missing", "string:<text>" or "type error:<message>".
std::string Read(const std::string& file, const std::string& key, const std::string& section,
                 const std::string& name) {
  // The problem text is not asked for, so a file without a valid header shows up here merely as
  // "missing".
  TRegFileIniFile reg(std::make_shared<const TRegHive>(ParseRegFile(file)), key);
  try {
    const auto value = reg.ReadString(section, name);
    return value ? "string:" + *value : "missing";
  } catch (const ERegistryException& e) {
    return std::string("type error:") + e.what();
  }
}

// Builds the line that Read must give for the case, from the same message template that ReadString
// uses, so a change of wording in the texts does not break the tests.
std::string Expected(const Case& c) {
  switch (c.want) {
    case Want::kMissing: return "missing";
    case Want::kString: return "string:" + c.text;
    // The name stands as the caller spelled it: asking for "pORT" must give a message with "pORT",
    // although the lookup itself runs with "PORT".
    case Want::kTypeError: return "type error:" + FormatText(texts::kRegInvalidType, {c.name});
  }
  // Each enumerator returns above, so this is reached only by a value outside the enumeration.
  return {};
}

// Covers the data forms, the matching of names and the key lines, one small file per row.
TEST(RegFileTest, ValueForms) {
  // Ends in a bare LF, which the CR LF row cuts off again with substr before it adds its own line
  // end.
  const std::string k = "[HKEY_CURRENT_USER\\Software\\Orvantek\\Proxy]\n";
  // "%HOME%\x" in UTF-16LE, ended by a NUL and followed by bytes that must not show.
  const std::string homeUtf16 = "25,00,48,00,4f,00,4d,00,45,00,25,00,5c,00,78,00,00,00,41,00";
  // In the non-ASCII row fc,00 is U+00FC and becomes C3 BC, 3d,d8,00,de is a surrogate pair and
  // becomes F0 9F 98 80, and 00,d8 has no partner because 41,00 follows, so it gives "?" and then
  // "A". In the default value row @ and "" both store under the empty name, so the later "other"
  // wins. The sibling row holds because deletion matches the path itself or the path plus a
  // backslash, and SOFTWARE\ORVANTEKX is neither.
  const Case cases[] = {
      {"plain string", kV5 + k + "\"Host\"=\"proxy.local\"\n", "Software\\Orvantek\\Proxy", "", "Host",
       Want::kString, "proxy.local"},
      {"escapes", kV5 + k + R"("Path"="C:\\Temp \"x\" \n")" "\n", "Software\\Orvantek\\Proxy", "", "Path",
       Want::kString, R"(C:\Temp "x" \n)"},
      {"empty string is a value", kV5 + k + "\"Host\"=\"\"\n", "Software\\Orvantek\\Proxy", "", "Host",
       Want::kString, ""},
      {"semicolon inside a string", kV5 + k + "\"A\"=\"x;y\" ; comment\n", "Software\\Orvantek\\Proxy", "", "A",
       Want::kString, "x;y"},
      {"default value", kV5 + k + "@=\"def\"\n\"\"=\"other\"\n", "Software\\Orvantek\\Proxy", "", "",
       Want::kString, "other"},
      {"default value alone", kV5 + k + "@=\"def\"\n", "Software\\Orvantek\\Proxy", "", "", Want::kString, "def"},
      {"quoted @ is an ordinary name", kV5 + k + "\"@\"=\"at\"\n", "Software\\Orvantek\\Proxy", "", "",
       Want::kMissing},
      {"blanks around =", kV5 + k + "\"A\" = \"b\"\n", "Software\\Orvantek\\Proxy", "", "A", Want::kString, "b"},
      {"expand string, version 5 (UTF-16LE, cut at NUL)", kV5 + k + "\"E\"=hex(2):" + homeUtf16 + "\n",
       "Software\\Orvantek\\Proxy", "", "E", Want::kString, "%HOME%\\x"},
      {"expand string, REGEDIT4 (8-bit)", kV4 + k + "\"E\"=hex(2):25,48,25,00,41\n", "Software\\Orvantek\\Proxy",
       "", "E", Want::kString, "%H%"},
      {"expand string, non-ASCII to UTF-8",
       kV5 + k + "\"E\"=hex(2):fc,00,3d,d8,00,de,00,d8,41,00,00,00\n", "Software\\Orvantek\\Proxy", "", "E",
       Want::kString, "\xC3\xBC\xF0\x9F\x98\x80?A"},
      {"hex(1) is a plain string", kV5 + k + "\"S\"=hex(1):41,00,42,00,00,00\n", "Software\\Orvantek\\Proxy", "",
       "S", Want::kString, "AB"},
      {"empty expand string", kV5 + k + "\"E\"=hex(2):\n", "Software\\Orvantek\\Proxy", "", "E", Want::kString,
       ""},
      {"continued hex list with comment line",
       kV5 + k + "\"E\"=hex(2):41,00,\\\n  ; note\n  42,00,\\\n  43,00,00,00\n\"F\"=\"after\"\n",
       "Software\\Orvantek\\Proxy", "", "E", Want::kString, "ABC"},
      {"value after a continued list", kV5 + k + "\"E\"=hex(2):41,00,\\\n  42,00\n\"F\"=\"after\"\n",
       "Software\\Orvantek\\Proxy", "", "F", Want::kString, "after"},
      {"dword", kV5 + k + "\"Port\"=dword:00001f90\n", "Software\\Orvantek\\Proxy", "", "Port", Want::kTypeError},
      {"binary", kV5 + k + "\"B\"=hex:01,02\n", "Software\\Orvantek\\Proxy", "", "B", Want::kTypeError},
      {"multi string", kV5 + k + "\"M\"=hex(7):41,00,00,00,00,00\n", "Software\\Orvantek\\Proxy", "", "M",
       Want::kTypeError},
      {"qword", kV5 + k + "\"Q\"=hex(b):01,00,00,00,00,00,00,00\n", "Software\\Orvantek\\Proxy", "", "Q",
       Want::kTypeError},
      {"type error names the value as asked", kV5 + k + "\"Port\"=dword:1\n", "Software\\Orvantek\\Proxy", "",
       "pORT", Want::kTypeError},
      {"malformed dword is not imported", kV5 + k + "\"Port\"=dword:xyz\n", "Software\\Orvantek\\Proxy", "",
       "Port", Want::kMissing},
      {"malformed hex list is not imported", kV5 + k + "\"E\"=hex(2):41,zz\n", "Software\\Orvantek\\Proxy", "",
       "E", Want::kMissing},
      {"unterminated string is not imported", kV5 + k + "\"A\"=\"open\n", "Software\\Orvantek\\Proxy", "", "A",
       Want::kMissing},
      {"later value wins", kV5 + k + "\"A\"=\"1\"\n\"a\"=\"2\"\n", "Software\\Orvantek\\Proxy", "", "A",
       Want::kString, "2"},
      {"value deleted", kV5 + k + "\"A\"=\"1\"\n\"A\"=-\n", "Software\\Orvantek\\Proxy", "", "A", Want::kMissing},
      {"key names ignore case", kV5 + k + "\"Host\"=\"h\"\n", "SOFTWARE\\orvantek\\proxy", "", "HOST",
       Want::kString, "h"},
      {"keys of other hives are skipped",
       kV5 + "[HKEY_LOCAL_MACHINE\\Software\\Orvantek\\Proxy]\n\"Host\"=\"m\"\n", "Software\\Orvantek\\Proxy", "",
       "Host", Want::kMissing},
      {"key deleted with its subkeys",
       kV5 + "[HKEY_CURRENT_USER\\Software\\Orvantek\\Proxy\\Sub]\n\"A\"=\"1\"\n[-HKEY_CURRENT_USER\\Software\\Orvantek]\n",
       "Software\\Orvantek\\Proxy\\Sub", "", "A", Want::kMissing},
      {"deleting a key spares its namesake sibling",
       kV5 + "[HKEY_CURRENT_USER\\Software\\OrvantekX]\n\"A\"=\"1\"\n[-HKEY_CURRENT_USER\\Software\\Orvantek]\n",
       "Software\\OrvantekX", "", "A", Want::kString, "1"},
      {"values after a deleted key go nowhere",
       kV5 + "[-HKEY_CURRENT_USER\\Software\\Orvantek]\n\"A\"=\"1\"\n", "Software\\Orvantek", "", "A",
       Want::kMissing},
      {"values before any key go nowhere", kV5 + "\"A\"=\"1\"\n", "", "", "A", Want::kMissing},
      {"value of the hive's root", kV5 + "[HKEY_CURRENT_USER]\n\"A\"=\"root\"\n", "", "", "A", Want::kString,
       "root"},
      {"no header: nothing", k + "\"Host\"=\"h\"\n", "Software\\Orvantek\\Proxy", "", "Host", Want::kMissing},
      {"unknown header: nothing", "Windows Registry Editor Version 6.00\n" + k + "\"Host\"=\"h\"\n",
       "Software\\Orvantek\\Proxy", "", "Host", Want::kMissing},
      {"BOM and CR LF", "\xEF\xBB\xBFREGEDIT4\r\n\r\n" + k.substr(0, k.size() - 1) + "\r\n\"Host\"=\"h\"\r\n",
       "Software\\Orvantek\\Proxy", "", "Host", Want::kString, "h"},
      {"comment lines", kV5 + "; [HKEY_CURRENT_USER\\X]\n" + k + ";\"Host\"=\"c\"\n\"Host\"=\"h\"\n",
       "Software\\Orvantek\\Proxy", "", "Host", Want::kString, "h"},
  };
  for (const Case& c : cases) {
    // The table runs in one test, so the row's description is attached to a failure to tell which
    // input caused it.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Read(c.file, c.key, c.section, c.name), Expected(c)) << c.file;
  }
}

// The bytes of a text in UTF-16LE, as regedit saves a file: byte-order mark first.
std::string Utf16LeFile(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  // Goes by code units, not characters, so surrogate pairs and lone surrogates reach the file
  // unchanged.
  for (char16_t c : text) {
    // Low byte first whatever the byte order of the machine: U+20AC is written as AC 20.
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

// Checks that the whole file is decoded before its header, names and data are looked at, and that
// hex(2) bytes are then decoded a second time on their own.
TEST(RegFileTest, Encodings) {
  const std::u16string key = u"[HKEY_CURRENT_USER\\Software\\Orvantek\\Proxy]\r\n";
  struct EncodingCase {
    const char* what;
    std::string file;
    // Unlike in Case, want is the complete result line with its "string:" prefix.
    std::string name, want;
  };
  // In the surrogate row D800 is followed by "z" and DC00 by the closing quote, so neither forms a
  // pair and each becomes one "?". The REGEDIT4 row shows that this header is accepted in a
  // UTF-16LE file too.
  const EncodingCase cases[] = {
      {"UTF-16LE with byte-order mark, as regedit saves",
       Utf16LeFile(u"Windows Registry Editor Version 5.00\r\n\r\n" + key + u"\"Host\"=\"proxy.local\"\r\n"), "Host",
       "string:proxy.local"},
      {"UTF-16LE: characters beyond ASCII become UTF-8",
       Utf16LeFile(u"Windows Registry Editor Version 5.00\r\n" + key + u"\"User\"=\"M\u00fcller \u20ac \U0001F600\"\r\n"),
       "User", "string:M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"UTF-16LE: a lone surrogate becomes ?",
       Utf16LeFile(u"Windows Registry Editor Version 5.00\r\n" + key + u"\"User\"=\"a\xD800z\xDC00\"\r\n"), "User",
       "string:a?z?"},
      {"UTF-16LE: names beyond ASCII", Utf16LeFile(u"REGEDIT4\n" + key + u"\"N\u00e4me\"=\"v\"\n"), "N\xC3\xA4me",
       "string:v"},
      {"UTF-16LE: hex(2) values as in any version 5 file",
       Utf16LeFile(u"Windows Registry Editor Version 5.00\r\n" + key + u"\"E\"=hex(2):41,00,fc,00,00,00\r\n"), "E",
       "string:A\xC3\xBC"},
      {"UTF-8 with byte-order mark",
       "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\Software\\Orvantek\\Proxy]\r\n"
       "\"User\"=\"M\xC3\xBCller\"\r\n",
       "User", "string:M\xC3\xBCller"},
  };
  for (const EncodingCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts out filled so that the check for "" proves that ParseRegFile clears the text on
    // success, not just that it leaves it alone.
    std::string problem = "left over";
    const TRegHive hive = ParseRegFile(c.file, &problem);
    EXPECT_EQ(problem, "");
    TRegFileIniFile reg(std::make_shared<const TRegHive>(hive), "Software\\Orvantek\\Proxy");
    const auto value = reg.ReadString("", c.name);
    EXPECT_EQ(value ? "string:" + *value : "missing", c.want);
  }
}

// A file that cannot be decoded holds no keys and says why; a blank one is merely empty.
TEST(RegFileTest, UndecodableFilesAreReported) {
  // Has no header of its own, so it serves alone as the headerless case and after v5 as a valid
  // file.
  const std::string body = "[HKEY_CURRENT_USER\\X]\r\n\"A\"=\"1\"\r\n";
  const std::string v5 = "Windows Registry Editor Version 5.00\r\n";
  std::string odd = Utf16LeFile(u"Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\X]\r\n\"A\"=\"1\"\r\n");
  // One byte after complete two-byte units makes the length odd; everything before it would parse.
  odd += 'x';
  std::string bigEndian = "\xFE\xFF";
  // The text is pure ASCII, so a zero byte before each character is already correct big-endian
  // UTF-16.
  for (char c : v5 + body) {
    bigEndian += '\0';
    bigEndian += c;
  }
  std::string noMark;  // UTF-16LE without its byte-order mark: NUL bytes all over, no header
  for (char c : v5 + body) {
    noMark += c;
    noMark += '\0';
  }
  struct ProblemCase {
    const char* what;
    std::string file;
    bool reported;
  };
  // The garbage row gives its length, 10, because a string made from the bare literal would end at
  // the first NUL. Its literal is split after \x7F, as the "E" would otherwise be read as a
  // further hex digit. The last four rows hold no keys either but are not errors: a header without
  // keys and a blank text are both an empty registry.
  const ProblemCase cases[] = {
      {"UTF-16 of an odd length", odd, true},
      {"UTF-16 big-endian", bigEndian, true},
      {"UTF-16 without byte-order mark", noMark, true},
      {"no header", body, true},
      {"binary garbage", std::string("\x7F" "ELF\x02\x01\x01\0\0\0", 10), true},
      {"header after other text", "hello\r\n" + v5 + body, true},
      {"header alone", v5, false},
      {"empty file", "", false},
      {"blank lines only", "\r\n  \r\n\t\n", false},
      {"byte-order mark only", "\xFF\xFE", false},
  };
  for (const ProblemCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string problem;
    const TRegHive hive = ParseRegFile(c.file, &problem);
    // Only whether a reason is given is checked, not its wording, which is printed if the check
    // fails.
    EXPECT_EQ(!problem.empty(), c.reported) << problem;
    // Rows built from body do contain this value, so null shows that nothing was kept from a file
    // that was refused.
    EXPECT_EQ(hive.Find("X", "A"), nullptr);
  }
}

// The same value name stands in three keys with different texts, so the text returned tells which
// key was read.
TEST(RegFileTest, SectionSelectsTheKey) {
  const std::string file = kV5 +
                           "[HKEY_CURRENT_USER\\Software\\Orvantek]\n\"V\"=\"key\"\n"
                           "[HKEY_CURRENT_USER\\Software\\Orvantek\\Proxy]\n\"V\"=\"subkey\"\n"
                           "[HKEY_CURRENT_USER\\Proxy]\n\"V\"=\"root path\"\n";
  struct SectionCase {
    std::string key, section, want;
  };
  // A plain section is appended to the opened key: "Software\Orvantek\" with "Proxy" reads
  // SOFTWARE\ORVANTEK\PROXY. A section with a leading backslash replaces the key, so "\Proxy"
  // reads PROXY below the root. "Missing" finds nothing although the opened key has a "V", as
  // there is no fallback to the parent.
  const SectionCase cases[] = {
      {"\\Software\\Orvantek", "", "string:key"},
      {"Software\\Orvantek\\", "Proxy", "string:subkey"},
      {"\\Software\\Orvantek", "\\Proxy", "string:root path"},
      {"\\Software\\Orvantek", "Missing", "missing"},
      {"\\Software\\Nothing", "", "missing"},
  };
  for (const SectionCase& c : cases) {
    SCOPED_TRACE(c.key + " / " + c.section);
    EXPECT_EQ(Read(file, c.key, c.section, "V"), c.want);
  }
}

// A null hive is accepted by the constructor and fails only on reading, which lets a caller tell
// an unreadable registry file from one that lacks the value.
TEST(RegFileTest, UnreadableFileFailsEveryRead) {
  TRegFileIniFile reg(nullptr, "Software");
  try {
    reg.ReadString("", "Host");
    // Without this the test would pass when ReadString returns normally, since the only other
    // check sits in the handler.
    FAIL() << "no exception";
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.what(), FormatText(texts::kRegReadFailed, {"Host"}));
  }
}

}  // namespace
}  // namespace kaldo
