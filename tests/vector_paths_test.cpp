// The vector loops (runs of ASCII, the UTF-8 and UTF-16 blocks) against the plain C++
// loops: every pair of encodings converts random and damaged text to the same bytes,
// the same messages and the same end along every vector path the processor has, with
// and without the long-input tables, from memory and from a stream read in blocks.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/ascii_runs.h"
#include "base/fatal.h"
#include "core/conversion_context.h"
#include "core/input_modes.h"
#include "tables/conversion_table.h"

namespace {

// A repeatable source of random numbers of the test's own width.
struct Random {
  std::mt19937 engine;
  unsigned operator()() { return static_cast<unsigned>(engine()); }
};

struct Outcome {
  int status = 0;
  std::string out;  // what the sink holds, also after a fatal end
  std::string err;

  bool operator==(const Outcome&) const = default;
};

std::string hexPrefix(const std::string& bytes, std::size_t at) {
  std::string s;
  char buffer[4];
  for (std::size_t i = at; i < bytes.size() && i < at + 24; ++i) {
    std::snprintf(buffer, sizeof buffer, "%02x ", static_cast<unsigned char>(bytes[i]));
    s += buffer;
  }
  return s;
}

// Where two outcomes part, for the failure message.
std::string difference(const Outcome& a, const Outcome& b) {
  if (a.status != b.status)
    return "status " + std::to_string(a.status) + " against " + std::to_string(b.status);
  if (a.err != b.err) return "messages: " + a.err.substr(0, 200) + " | " + b.err.substr(0, 200);
  std::size_t at = 0;
  while (at < a.out.size() && at < b.out.size() && a.out[at] == b.out[at]) ++at;
  return "output from byte " + std::to_string(at) + " of " + std::to_string(a.out.size()) + "/" +
         std::to_string(b.out.size()) + ": " + hexPrefix(a.out, at) + "| " + hexPrefix(b.out, at);
}

// capacity: the memory sink's at the start; a small one grows while the loop runs,
// which keeps the loop's runs short until it has grown.
Outcome convert(const char* input, const char* output, const std::string& bytes, VectorPaths paths,
                LongInputTables tables, bool fromStream, std::size_t capacity = 16) {
  vectorPaths = paths;
  longInputTables = tables;
  Outcome outcome;
  std::FILE* stream = nullptr;
  std::unique_ptr<ConversionContext> context;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  testing::internal::CaptureStderr();
  try {
    if (fromStream) {
      stream = bytes.empty() ? std::fopen("/dev/null", "rb")
                             : fmemopen(const_cast<std::uint8_t*>(data), bytes.size(), "rb");
    }
    context = std::make_unique<ConversionContext>(
        input, output,
        fromStream ? ConversionInput::stream(stream) : ConversionInput::memory(data, bytes.size()),
        ConversionOutput::memory(capacity));
    runDriver(*context);
    context->finishOutput();
  } catch (const RunEnded& end) {
    outcome.status = end.status;
  }
  outcome.err = testing::internal::GetCapturedStderr();
  if (context)
    outcome.out.assign(reinterpret_cast<const char*>(context->sink.data()), context->sink.length);
  context.reset();
  if (stream != nullptr) std::fclose(stream);
  vectorPaths = widestVectorPaths();
  longInputTables = LongInputTables::BySize;
  return outcome;
}

// Random text as UTF-16 units: runs of ASCII of every length (with the bytes some
// tables or ISO-2022-JP treat apart: the backslash, the tilde, ESC, NUL), kana and
// kanji, two-byte UTF-8 characters, half-width katakana, and characters beyond U+FFFF.
std::vector<std::uint16_t> randomText(Random& random, std::size_t units) {
  static const std::uint16_t kWide[] = {0x3042, 0x4E9C, 0x6F22, 0x5B57, 0x3000, 0x30A2, 0x00E9,
                                        0x00A5, 0x203E, 0xFF71, 0x03B1, 0x2460, 0xFF5E, 0x301C};
  static const std::uint16_t kSpecial[] = {'\\', '~', 0x1B, 0, '\n', '\r', '\t'};
  std::vector<std::uint16_t> text;
  while (text.size() < units) {
    const unsigned kind = random() % 10;
    if (kind < 5) {  // a run of ASCII, of any length up to a few vectors
      const std::size_t length = random() % 4 == 0 ? random() % 200 : random() % 40;
      for (std::size_t i = 0; i < length; ++i) {
        const unsigned pick = random() % 64;
        text.push_back(pick == 0 ? kSpecial[random() % std::size(kSpecial)]
                                 : static_cast<std::uint16_t>(0x20 + random() % 0x5F));
      }
    } else if (kind < 9) {
      const std::size_t length = 1 + random() % 30;
      for (std::size_t i = 0; i < length; ++i) text.push_back(kWide[random() % std::size(kWide)]);
    } else {
      text.push_back(0xD83D);  // U+1F600, and now and then a lone surrogate
      if (random() % 4 != 0) text.push_back(0xDE00);
    }
  }
  return text;
}

std::string utf16le(const std::vector<std::uint16_t>& units) {
  std::string bytes;
  for (const std::uint16_t unit : units) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// Damage: bytes replaced, bytes from 0x80 up put in, escape sequences put in, and the
// end cut off.
std::string damaged(Random& random, std::string bytes) {
  if (bytes.empty()) return bytes;
  const std::size_t edits = 1 + random() % 8;
  for (std::size_t e = 0; e < edits; ++e) {
    const std::size_t at = random() % bytes.size();
    switch (random() % 4) {
      case 0:
        bytes[at] = static_cast<char>(random() % 256);
        break;
      case 1:
        bytes.insert(at, 1, static_cast<char>(0x80 + random() % 0x80));
        break;
      case 2:
        bytes.insert(at, random() % 2 == 0 ? "\x1b$B" : "\x1b(B");
        break;
      default:
        bytes.resize(bytes.size() - random() % 3);
        break;
    }
    if (bytes.empty()) break;
  }
  return bytes;
}

const char* const kEncodings[] = {
    "UTF-8",
    "UTF-16BE",
    "UTF-16LE",
    "Shift_JIS",
    "EUC-JP",
    "ISO-2022-JP",
    "x-sjis-jisx0221-1995",
    "x-eucjp-open-19970715-0201",
    "x-sjis-unicode-0.9",
};

class VectorPathsTest : public testing::Test {
 protected:
  void SetUp() override { setDefinitionDirectory(YOMEL_SOURCE_DIR "/definitions/"); }
  void TearDown() override { setDefinitionDirectory(""); }
};

TEST_F(VectorPathsTest, EveryPairGivesTheScalarLoopsBytesOnRandomAndDamagedText) {
  std::vector<VectorPaths> vectors;
  if (widestVectorPaths() != VectorPaths::Scalar) vectors.push_back(VectorPaths::Sse2);
  if (widestVectorPaths() == VectorPaths::Avx2) vectors.push_back(VectorPaths::Avx2);
  if (vectors.empty()) GTEST_SKIP() << "this processor has only the scalar loops";

  Random random{std::mt19937(20261218)};
  std::size_t compared = 0;
  for (const char* input : kEncodings) {
    // Texts in the input encoding: written from UTF-16LE by the program itself (the
    // scalar loops), short and long ones (a long one builds the long-input tables and
    // crosses a block of a stream).
    std::vector<std::string> texts;
    for (const std::size_t units : {std::size_t{60}, std::size_t{3000}, std::size_t{40000}}) {
      const std::string wide = utf16le(randomText(random, units));
      std::string encoded =
          convert("UTF-16LE", input, wide, VectorPaths::Scalar, LongInputTables::Never, false).out;
      if (std::string(input).starts_with("UTF-16")) encoded.erase(0, 2);  // its mark
      texts.push_back(encoded);
      texts.push_back(damaged(random, encoded));
    }
    std::string noise(20000, '\0');  // bytes of any value, with ASCII stretches
    for (char& b : noise)
      b = static_cast<char>(random() % 3 == 0 ? random() % 256 : random() % 128);
    texts.push_back(noise);

    for (const char* output : kEncodings) {
      for (const std::string& text : texts) {
        // The plain loop without any of the long-input tables is the reference.
        const Outcome plain =
            convert(input, output, text, VectorPaths::Scalar, LongInputTables::Never, false);
        for (const LongInputTables tables : {LongInputTables::BySize, LongInputTables::Never}) {
          for (const bool fromStream : {false, true}) {
            const Outcome scalar =
                convert(input, output, text, VectorPaths::Scalar, tables, fromStream);
            // After a fatal end a memory sink holds what the last block committed,
            // which the tables move: only the end and the messages are compared.
            const bool same = scalar.status == 0
                                  ? scalar == plain
                                  : scalar.status == plain.status && scalar.err == plain.err;
            ASSERT_TRUE(same) << input << " to " << output << ", " << text.size()
                              << " bytes, tables " << static_cast<int>(tables) << ": "
                              << difference(scalar, plain);
            for (const VectorPaths paths : vectors) {
              const Outcome vector = convert(input, output, text, paths, tables, fromStream);
              ++compared;
              ASSERT_TRUE(vector == scalar)
                  << input << " to " << output << ", " << text.size() << " bytes, paths "
                  << static_cast<int>(paths) << ", tables " << static_cast<int>(tables)
                  << (fromStream ? ", stream: " : ", memory: ") << difference(vector, scalar);
            }
          }
        }
      }
    }
  }
  std::cout << "[ measured ] " << compared << " conversions compared\n";
}

// Runs of every length at every offset of a vector block, ending in each kind of byte
// that stops them: the scalar loops and the vector loops must agree at each edge.
TEST_F(VectorPathsTest, RunsOfEveryLengthEndWhereTheScalarOnesEnd) {
  if (widestVectorPaths() == VectorPaths::Scalar) GTEST_SKIP() << "only the scalar loops";
  const std::string enders[] = {"\xe3\x81\x82", "\xc3\xa9", "\\",   "~",
                                "\x1b",         "\x80",     "\xff", "\xed\xa0\x80"};
  const std::pair<const char*, const char*> pairs[] = {
      {"UTF-8", "UTF-16LE"},
      {"UTF-8", "UTF-16BE"},
      {"UTF-8", "Shift_JIS"},
      {"UTF-8", "x-sjis-jisx0221-1995"},
      {"UTF-8", "ISO-2022-JP"},
      {"UTF-8", "UTF-8"},
      {"Shift_JIS", "UTF-8"},
      {"x-sjis-jisx0221-1995", "UTF-8"},
      {"EUC-JP", "UTF-8"},
      {"ISO-2022-JP", "UTF-8"},
      {"x-eucjp-open-19970715-0201", "UTF-16LE"},
      {"UTF-16LE", "UTF-8"},
      {"UTF-16BE", "UTF-8"},
      {"UTF-16LE", "x-sjis-jisx0221-1995"},
      {"UTF-16LE", "ISO-2022-JP"},
  };
  for (const auto& [input, output] : pairs) {
    for (std::size_t length = 0; length < 70; ++length) {
      for (const std::string& ender : enders) {
        const std::string ascii = std::string(length, 'a') + ender + "bcdefghijklmnopqrstuvwxyz";
        std::string text;
        for (int k = 0; k < 20; ++k) text += ascii.substr(k % 3);  // at every offset
        if (std::string(input).starts_with("UTF-16")) {            // each byte as a unit of its own
          std::string wide;
          for (const char b : text) {
            const char unit[2] = {input[6] == 'L' ? b : '\0', input[6] == 'L' ? '\0' : b};
            wide.append(unit, 2);
          }
          text = wide;
        }
        for (const LongInputTables tables : {LongInputTables::Always, LongInputTables::Never}) {
          const Outcome scalar = convert(input, output, text, VectorPaths::Scalar, tables, false);
          const Outcome vector = convert(input, output, text, widestVectorPaths(), tables, false);
          ASSERT_TRUE(vector == scalar) << input << " to " << output << ", run of " << length
                                        << ": " << difference(vector, scalar);
        }
      }
    }
  }
}

// Runs of two- and three-byte UTF-8 characters broken at every place of the vector
// blocks by each form that the loop's decoder takes instead: the edges of the ranges,
// overlong forms, encoded surrogates, cut sequences, four-byte characters; into UTF-16
// and into the encoders that take the units of a run one by one (with characters
// that some of them cannot write).
TEST_F(VectorPathsTest, RunsOfUtf8SequencesBreakWhereTheScalarOnesBreak) {
  if (widestVectorPaths() == VectorPaths::Scalar) GTEST_SKIP() << "only the scalar loops";
  const std::string breakers[] = {
      "A",
      "\xe0\xa0\x80",
      "\xef\xbf\xbf",
      "\xed\x9f\xbf",
      "\xee\x80\x80",
      "\xe0\x80\x80",
      "\xe0\x9f\xbf",
      "\xed\xa0\x80",
      "\xed\xbf\xbf",
      "\xc0\x80",
      "\xc1\xbf",
      "\xc2\x80",
      "\xdf\xbf",
      "\xe3\x81",
      "\xe3\x41\x82",
      "\xf0\x9f\x98\x80",
      "\x80",
      "\xff",
      "\xc3",
      "\xe3\x81\xc3\xa9",
      "\xea\xb0\x80",
      "\xe2\x82\xac",
  };
  const std::string runs[] = {"\xe3\x81\x82", "\xe6\xbc\xa2", "\xc3\xa9",
                              "\xce\xb1",     "\xef\xbd\xb1", "\xe2\x80\xbe"};
  Random random{std::mt19937(7)};
  for (const char* output : {"UTF-16LE", "UTF-16BE", "Shift_JIS", "EUC-JP", "ISO-2022-JP",
                             "x-sjis-jisx0221-1995", "UTF-8"}) {
    for (const std::string& run : runs) {
      for (const std::string& breaker : breakers) {
        std::string text;
        for (std::size_t length = 0; length < 40; ++length) {
          for (std::size_t i = 0; i < length; ++i) text += run;
          text += breaker;
        }
        for (int k = 0; k < 30; ++k) {  // and mixed runs of both lengths
          for (unsigned i = random() % 20; i > 0; --i) text += runs[random() % std::size(runs)];
          text += breakers[random() % std::size(breakers)];
        }
        for (const LongInputTables tables : {LongInputTables::Always, LongInputTables::Never}) {
          const Outcome scalar = convert("UTF-8", output, text, VectorPaths::Scalar, tables, false);
          for (const VectorPaths paths : {VectorPaths::Sse2, widestVectorPaths()}) {
            const Outcome vector = convert("UTF-8", output, text, paths, tables, false);
            ASSERT_TRUE(vector == scalar) << output << ": " << difference(vector, scalar);
          }
        }
      }
    }
  }
}

// Runs of two-byte codes, which the direct loops take eight at a time, broken at every
// place of the eight by what they leave to the loop one character at a time: ASCII, a
// single byte from 0x80 up, a code the table lacks, a code whose UTF-8 is two bytes,
// a three-byte code, a lead byte with no trail; and in mixed runs of every kind.
TEST_F(VectorPathsTest, RunsOfPairsBreakWhereTheScalarOnesBreak) {
  if (widestVectorPaths() == VectorPaths::Scalar) GTEST_SKIP() << "only the scalar loops";
  struct Case {
    const char* input;
    std::string start;  // what the text begins with
    std::vector<std::string> runs;
    std::vector<std::string> breakers;
  };
  const Case cases[] = {
      {"Shift_JIS",
       "",
       {"\x82\xa0", "\x8a\xbf", "\xe9\x9f", "\xf0\x40"},
       {"A", "\n", "\xb1", "\x85\x40", "\x81\x4c", "\x81\x20", "\x81", "\xa0", "\xfd"}},
      {"x-sjis-jisx0221-1995", "", {"\x82\xa0", "\x8a\xbf"}, {"\\", "~", "\x85\x40", "\x81\x5f"}},
      {"EUC-JP",
       "",
       {"\xa4\xa2", "\xb4\xc1", "\xf5\xa1"},
       {"A", "\x8e\xb1", "\x8f\xb0\xa1", "\xa1\xad", "\xa9\xa1", "\xa1", "\x80\xa1", "\xa1\x41"}},
      {"ISO-2022-JP",
       "\x1b$B",
       {"\x24\x22", "\x34\x41"},
       {"\x1b(BA\x1b$B", "\n", "\x29\x21", "\x21\x2d", "\xa4\xa2", "\x1b$@", "\x1b$B", "\x24"}},
  };
  Random random{std::mt19937(11)};
  for (const Case& c : cases) {
    for (const std::string& run : c.runs) {
      for (const std::string& breaker : c.breakers) {
        std::string text = c.start;
        for (std::size_t length = 0; length < 40; ++length) {
          for (std::size_t i = 0; i < length; ++i) text += run;
          text += breaker;
        }
        for (int k = 0; k < 30; ++k) {
          for (unsigned i = random() % 20; i > 0; --i) text += c.runs[random() % c.runs.size()];
          text += c.breakers[random() % c.breakers.size()];
        }
        for (const char* output : {"UTF-8", "UTF-16LE"}) {
          for (const LongInputTables tables : {LongInputTables::Always, LongInputTables::Never}) {
            const Outcome scalar =
                convert(c.input, output, text, VectorPaths::Scalar, tables, false);
            const Outcome vector =
                convert(c.input, output, text, widestVectorPaths(), tables, false);
            ASSERT_TRUE(vector == scalar)
                << c.input << " to " << output << ": " << difference(vector, scalar);
          }
        }
      }
    }
  }
}

// UTF-8 of UTF-16 units written apart from the program: a pair of surrogates as four
// bytes, any other surrogate as U+FFFD.
std::string utf8Of(const std::vector<std::uint16_t>& units) {
  std::string out;
  const auto put = [&](unsigned c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  };
  for (std::size_t i = 0; i < units.size(); ++i) {
    const unsigned u = units[i];
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] < 0xE000) {
      put(0x10000 + ((u & 0x3FF) << 10 | (units[++i] & 0x3FF)));
    } else {
      put(u >= 0xD800 && u < 0xE000 ? 0xFFFD : u);
    }
  }
  return out;
}

