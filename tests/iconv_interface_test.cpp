// The iconv interface of include/yomel.h: iconv(3)'s contract (the pointers and counts,
// E2BIG, EILSEQ at the character, EINVAL for a cut character at the end, the flush and
// reset of a NULL input) and the two suffixes. The comparison with the C library's
// iconv on the samples is tests/iconv_compat.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "yomel.h"

namespace {

// Every descriptor finds the shipped definition files.
class IconvInterface : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("YOMEL_DEFINITION_FOLDER", YOMEL_SOURCE_DIR "/definitions/", 1);
  }
};

// One call over the whole input into room bytes: what was written, the bytes left
// unread, the result and errno.
struct Call {
  std::string out;
  std::size_t left;
  std::size_t result;
  int error;
};

Call convertOnce(yomel_iconv_t cd, const std::string& input, std::size_t room = 256) {
  std::string buffer(room, '\0');
  char* in = const_cast<char*>(input.data());
  std::size_t inleft = input.size();
  char* out = buffer.data();
  std::size_t outleft = room;
  errno = 0;
  const std::size_t result = yomel_iconv(cd, &in, &inleft, &out, &outleft);
  EXPECT_EQ(in, input.data() + (input.size() - inleft));
  EXPECT_EQ(out, buffer.data() + (room - outleft));
  return {buffer.substr(0, room - outleft), inleft, result, errno};
}

std::string flush(yomel_iconv_t cd) {
  std::string buffer(64, '\0');
  char* out = buffer.data();
  std::size_t outleft = buffer.size();
  EXPECT_EQ(yomel_iconv(cd, nullptr, nullptr, &out, &outleft), 0u);
  return buffer.substr(0, buffer.size() - outleft);
}

constexpr std::size_t kFailed = static_cast<std::size_t>(-1);

TEST_F(IconvInterface, ReportsAsIconvDoes) {
  struct Case {
    const char* from;
    const char* to;
    std::string input;
    std::string out;     // written by the call
    std::size_t left;    // input left unread
    std::size_t result;  // kFailed or the count of replaced characters
    int error;
  };
  const Case cases[] = {
      {"Shift_JIS", "UTF-8", "A\202\240B", "A\343\201\202B", 0, 0, 0},
      // A character the target lacks: stopped before it, the pointers at it.
      {"UTF-8", "Shift_JIS", "ab\303\251c", "ab", 3, kFailed, EILSEQ},
      {"UTF-8", "Shift_JIS//REPLACE", "ab\303\251c", "ab?c", 0, 1, 0},
      {"UTF-8", "Shift_JIS//IGNORE", "ab\303\251c", "abc", 0, kFailed, EILSEQ},
      // Invalid input: a code no table maps, an ill-formed UTF-8 sequence.
      {"Shift_JIS", "UTF-8", "a\205\100b", "a", 3, kFailed, EILSEQ},
      {"Shift_JIS", "UTF-8//REPLACE", "a\205\100b", "a\357\277\276b", 0, 1, 0},
      {"Shift_JIS", "EUC-JP//REPLACE", "a\205\100b", "a?b", 0, 1, 0},
      {"Shift_JIS", "UTF-8//IGNORE", "a\205\100b", "ab", 0, kFailed, EILSEQ},
      {"UTF-8", "UTF-16LE", "a\343\201b", std::string("\377\376a\0", 4), 3, kFailed, EILSEQ},
      {"UTF-8", "Shift_JIS", "\357\277\275", "", 3, kFailed, EILSEQ},  // U+FFFD itself
      // ISO-2022-JP input: stopped at the pair, after its escape sequence.
      {"ISO-2022-JP", "UTF-8", "a\033$B\042\057\033(B", "a", 5, kFailed, EILSEQ},
      // A character cut by the end: left unread, EINVAL; whole escape sequences are taken.
      {"Shift_JIS", "UTF-8", "ab\202", "ab", 1, kFailed, EINVAL},
      {"UTF-8", "Shift_JIS", "a\343\201", "a", 2, kFailed, EINVAL},
      {"ISO-2022-JP", "UTF-8", "a\033$B\060", "a", 4, kFailed, EINVAL},
      {"ISO-2022-JP", "UTF-8", "a\033$B", "a", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to + ": " + c.input);
    yomel_iconv_t cd = yomel_iconv_open(c.to, c.from);
    ASSERT_NE(cd, reinterpret_cast<yomel_iconv_t>(-1));
    const Call call = convertOnce(cd, c.input);
    EXPECT_EQ(call.out, c.out);
    EXPECT_EQ(call.left, c.left);
    EXPECT_EQ(call.result, c.result);
    if (c.result == kFailed) {
      EXPECT_EQ(call.error, c.error);
    }
    yomel_iconv_close(cd);
  }
}

