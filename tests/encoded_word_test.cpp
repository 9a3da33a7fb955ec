// The pieces of an encoded word in process: base64 decoding and the nested
// conversion of the decoded bytes (built-in charsets only; the charsets that name
// definition files, and the fatal errors, are covered end to end in the mail tests).
#include "mail/encoded_word.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program_run.h"

namespace {

WideText wide(const char* ascii) {
  WideText text;
  text.assign(wideFromAscii(ascii).data());
  return text;
}

std::string hexOf(const std::vector<std::uint8_t>& bytes) {
  return toHex(std::string(bytes.begin(), bytes.end()));
}

TEST(DecodeBase64, GroupsPaddingAndEqualsInside) {
  struct Row {
    const char* text;
    const char* bytes;
  };
  const Row rows[] = {
      {"QUJD", "41 42 43"},
      {"QQ==", "41"},
      {"QUI=", "41 42"},
      {"QUJDRA", "41 42 43 44"},  // no padding at all
      {"Q", ""},                  // one real character gives no byte
      {"", ""},
      {"QQ==QUJD", "41 41 42 43"},  // '=' inside contributes zero bits and no count
      {"Q=JD", "40 02"},            // '=' in the middle of a group
      {"////", "FF FF FF"},
      {"+/+/", "FB FF BF"},
      {"AAAA", "00 00 00"},
      {"4pyT", "E2 9C 93"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(hexOf(decodeBase64(wide(row.text))), toHex(hexBytes(row.bytes)));
  }
}

TEST(DecodeBase64, BlockIsSizedFromTheTextWithoutItsTrailingPadding) {
  // Six bytes are set aside for QQ==QUJD, four are written.
  const std::vector<std::uint8_t> bytes = decodeBase64(wide("QQ==QUJD"));
  EXPECT_EQ(bytes.size(), 4u);
  EXPECT_GE(bytes.capacity(), 4u);
}

std::vector<Unit> convert(const char* charset, const std::string& bytes) {
  WideText result;
  result.assign(wideFromAscii("stale").data());
  convertToWide(wide(charset), reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                result);
  return std::vector<Unit>(result.units(), result.units() + result.length());
}

TEST(ConvertToWide, BuiltInCharsets) {
  using Units = std::vector<Unit>;
  EXPECT_EQ(convert("UTF-8", hexBytes("E3 81 82")), Units{0x3042});
  EXPECT_EQ(convert("utf-8", hexBytes("E3 81 82")), Units{0x3042});
  EXPECT_EQ(convert("UTF-8", hexBytes("EF BB BF E3 81 82")), Units{0x3042});
  EXPECT_EQ(convert("UTF-8", ""), Units{});
  EXPECT_EQ(convert("UTF-16BE", hexBytes("30 42 00 41")), (Units{0x3042, 'A'}));
  EXPECT_EQ(convert("utf-16le", hexBytes("42 30 41 00")), (Units{0x3042, 'A'}));
  // Only the first U+FEFF is dropped; a later one stays.
  EXPECT_EQ(convert("UTF-16BE", hexBytes("FE FF FE FF 00 41")), (Units{0xFEFF, 'A'}));
  // The converted text ends at a U+0000.
  EXPECT_EQ(convert("UTF-8", hexBytes("41 00 42")), Units{'A'});
  // A partial character at the end is one U+FFFD.
  EXPECT_EQ(convert("UTF-8", hexBytes("41 E3 81")), (Units{'A', 0xFFFD}));
  // A character beyond U+FFFF is its two surrogates.
  EXPECT_EQ(convert("UTF-8", hexBytes("F0 9F 8E 85 41")), (Units{0xD83C, 0xDF85, 'A'}));
}

TEST(ConvertToWide, LongTextsGrowTheMemorySink) {
  std::string bytes;
  for (int i = 0; i < 100'000; ++i) bytes += "\xE3\x81\x82";
  const std::vector<Unit> units = convert("UTF-8", bytes);
  ASSERT_EQ(units.size(), 100'000u);
  EXPECT_EQ(units.front(), 0x3042);
  EXPECT_EQ(units.back(), 0x3042);
}

TEST(NarrowCharsetName, AsciiKeptOtherUnitsBecomeQuestionMarks) {
  WideText name;
  const Unit units[] = {'u', 't', 'f', 0x3042, '-', '8', 0};
  name.assign(units);
  EXPECT_EQ(narrowCharsetName(name), "utf?-8");
  WideText longest;
  for (int i = 0; i < 259; ++i) longest.appendUnit('a');
  EXPECT_EQ(narrowCharsetName(longest).size(), 259u);
}

}  // namespace
