// A run that reads codes its input table does not map (each written as U+FFFE) ends
// with one line that counts them, gives the offset of the first and suggests the
// guess: in both forms, for a file and for standard input, with the output unchanged.
#include <gtest/gtest.h>

#include "support/cli_case.h"
#include "support/fixture_tables.h"

namespace {

std::string h(const char* hex) { return hexBytes(hex); }

// UTF-8 text read as Shift_JIS: E3 81 82 is the pair E381 (unmapped in the fixture)
// and then 0x82 with the next byte.
const std::string kUtf8Text = "ab" + h("E3 81 82 E3 81 84") + "\n";

class UnmappedSummary : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.writeDefinition("sj", miniShiftJisTable());
    dir.writeDefinition("euc", miniEucJpTable());
    dir.writeDefinition("jis", "ISO-2022-JP\nsj\n");
    dir.writeFile("in.txt", kUtf8Text);
    dir.writeFile("good.txt", "ab" + h("82 A0") + "\n");
  }
  ProgramDir dir;
};

TEST_F(UnmappedSummary, BothFormsOnAFileAndOnStandardInput) {
  // E3 81 | 82 E3 | 81 84 | 0A: three unmapped pairs, the first at byte 2.
  const std::string out = "ab" + h("EF BF BE EF BF BE EF BF BE") + "\n";
  const std::string counts =
      "3 codes that sj does not map were read as U+FFFE (the first at byte 2); ";
  expectCases(dir, {
                       {"positional, standard input",
                        {"sj", "UTF-8"},
                        kUtf8Text,
                        out,
                        unmappedSummary(3, "sj", 2),
                        0},
                       {"positional, a file",
                        {"sj", "UTF-8", "in.txt"},
                        "",
                        out,
                        "yomel: " + counts +
                            "in.txt may be in another encoding: try 'yomel --guess in.txt'\n",
                        0},
                       {"option form, standard input",
                        {"-f", "sj"},
                        kUtf8Text,
                        out,
                        unmappedSummaryOf("-", 3, "sj", 2),
                        0},
                       {"option form, a file",
                        {"-f", "sj", "in.txt"},
                        "",
                        out,
                        unmappedSummaryOf("in.txt", 3, "sj", 2),
                        0},
                       {"option form: a line for each file that has them",
                        {"-f", "sj", "good.txt", "in.txt", "good.txt"},
                        "",
                        "ab" + h("E3 81 82") + "\n" + out + "ab" + h("E3 81 82") + "\n",
                        unmappedSummaryOf("in.txt", 3, "sj", 2),
                        0},
                       {"one code",
                        {"sj", "UTF-8"},
                        "a" + h("80"),
                        "a" + h("EF BF BE"),
                        unmappedSummary(1, "sj", 1),
                        0},
                       {"after the other messages",
                        {"sj", "sj"},
                        "a" + h("80 82 A0"),
                        "a?" + h("82 A0"),
                        invalidCharacterWarning(0xfffe) + unmappedSummary(1, "sj", 1),
                        0},
                       {"the offset of an ISO-2022-JP code is its own, after the escape sequence",
                        {"jis", "UTF-8"},
                        "a" + h("1B 24 42 24 22 25 21 1B 28 42"),
                        "a" + h("E3 81 82 EF BF BE"),
                        unmappedSummary(1, "jis", 6),
                        0},
                       {"EUC-JP",
                        {"euc", "UTF-16BE"},
                        h("A4 A2 A4 A3"),
                        h("FE FF 30 42 FF FE"),
                        unmappedSummary(1, "euc", 2),
                        0},
                       {"none unmapped: no line",
                        {"sj", "UTF-8", "good.txt"},
                        "",
                        "ab" + h("E3 81 82") + "\n",
                        "",
                        0},
                       {"the status stays 1 under --strict",
                        {"--strict", "-f", "sj", "in.txt"},
                        "",
                        out,
                        unmappedSummaryOf("in.txt", 3, "sj", 2),
                        1},
                   });
}

// The mail modes convert many texts with warnings of their own, and AUTO has made its
// guess already: no line there.
TEST_F(UnmappedSummary, NotInTheMailAndAutomaticModes) {
  dir.writeDefinition("x-sjis-cp932", miniShiftJisTable());
  dir.writeDefinition("x-iso2022jp-cp932", "ISO-2022-JP\nx-sjis-cp932\n");
  const RunResult mail =
      dir.run({"E-Mail", "UTF-8"}, "Subject: a\n\n" + h("1B 24 42 25 21") + "\n");
  EXPECT_EQ(mail.err.find("does not map"), std::string::npos) << mail.err;
  const RunResult automatic = dir.run({"-", "UTF-8"}, h("82 A0 80 81"));
  EXPECT_EQ(automatic.err.find("does not map"), std::string::npos) << automatic.err;
}

// Long input goes through the direct tables of every code (to UTF-8) and the units of
// every JIS pair: those count too, and the output is what the short loop writes.
TEST_F(UnmappedSummary, LongInputCountsEveryCode) {
  std::string sjis;
  std::string jis = h("1B 24 42");
  std::string utf8;
  for (int i = 0; i < 10000; ++i) {
    sjis += h("82 A0 E3 81");
    jis += h("24 22 25 21");
    utf8 += h("E3 81 82 EF BF BE");
  }
  for (const char* out : {"UTF-8", "UTF-16BE", "euc"}) {
    SCOPED_TRACE(out);
    const RunResult s = dir.run({"sj", out}, "ab" + sjis);
    EXPECT_EQ(s.status, 0);
    EXPECT_TRUE(s.err.ends_with(unmappedSummary(10000, "sj", 4))) << s.err.substr(0, 200);
    const RunResult j = dir.run({"jis", out}, "ab" + jis);
    EXPECT_TRUE(j.err.ends_with(unmappedSummary(10000, "jis", 7))) << j.err.substr(0, 200);
  }
  EXPECT_TRUE(dir.run({"sj", "UTF-8"}, "ab" + sjis).out == "ab" + utf8);
  EXPECT_TRUE(dir.run({"jis", "UTF-8"}, "ab" + jis).out == "ab" + utf8);
}

}  // namespace