std::string utf16be(const std::vector<std::uint16_t>& units) {
  std::string bytes;
  for (const std::uint16_t unit : units) {
    bytes += static_cast<char>(unit >> 8);
    bytes += static_cast<char>(unit & 0xFF);
  }
  return bytes;
}

// UTF-16 to UTF-8 sixteen units at a time: texts of every length up to 64 units
// (ASCII, the edges of the one-, two- and three-byte ranges, kana and kanji) with a
// surrogate, a pair or a cut pair at every place, in both byte orders; and pairs cut
// by the edge of a block of a stream. Each must give the scalar loop's bytes and the
// UTF-8 written here.
TEST_F(VectorPathsTest, Utf16ToUtf8GivesTheScalarBytesWithSurrogatesAnywhere) {
  if (widestVectorPaths() == VectorPaths::Scalar) GTEST_SKIP() << "only the scalar loops";
  static const std::uint16_t kUnits[] = {'a',    0x7F,   0x80,   0x7FF,  0x800,  0x3042, 0x6F22,
                                         0xD7FF, 0xE000, 0xFFFF, 0x00E9, 0xFF71, 0x0000, '\n'};
  const std::vector<std::vector<std::uint16_t>> surrogates = {
      {}, {0xD83D}, {0xDE00}, {0xD83D, 0xDE00}, {0xDBFF, 0xDFFF}, {0xDE00, 0xD83D}};
  Random random{std::mt19937(16)};
  // room: the memory sink's capacity at the start, 0 for room for the whole output.
  const auto check = [&](const std::vector<std::uint16_t>& units, bool fromStream,
                         const std::string& what, std::size_t startRoom = 0) {
    for (const bool big : {false, true}) {
      const std::string text = big ? utf16be(units) : utf16le(units);
      const char* input = big ? "UTF-16BE" : "UTF-16LE";
      // A leading U+FEFF is dropped, which the random texts never begin with.
      const std::string expected = utf8Of(units);
      // Room for the whole output from the start, and the tables of long input, so that
      // the loop takes whole runs of units straight to UTF-8.
      const std::size_t room = startRoom != 0 ? startRoom : 4 * text.size() + 16;
      const Outcome scalar = convert(input, "UTF-8", text, VectorPaths::Scalar,
                                     LongInputTables::Always, fromStream, room);
      ASSERT_EQ(scalar.out, expected) << input << ", " << what;
      for (const VectorPaths paths : {VectorPaths::Sse2, widestVectorPaths()}) {
        const Outcome vector =
            convert(input, "UTF-8", text, paths, LongInputTables::Always, fromStream, room);
        ASSERT_TRUE(vector == scalar)
            << input << ", " << what << ": " << difference(vector, scalar);
      }
    }
  };
  for (std::size_t length = 0; length <= 64; ++length) {
    for (int kind = 0; kind < 4; ++kind) {  // all three-byte, all ASCII, two-byte, mixed
      std::vector<std::uint16_t> base(length);
      for (std::uint16_t& unit : base) {
        const std::size_t pick = random() % std::size(kUnits);
        unit = kind == 0   ? static_cast<std::uint16_t>(0x3000 + random() % 0x7000)
               : kind == 1 ? static_cast<std::uint16_t>(1 + random() % 0x7F)
               : kind == 2 ? static_cast<std::uint16_t>(0x80 + random() % 0x780)
                           : kUnits[pick];
      }
      for (const std::vector<std::uint16_t>& surrogate : surrogates) {
        for (std::size_t at = 0; at <= length; ++at) {
          if (surrogate.empty() && at > 0) break;
          std::vector<std::uint16_t> units = base;
          units.insert(units.begin() + static_cast<std::ptrdiff_t>(at), surrogate.begin(),
                       surrogate.end());
          check(units, false,
                std::to_string(length) + " units of kind " + std::to_string(kind) +
                    ", surrogates at " + std::to_string(at));
        }
      }
    }
  }
  // A stream's blocks are 64 KiB: pairs and lone surrogates on either side of an edge,
  // after three-byte characters or ASCII.
  for (const std::uint16_t filler : {std::uint16_t{0x3042}, std::uint16_t{'a'}}) {
    for (const std::vector<std::uint16_t>& surrogate : surrogates) {
      for (std::size_t before = 32760; before <= 32770; ++before) {
        std::vector<std::uint16_t> units(before, filler);
        units.insert(units.end(), surrogate.begin(), surrogate.end());
        units.insert(units.end(), 40, 0x6F22);
        check(units, true, "edge of a block, " + std::to_string(before) + " units before");
      }
    }
  }
  // The run counts the output's room in bytes: a sink that starts small and grows
  // ends the room at every place of runs of ASCII, kana and pairs.
  std::vector<std::uint16_t> mixed;
  for (int piece = 0; piece < 12; ++piece) {
    mixed.insert(mixed.end(), 5 + 13 * piece % 70, static_cast<std::uint16_t>('a' + piece));
    mixed.insert(mixed.end(), 3 + 7 * piece % 40, static_cast<std::uint16_t>(0x3042 + piece));
    if (piece % 3 == 0) mixed.insert(mixed.end(), {0xD83D, 0xDE00});
    if (piece % 4 == 1) mixed.insert(mixed.end(), 9, 0x00E9);
  }
  for (std::size_t startRoom = 1; startRoom <= 160; ++startRoom)
    check(mixed, false, "a sink of " + std::to_string(startRoom) + " bytes at the start",
          startRoom);
}

}  // namespace