TEST_F(IconvInterface, StopsAgainAtTheSameCharacterAndGoesOnAfterIt) {
  yomel_iconv_t cd = yomel_iconv_open("Shift_JIS", "UTF-8");
  const std::string input =
      "a\xc3\xa9"
      "b\xc3\xa9"
      "c";
  Call call = convertOnce(cd, input);
  EXPECT_EQ(call.left, 6u);
  call = convertOnce(cd, input.substr(1));  // the same character again: the same stop
  EXPECT_EQ(call.result, kFailed);
  EXPECT_EQ(call.left, 6u);
  call = convertOnce(cd, input.substr(3));  // skipped by the caller
  EXPECT_EQ(call.out, "b");
  EXPECT_EQ(call.left, 3u);
  yomel_iconv_close(cd);
}

// With less room than one character's bytes, they wait in the descriptor: E2BIG until
// they are out, and only then the stop at the character after them.
TEST_F(IconvInterface, ACharacterThatDoesNotFitComesBeforeTheStopAfterIt) {
  yomel_iconv_t cd = yomel_iconv_open("ISO-2022-JP", "UTF-8");
  const std::string input = "\343\201\202\303\251";  // U+3042, then U+00E9
  Call call = convertOnce(cd, input, 3);
  EXPECT_EQ(call.out, "\033$B");
  EXPECT_EQ(call.left, 2u);
  EXPECT_EQ(call.error, E2BIG);
  call = convertOnce(cd, input.substr(3), 3);
  EXPECT_EQ(call.out, "\044\042");
  EXPECT_EQ(call.left, 2u);
  EXPECT_EQ(call.result, kFailed);
  EXPECT_EQ(call.error, EILSEQ);
  yomel_iconv_close(cd);
}

TEST_F(IconvInterface, SmallOutputAndPiecesGiveTheBytesOfOneCall) {
  const std::string input =
      "A\x82\xa0\x82\xa2"
      "B\n\x93\xfa\x96{\x8c\xea";
  yomel_iconv_t whole = yomel_iconv_open("ISO-2022-JP", "Shift_JIS");
  std::string expected = convertOnce(whole, input).out;
  expected += flush(whole);
  yomel_iconv_close(whole);
  EXPECT_EQ(expected.substr(expected.size() - 3), "\x1b(B");
  for (std::size_t room = 1; room <= 12; ++room) {
    for (std::size_t piece = 1; piece <= 4; ++piece) {
      SCOPED_TRACE("room " + std::to_string(room) + ", piece " + std::to_string(piece));
      yomel_iconv_t cd = yomel_iconv_open("ISO-2022-JP", "Shift_JIS");
      std::string got;
      std::string carry;
      for (std::size_t at = 0; at < input.size(); at += piece) {
        carry += input.substr(at, piece);
        for (;;) {
          const Call call = convertOnce(cd, carry, room);
          got += call.out;
          carry = carry.substr(carry.size() - call.left);
          if (call.result != kFailed) break;
          if (call.error == EINVAL) break;
          ASSERT_EQ(call.error, E2BIG);
        }
      }
      EXPECT_EQ(carry, "");
      for (;;) {  // the flush, with as little room
        std::string buffer(room, '\0');
        char* out = buffer.data();
        std::size_t outleft = room;
        const std::size_t r = yomel_iconv(cd, nullptr, nullptr, &out, &outleft);
        got += buffer.substr(0, room - outleft);
        if (r != kFailed) break;
        ASSERT_EQ(errno, E2BIG);
      }
      EXPECT_EQ(got, expected);
      yomel_iconv_close(cd);
    }
  }
}

TEST_F(IconvInterface, ANullInputFlushesAndResets) {
  yomel_iconv_t cd = yomel_iconv_open("ISO-2022-JP", "UTF-8");
  EXPECT_EQ(convertOnce(cd, "\xe3\x81\x82").out, "\x1b$B\x24\x22");
  EXPECT_EQ(flush(cd), "\x1b(B");
  EXPECT_EQ(flush(cd), "");  // nothing owed after a reset
  EXPECT_EQ(convertOnce(cd, "\xe3\x81\x82").out, "\x1b$B\x24\x22");
  // With no output buffer, the state is dropped unwritten.
  EXPECT_EQ(yomel_iconv(cd, nullptr, nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(convertOnce(cd, "a").out, "a");
  EXPECT_EQ(flush(cd), "");
  yomel_iconv_close(cd);
}

TEST_F(IconvInterface, RefusesUnknownNamesAndSuffixes) {
  for (const auto& [to, from] : {std::pair{"UTF-8", "no-such-encoding"}, std::pair{"AUTO", "UTF-8"},
                                 std::pair{"UTF-8", "AUTO"}, std::pair{"UTF-8//BOGUS", "EUC-JP"}}) {
    SCOPED_TRACE(std::string(from) + " -> " + to);
    errno = 0;
    EXPECT_EQ(yomel_iconv_open(to, from), reinterpret_cast<yomel_iconv_t>(-1));
    EXPECT_EQ(errno, EINVAL);
  }
  errno = 0;
  EXPECT_EQ(yomel_iconv_close(reinterpret_cast<yomel_iconv_t>(-1)), -1);
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
