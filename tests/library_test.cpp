// The library's converter (library/converter.h) against the engine as the program runs
// it: the same bytes and the same warnings, whatever the split of the input and the
// size of the output buffers; the same bytes from threads at once; problems as values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/stdout_stream.h"
#include "core/conversion_context.h"
#include "core/input_modes.h"
#include "library/converter.h"
#include "support/fixture_tables.h"
#include "support/table_images_in_use.h"
#include "tables/conversion_table.h"
#include "tables/table_cache.h"

namespace {

const std::string kDefinitions = YOMEL_SOURCE_DIR "/definitions/";

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every name of a plain encoding: the built-in forms, the first aliases and every
// shipped definition file.
std::vector<std::string> encodingNames() {
  std::vector<std::string> names = {"UTF-8",     "UTF-16",    "UTF-16BE", "UTF-16LE",
                                    "UTF-8-BOM", "Shift_JIS", "EUC-JP",   "ISO-2022-JP"};
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(kDefinitions))
    files.push_back(entry.path().stem().string());
  std::sort(files.begin(), files.end());
  names.insert(names.end(), files.begin(), files.end());
  return names;
}

// What the program gives: the bytes, the messages and whether the run ended early.
struct Outcome {
  std::string out;
  std::string messages;
  bool failed = false;
  std::vector<std::uint64_t> offsets;  // of the library's events
  bool hasOffsets = false;             // the offsets are to be compared
  bool listened = true;                // messages were collected
};

Outcome throughEngine(const std::string& from, const std::string& to, const std::string& bytes) {
  Outcome outcome;
  std::unique_ptr<ConversionContext> context;
  testing::internal::CaptureStderr();
  try {
    context = std::make_unique<ConversionContext>(
        from.c_str(), to.c_str(),
        ConversionInput::memory(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
        ConversionOutput::memory(16));
    context->convertStream();
    context->finishOutput();
  } catch (const RunEnded&) {
    outcome.failed = true;
  }
  outcome.messages = testing::internal::GetCapturedStderr();
  if (context && !outcome.failed)
    outcome.out.assign(reinterpret_cast<const char*>(context->sink.data()), context->sink.length);
  return outcome;
}

// The messages the program prints for the events.
void collectMessage(const yomel::Event& event, void* user) {
  auto* outcome = static_cast<Outcome*>(user);
  outcome->offsets.push_back(event.offset);
  std::string* messages = &outcome->messages;
  char line[64];
  if (event.kind == yomel::WarningKind::InvalidCharacter && event.unit > 0xFFFF)
    std::snprintf(line, sizeof line, "Warning: Invalid Character (U+%04X)\n", event.unit);
  else if (event.kind == yomel::WarningKind::InvalidCharacter)
    std::snprintf(line, sizeof line, "Warning: Invalid Character (UTF-16=0x%04x)\n", event.unit);
  else
    std::snprintf(line, sizeof line, "Warning: JIS X 0208-1978 detected\n");
  *messages += line;
}

// Feeds the converter the bytes cut before each offset of pieces (ascending, within
// the bytes), every output buffer of outputSize bytes; a fatal end keeps the output
// before it and adds its message.
void feedPieces(yomel::Converter& converter, const std::string& bytes,
                const std::vector<std::size_t>& pieces, std::size_t outputSize, Outcome& outcome) {
  std::vector<std::uint8_t> buffer(outputSize);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= pieces.size(); ++i) {
    const std::size_t end = i < pieces.size() ? pieces[i] : bytes.size();
    const bool last = i == pieces.size();
    for (;;) {
      yomel::Progress progress;
      const yomel::Status status = converter.convert(data + begin, end - begin, buffer.data(),
                                                     buffer.size(), last, progress);
      outcome.out.append(reinterpret_cast<const char*>(buffer.data()), progress.written);
      begin += progress.read;
      if (status == yomel::Status::Failed) {  // with the message the program prints
        outcome.failed = true;
        outcome.messages += converter.message() + "\n";
        return;
      }
      EXPECT_LE(begin, end);
      if (status == yomel::Status::OutputFull) continue;
      EXPECT_EQ(status, yomel::Status::InputUsed);
      EXPECT_EQ(begin, end);
      break;
    }
  }
}

// A converter's options that hand its events to collect with the outcome (none when
// collect is null), and find the shipped definition files.
yomel::Options collecting(Outcome& outcome, void (*collect)(const yomel::Event&, void*),
                          const std::string& folder = kDefinitions) {
  outcome.listened = collect != nullptr;
  yomel::Options options;
  options.folder = folder;
  options.onEvent = collect;
  options.user = &outcome;
  return options;
}

// The input cut before each offset of cuts (ascending; those past its end are left
// out), every output buffer of outputSize bytes. Without listen no callback is set,
// and the converter keeps no positions. Definition files are found in folder.
Outcome throughLibrary(const std::string& from, const std::string& to, const std::string& bytes,
                       const std::vector<std::size_t>& cuts, std::size_t outputSize,
                       bool listen = true, const std::string& folder = kDefinitions) {
  Outcome outcome;
  const yomel::Options options = collecting(outcome, listen ? collectMessage : nullptr, folder);
  yomel::Converter converter(from.c_str(), to.c_str(), options);
  EXPECT_EQ(converter.error(), yomel::Error::None) << converter.message();
  std::vector<std::size_t> pieces;
  for (std::size_t cut : cuts)
    if (cut < bytes.size()) pieces.push_back(cut);
  feedPieces(converter, bytes, pieces, outputSize, outcome);
  if (outcome.failed) outcome.out.clear();
  return outcome;
}

void expectSame(const Outcome& expected, const Outcome& got, const std::string& what) {
  ASSERT_EQ(expected.failed, got.failed) << what;
  ASSERT_EQ(expected.out, got.out) << what;
  if (got.listened) {
    ASSERT_EQ(expected.messages, got.messages) << what;
  }
  if (expected.hasOffsets && got.listened) {
    ASSERT_EQ(expected.offsets, got.offsets) << what;
  }
}

// The engine's outcome with the offsets of the events of one call of the library.
Outcome wholeWithOffsets(const std::string& from, const std::string& to, const std::string& text) {
  Outcome whole = throughEngine(from, to, text);
  whole.offsets = throughLibrary(from, to, text, {}, 1 << 16).offsets;
  whole.hasOffsets = true;
  return whole;
}

class Library : public ::testing::Test {
 protected:
  void SetUp() override { setDefinitionDirectory(kDefinitions); }
  void TearDown() override { setDefinitionDirectory(""); }
};

// Texts with every kind of trouble at every place a piece may end: lone lead bytes,
// cut sequences, escape sequences (the 1978 set, unknown ones, several in a row),
// characters beyond U+FFFF, lone surrogates, byte-order marks, and bytes no table maps.
std::vector<std::string> damagedTexts() {
  const std::string sjis = readFile(YOMEL_SOURCE_DIR "/samples/japanese.sjis.txt");
  const std::string utf8 = readFile(YOMEL_SOURCE_DIR "/samples/japanese.utf8.txt");
  return {
      "",
      "A\x1B$@\x1B@\"$(\x1B(B\xFF",
      "\xEF\xBB\xBF"
      "A\xE3\x81\x82\xF0\x9F\x98\x80\xED\xA0\x80\xC0\xAF\xE3\x81"
      "B\xF4\x90\x80"
      "\x80\xE3",
      "\xFF\xFE"
      "A\x00\x3D\xD8\x00\xDE\x00\xD8"
      "B\x00\x00\xDC\x42",
      "\xFE\xFF\x00"
      "A\xD8\x3D\xDE\x00\xDC\x00\x30\x42\xD8",
      "A\x82\xA0\x88\x9F\x82\x82\x82\xA0\xB1\x81\x5C\xFC\xFC\x80\xA0\x82",
      "\xA4\xA2\x8E\xB1\x8F\xB0\xA1\x8F\xA1\xA4\xA2\x80\xFF\x8F\xB0",
      "A\x1B$B$\"0!\x1B(J\\~\x1B$@$\"\x1B(I1\x1B(B\x1B$B\x1B(B\x1B$B\x7F\x7F\x0A$\"\x1B$B\x1B(",
      "\x1B$B\x1B$B\x1B$B$\"\x1B(B\x1B(B\x1B$A\x1B",
      // a high surrogate that the output holds until the end, and a byte after it
      std::string("\x00"
                  "A\x30\x42\xDB\x8D"
                  "J",
                  7),
      sjis.substr(0, 97) + "\x82" + utf8.substr(0, 50) + "\x1B$B$",
  };
}

// Every pair, every split into two pieces of every damaged text, output buffers of
// one byte: what one call gives.
TEST_F(Library, EverySplitOfDamagedTextsGivesWhatOneCallGives) {
  const std::vector<std::string> names = encodingNames();
  for (const std::string& text : damagedTexts()) {
    for (const std::string& from : names) {
      for (const std::string& to : names) {
        if (throughEngine(from, to, text).messages.find("input-only") != std::string::npos)
          continue;
        const Outcome whole = wholeWithOffsets(from, to, text);
        expectSame(whole, throughLibrary(from, to, text, {}, 1 << 16), from + " -> " + to);
        for (std::size_t cut = 0; cut <= text.size(); ++cut)
          expectSame(whole, throughLibrary(from, to, text, {cut}, 1),
                     from + " -> " + to + " cut at " + std::to_string(cut));
        std::vector<std::size_t> bytes;  // one byte at a time
        for (std::size_t i = 1; i < text.size(); ++i) bytes.push_back(i);
        expectSame(whole, throughLibrary(from, to, text, bytes, 1), from + " -> " + to + " bytes");
      }
    }
  }
}

// The sample texts, read as their own encoding and as every other, to every encoding:
// every split into two pieces with one-byte output buffers, and one byte at a time.
TEST_F(Library, EverySplitOfTheSamplesGivesWhatOneCallGives) {
  const std::vector<std::string> names = encodingNames();
  const std::pair<const char*, const char*> samples[] = {
      {"japanese.sjis.txt", "Shift_JIS"},        {"japanese.eucjp.txt", "EUC-JP"},
      {"japanese.iso2022jp.txt", "ISO-2022-JP"}, {"japanese.utf8.txt", "UTF-8"},
      {"prices.iso2022jp.txt", "ISO-2022-JP"},   {"prices.utf8.txt", "UTF-8"},
  };
  for (const auto& [file, encoding] : samples) {
    const std::string text = readFile(std::string(YOMEL_SOURCE_DIR "/samples/") + file);
    ASSERT_FALSE(text.empty()) << file;
    for (const std::string& to : names) {
      const Outcome whole = wholeWithOffsets(encoding, to, text);
      for (std::size_t cut = 0; cut <= text.size(); ++cut)
        expectSame(whole, throughLibrary(encoding, to, text, {cut}, 1),
                   std::string(file) + " -> " + to + " cut at " + std::to_string(cut));
    }
    for (const std::string& from : names) {
      for (const std::string& to : names) {
        const Outcome whole = wholeWithOffsets(from, to, text);
        std::vector<std::size_t> bytes;
        for (std::size_t i = 1; i < text.size(); ++i) bytes.push_back(i);
        expectSame(whole, throughLibrary(from, to, text, bytes, 3),
                   std::string(file) + " as " + from + " -> " + to);
        expectSame(whole, throughLibrary(from, to, text, bytes, 1, false),
                   std::string(file) + " as " + from + " -> " + to + ", no events");
      }
    }
  }
}

// Every shipped table through the library's converter, loaded from its image and
// parsed: the samples read as the table's encoding and written in it give the same
// bytes, messages and offsets either way. Every shipped table (an ISO-2022-JP file's
// base among them) is an image's when the images are in use.
TEST_F(Library, ShippedTablesConvertAlikeFromTheirImagesAndParsed) {
  std::vector<std::string> texts;
  for (const char* file :
       {"japanese.sjis.txt", "japanese.eucjp.txt", "japanese.utf8.txt", "prices.utf8.txt"}) {
    texts.push_back(readFile(std::string(YOMEL_SOURCE_DIR "/samples/") + file));
    ASSERT_FALSE(texts.back().empty()) << file;
  }
  for (const auto& entry : std::filesystem::directory_iterator(kDefinitions)) {
    const std::string name = entry.path().stem().string();
    {
      const TableImagesInUse inUse;
      clearTableCache();
      yomel::Options options;
      options.folder = kDefinitions;
      const yomel::Converter converter(name.c_str(), "UTF-8", options);
      ASSERT_EQ(converter.error(), yomel::Error::None) << converter.message();
      EXPECT_EQ(converter.context().inputTable->fromImage(), kTableImagesLinked) << name;
    }
    for (const std::string& text : texts) {
      for (const auto& [from, to] : {std::pair<std::string, std::string>{name, "UTF-8"},
                                     std::pair<std::string, std::string>{"UTF-8", name}}) {
        clearTableCache();
        const Outcome parsed = throughLibrary(from, to, text, {}, 1 << 16);
        clearTableCache();
        const TableImagesInUse inUse;
        expectSame(parsed, throughLibrary(from, to, text, {}, 1 << 16), from + " -> " + to);
      }
    }
  }
  clearTableCache();
}

// A shipped file copied into a folder the converter is pointed at loads from its image
// there; a copy with one mapping changed is parsed, and the change shows both ways.
TEST_F(Library, AnEditedCopyOfAShippedFileTakesEffect) {
  const TableImagesInUse inUse;
  clearTableCache();
  const std::string shipped = readFile(kDefinitions + "x-sjis-cp932.txt");
  std::string edited = shipped;
  ASSERT_NE(edited.find("\n0x82A0 0x3042\n"), std::string::npos);
  edited.replace(edited.find("\n0x82A0 0x3042\n"), 15, "\n0x82A0 0x3044\n");
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / "yomel-library-edited-copy";
  struct Case {
    const char* folder;
    const std::string* text;
    bool fromImage;
    std::string decoded;  // of 82 A0 82 A2
    std::string encoded;  // of U+3044
  };
  const Case cases[] = {
      {"copy", &shipped, kTableImagesLinked, "\xE3\x81\x82\xE3\x81\x84", "\x82\xA2"},
      {"edited", &edited, false, "\xE3\x81\x84\xE3\x81\x84", "\x82\xA0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::filesystem::path folder = root / c.folder;
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "x-sjis-cp932.txt", std::ios::binary) << *c.text;
    yomel::Options options;
    options.folder = folder.string();
    const yomel::Converter converter("x-sjis-cp932", "UTF-8", options);
    EXPECT_EQ(converter.context().inputTable->fromImage(), c.fromImage);
    EXPECT_EQ(
        throughLibrary("x-sjis-cp932", "UTF-8", "\x82\xA0\x82\xA2", {}, 64, true, folder.string())
            .out,
        c.decoded);
    EXPECT_EQ(
        throughLibrary("UTF-8", "x-sjis-cp932", "\xE3\x81\x84", {}, 64, true, folder.string()).out,
        c.encoded);
  }
  std::filesystem::remove_all(root);
  clearTableCache();
}

// Long input (through the tables that long input builds) in random pieces of every
// size into random output buffers.
TEST_F(Library, RandomSplitsOfLongInputGiveWhatOneCallGives) {
  std::mt19937 random(24);
  const std::pair<const char*, const char*> samples[] = {
      {"japanese.sjis.txt", "Shift_JIS"},
      {"japanese.eucjp.txt", "EUC-JP"},
      {"japanese.iso2022jp.txt", "ISO-2022-JP"},
      {"japanese.utf8.txt", "UTF-8"},
  };
  const char* outputs[] = {"UTF-8", "UTF-16LE", "Shift_JIS", "EUC-JP", "ISO-2022-JP"};
  for (const auto& [file, encoding] : samples) {
    std::string text;
    const std::string sample = readFile(std::string(YOMEL_SOURCE_DIR "/samples/") + file);
    while (text.size() < 200000) text += sample;
    for (const char* to : outputs) {
      const Outcome whole = wholeWithOffsets(encoding, to, text);
      for (int round = 0; round < 3; ++round) {
        std::vector<std::size_t> cuts;
        for (std::size_t at = 0;;) {
          at += 1 + random() % (round == 0 ? 7 : round == 1 ? 5000 : 100000);
          if (at >= text.size()) break;
          cuts.push_back(at);
        }
        expectSame(whole,
                   throughLibrary(encoding, to, text, cuts, 1 + random() % 70000, round != 1),
                   std::string(file) + " -> " + to);
      }
    }
  }
}

// The output written straight into the caller's buffer, staged where it does not fit:
// buffers below, at and above the least room written directly, and ones that take a
// whole chunk's output, give one call's bytes, each cut of the input alike.
TEST_F(Library, OutputBuffersOfEverySizeGiveTheSameBytes) {
  std::string text;
  const std::string sample = readFile(YOMEL_SOURCE_DIR "/samples/japanese.utf8.txt");
  while (text.size() < 300000) text += sample;
  for (const char* to : {"UTF-8", "UTF-16LE", "Shift_JIS", "ISO-2022-JP"}) {
    const Outcome whole = throughEngine("UTF-8", to, text);
    for (const std::size_t size :
         {std::size_t{1}, std::size_t{4096}, std::size_t{16383}, std::size_t{16384},
          std::size_t{16389}, std::size_t{65536}, std::size_t{100000}, std::size_t{1} << 20}) {
      const std::string what = std::string("UTF-8 -> ") + to + " into " + std::to_string(size);
      expectSame(whole, throughLibrary("UTF-8", to, text, {}, size), what);
      expectSame(whole, throughLibrary("UTF-8", to, text, {70001, 70002, 200000}, size),
                 what + " in pieces");
    }
  }
}

// The input modes as the program runs them: the driver over a stream of the bytes.
Outcome throughDriver(const std::string& from, const std::string& to, const std::string& bytes) {
  Outcome outcome;
  std::FILE* stream = bytes.empty() ? std::fopen("/dev/null", "rb")
                                    : fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
  std::unique_ptr<ConversionContext> context;
  testing::internal::CaptureStderr();
  try {
    context = std::make_unique<ConversionContext>(
        from.c_str(), to.c_str(), ConversionInput::stream(stream), ConversionOutput::memory(16));
    runDriver(*context);
    context->finishOutput();
  } catch (const RunEnded&) {
    outcome.failed = true;
  }
  outcome.messages = testing::internal::GetCapturedStderr();
  if (context)
    outcome.out.assign(reinterpret_cast<const char*>(context->sink.data()), context->sink.length);
  std::fclose(stream);
  return outcome;
}

// The events of a mode as the program prints them: a warning in words as it is.
void collectModeMessage(const yomel::Event& event, void* user) {
  if (event.kind != yomel::WarningKind::Message) {
    collectMessage(event, user);
    return;
  }
  static_cast<Outcome*>(user)->messages += std::string(event.message) + "\n";
}

// The input cut before each offset of cuts, every output buffer of outputSize bytes;
// a fatal end keeps the output before it, as the program does.
Outcome modeThroughLibrary(const std::string& from, const std::string& to, const std::string& bytes,
                           const std::vector<std::size_t>& cuts, std::size_t outputSize) {
  Outcome outcome;
  yomel::Options options;
  options.folder = kDefinitions;
  options.onEvent = collectModeMessage;
  options.user = &outcome;
  yomel::Converter converter(from.c_str(), to.c_str(), options);
  EXPECT_EQ(converter.error(), yomel::Error::None) << converter.message();
  feedPieces(converter, bytes, cuts, outputSize, outcome);
  return outcome;
}

// Every input mode, on the sample texts, the sample mailbox and the mail test documents
// (when ../shared/testdata is there), to three encodings: what the program gives, in
// one call, cut in two at every place (or at 150 of them in a long text), one
// byte at a time into one-byte output buffers, and in pieces across the detection
// windows.
TEST_F(Library, EverySplitOfTheModesGivesWhatTheProgramGives) {
  std::vector<std::pair<std::string, std::string>> texts;
  for (const char* file : {"japanese.sjis.txt", "japanese.eucjp.txt", "japanese.iso2022jp.txt",
                           "japanese.utf8.txt", "prices.utf8.txt", "mail.iso2022jp.mbox"})
    texts.emplace_back(file, readFile(std::string(YOMEL_SOURCE_DIR "/samples/") + file));
  texts.emplace_back("XML declaration",
                     "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<a>\x82\xa0</a>\n");
  texts.emplace_back("UCS-4 mark", std::string("\x00\x00\xFE\xFF"
                                               "abc",
                                               7));
  texts.emplace_back("empty", "");
  // Long enough for the windows of AUTO and of the first block to cut characters.
  std::string longText = "From a@b\nSubject: =?ISO-2022-JP?B?GyRCJCIbKEI=?=\n\n";
  while (longText.size() < 150000) longText += texts[3].second;
  texts.emplace_back("long", longText);
  const std::string mail = YOMEL_TESTDATA_DIR "/mail";
  if (std::filesystem::is_directory(mail)) {
    for (const auto& entry : std::filesystem::directory_iterator(mail))
      if (entry.path().extension() == ".eml" || entry.path().extension() == ".txt")
        texts.emplace_back(entry.path().filename().string(), readFile(entry.path().string()));
  } else {
    std::printf("[  SKIPPED ] the mail documents: no test data folder %s\n", mail.c_str());
  }
  std::mt19937 random(7);
  for (const char* from : {"-", "DEFAULT", "XML", "AUTO", "E-Mail", "MIME"}) {
    for (const char* to : {"UTF-8", "UTF-16LE", "ISO-2022-JP"}) {
      for (const auto& [name, text] : texts) {
        const std::string what = std::string(name) + " as " + from + " -> " + to;
        const Outcome program = throughDriver(from, to, text);
        expectSame(program, modeThroughLibrary(from, to, text, {}, 1 << 16), what);
        const std::size_t step = std::max<std::size_t>(1, text.size() / 150);
        for (std::size_t cut = 0; cut <= text.size(); cut += step)
          expectSame(program, modeThroughLibrary(from, to, text, {cut}, 1 + cut % 5),
                     what + " cut at " + std::to_string(cut));
        std::vector<std::size_t> cuts;
        if (text.size() <= 8000) {
          for (std::size_t i = 1; i < text.size(); ++i) cuts.push_back(i);
          expectSame(program, modeThroughLibrary(from, to, text, cuts, 1), what + " bytes");
        }
        cuts.clear();
        for (std::size_t at = 0;;) {
          at += 1 + random() % 3000;
          if (at >= text.size()) break;
          cuts.push_back(at);
        }
        expectSame(program, modeThroughLibrary(from, to, text, cuts, 1 + random() % 5000),
                   what + " in random pieces");
      }
    }
  }
}

// An output stream whose flushes append to the text.
std::unique_ptr<StdoutStream> streamInto(std::string& text) {
  auto stream = std::make_unique<StdoutStream>();
  stream->drainTo(
      [](void* user, const std::uint8_t* data, std::size_t n) {
        static_cast<std::string*>(user)->append(reinterpret_cast<const char*>(data), n);
      },
      &text);
  return stream;
}

std::FILE* streamOf(const std::string& bytes) {
  return bytes.empty() ? std::fopen("/dev/null", "rb")
                       : fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
}

// The program's run: the driver from a stream into a buffered output stream, whose
// partial output at a fatal end is what the loop had committed.
Outcome throughProgram(const std::string& from, const std::string& to, const std::string& bytes) {
  Outcome outcome;
  std::FILE* input = streamOf(bytes);
  const auto stream = streamInto(outcome.out);
  testing::internal::CaptureStderr();
  try {
    ConversionContext context(from.c_str(), to.c_str(), ConversionInput::stream(input),
                              ConversionOutput::standardOutput());
    context.sink.writeTo(*stream);
    runDriver(context);
    context.finishOutput();
  } catch (const RunEnded&) {
    outcome.failed = true;
  }
  outcome.messages = testing::internal::GetCapturedStderr();
  stream->flush();
  std::fclose(input);
  return outcome;
}

// A whole conversion in the calling thread (Converter::run) over a stream of the bytes,
// into an output stream; a fatal end keeps the output before it and adds its message,
// as the program prints it.
Outcome throughRun(const std::string& from, const std::string& to, const std::string& bytes,
                   bool listen = true) {
  Outcome outcome;
  const yomel::Options options = collecting(outcome, listen ? collectModeMessage : nullptr);
  yomel::Converter converter(from.c_str(), to.c_str(), options);
  EXPECT_EQ(converter.error(), yomel::Error::None) << converter.message();
  const auto stream = streamInto(outcome.out);
  std::FILE* input = streamOf(bytes);
  if (converter.run(ConversionInput::stream(input), *stream) == yomel::Status::Failed) {
    outcome.failed = true;
    outcome.messages += converter.message() + "\n";
  }
  EXPECT_TRUE(converter.started());
  stream->flush();
  std::fclose(input);
  return outcome;
}

// run() gives the program's bytes, warnings and partial output: for every mode and
// for plain pairs, on the samples, damaged texts and texts that end the run.
TEST_F(Library, RunGivesWhatTheProgramGives) {
  std::vector<std::pair<std::string, std::string>> texts;
  for (const char* file : {"japanese.sjis.txt", "japanese.eucjp.txt", "japanese.iso2022jp.txt",
                           "japanese.utf8.txt", "mail.iso2022jp.mbox"})
    texts.emplace_back(file, readFile(std::string(YOMEL_SOURCE_DIR "/samples/") + file));
  for (const std::string& damaged : damagedTexts()) texts.emplace_back("damaged", damaged);
  texts.emplace_back("UCS-4 mark", std::string("\x00\x00\xFE\xFF"
                                               "abc",
                                               7));
  texts.emplace_back("XML naming UTF-16", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>");
  texts.emplace_back("JIS pair without Shift_JIS",
                     "ab\x1b$B\x7f\x21"
                     "cd");
  texts.emplace_back("empty", "");
  std::string longText;
  while (longText.size() < 150000) longText += texts[0].second;
  texts.emplace_back("long", longText);
  for (const char* from :
       {"-", "XML", "AUTO", "E-Mail", "MIME", "Shift_JIS", "UTF-8", "ISO-2022-JP", "UTF-16"}) {
    for (const char* to : {"UTF-8", "UTF-16LE", "Shift_JIS", "ISO-2022-JP"}) {
      for (const auto& [name, text] : texts) {
        const std::string what = name + " as " + from + " -> " + to;
        const Outcome program = throughProgram(from, to, text);
        expectSame(program, throughRun(from, to, text), what);
        expectSame(program, throughRun(from, to, text, false), what + " without events");
      }
    }
  }
}

// run() takes a fresh converter, and an encoding without the strict policy; convert()
// after it is refused, as run() after convert() is.
TEST_F(Library, RunIsOneWholeConversion) {
  yomel::Options options;
  options.folder = kDefinitions;
  auto stream = std::make_unique<StdoutStream>();
  stream->setDiscard(true);
  const auto input = ConversionInput::memory(reinterpret_cast<const std::uint8_t*>("abc"), 3);
  std::uint8_t out[16];
  yomel::Progress progress;
  {
    yomel::Converter converter("UTF-8", "Shift_JIS", options);
    EXPECT_EQ(converter.run(input, *stream), yomel::Status::InputUsed);
    EXPECT_EQ(converter.convert(nullptr, 0, out, sizeof out, true, progress),
              yomel::Status::Failed);
    EXPECT_EQ(converter.error(), yomel::Error::Argument);
  }
  {
    yomel::Converter converter("UTF-8", "Shift_JIS", options);
    EXPECT_EQ(converter.convert(nullptr, 0, out, sizeof out, true, progress),
              yomel::Status::InputUsed);
    EXPECT_EQ(converter.run(input, *stream), yomel::Status::Failed);
    EXPECT_EQ(converter.error(), yomel::Error::Argument);
  }
  options.strict = true;
  yomel::Converter strict("UTF-8", "Shift_JIS", options);
  EXPECT_EQ(strict.run(input, *stream), yomel::Status::Failed);
  EXPECT_EQ(strict.error(), yomel::Error::Argument);
  EXPECT_FALSE(strict.started());
  // A file that cannot be opened fails before the output starts.
  options.strict = false;
  yomel::Converter missing("UTF-8", "Shift_JIS", options);
  EXPECT_EQ(missing.run(ConversionInput::openFile("/nonexistent/input"), *stream),
            yomel::Status::Failed);
  EXPECT_EQ(missing.error(), yomel::Error::Unreadable);
  EXPECT_EQ(missing.message(), "/nonexistent/input: No such file or directory");
  EXPECT_FALSE(missing.started());
}

// The strict policy and the report of invalid input take an encoding, not a mode.
TEST_F(Library, ModesRefuseTheStrictPolicy) {
  for (const bool strict : {false, true}) {
    yomel::Options options;
    options.folder = kDefinitions;
    options.strict = strict;
    options.invalidInput = !strict;
    const yomel::Converter converter("AUTO", "UTF-8", options);
    EXPECT_EQ(converter.error(), yomel::Error::Argument);
    EXPECT_NE(converter.message().find("input mode"), std::string::npos) << converter.message();
  }
}

// As on the command line, "-" and DEFAULT as the output name are Windows-31J.
TEST_F(Library, DefaultOutputIsWindows31J) {
  const std::string text = readFile(YOMEL_SOURCE_DIR "/samples/japanese.utf8.txt");
  const Outcome windows31j = throughLibrary("UTF-8", "Windows-31J", text, {}, 1 << 16);
  for (const char* to : {"-", "DEFAULT", "default"})
    expectSame(windows31j, throughLibrary("UTF-8", to, text, {}, 1 << 16), to);
}

// A converter closed in the middle of a mode's input, its driver waiting for more.
TEST_F(Library, ModeClosedInTheMiddle) {
  const std::string text = readFile(YOMEL_SOURCE_DIR "/samples/mail.iso2022jp.mbox");
  for (const char* from : {"E-Mail", "MIME", "AUTO"}) {
    yomel::Options options;
    options.folder = kDefinitions;
    yomel::Converter converter(from, "UTF-8", options);
    std::uint8_t out[8];
    yomel::Progress progress;
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    EXPECT_EQ(converter.convert(data, text.size() / 2, out, sizeof out, false, progress),
              yomel::Status::InputUsed)
        << from;
    // And one closed with its output waiting for room.
    yomel::Converter waiting(from, "UTF-8", options);
    EXPECT_EQ(waiting.convert(data, text.size(), out, sizeof out, true, progress),
              yomel::Status::OutputFull)
        << from;
  }
}

// Sixteen threads, two converters each, on long and short text while the tables are
// loaded and their long-input arrays worked out for the first time: the bytes of one
// converter alone. (The ThreadSanitizer build runs this test too.)
TEST_F(Library, ThreadsGiveTheBytesOfOneConverter) {
  const std::string sjis = readFile(YOMEL_SOURCE_DIR "/samples/japanese.sjis.txt");
  const std::string utf8 = readFile(YOMEL_SOURCE_DIR "/samples/japanese.utf8.txt");
  std::string longSjis, longUtf8;
  while (longSjis.size() < 100000) longSjis += sjis;
  while (longUtf8.size() < 100000) longUtf8 += utf8;
  struct Job {
    const char* from;
    const char* to;
    const std::string* text;
  };
  const Job jobs[] = {{"Shift_JIS", "UTF-8", &longSjis},        {"UTF-8", "ISO-2022-JP", &longUtf8},
                      {"UTF-8", "EUC-JP", &longUtf8},           {"Shift_JIS", "ISO-2022-JP", &sjis},
                      {"x-sjis-jdk1.1.7", "UTF-16", &longSjis}, {"UTF-8", "Shift_JIS", &utf8}};
  std::vector<Outcome> expected;
  for (const Job& job : jobs)
    expected.push_back(throughLibrary(job.from, job.to, *job.text, {}, 4096));
  clearTableCache();
  constexpr int kThreads = 16;
  std::vector<std::vector<Outcome>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < 2; ++k) {
        const Job& job = jobs[(t + k) % std::size(jobs)];
        got[t].push_back(throughLibrary(job.from, job.to, *job.text, {7, 5000, 40000}, 1000));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < 2; ++k) {
      const std::size_t job = static_cast<std::size_t>(t + k) % std::size(jobs);
      expectSame(expected[job], got[t][k], std::string(jobs[job].from) + " -> " + jobs[job].to);
    }
  }
}

}  // namespace

namespace {

struct Pieces {
  std::string out;
  std::vector<yomel::Event> events;
  std::vector<yomel::Status> stops;  // the statuses other than InputUsed and OutputFull
  std::size_t replaced = 0;
};

void keepEvent(const yomel::Event& event, void* user) {
  static_cast<std::vector<yomel::Event>*>(user)->push_back(event);
}

// One byte at a time, one-byte output buffers, going on after every stop.
Pieces convertByBytes(yomel::Converter& converter, const std::string& text) {
  Pieces run;
  std::uint8_t byte = 0;
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::size_t at = 0; at <= text.size();) {
    const bool last = at == text.size();
    yomel::Progress progress;
    const yomel::Status status =
        converter.convert(data + at, last ? 0 : 1, &byte, 1, last, progress);
    run.out.append(reinterpret_cast<const char*>(&byte), progress.written);
    run.replaced += progress.replaced;
    at += progress.read;
    if (status == yomel::Status::Stopped || status == yomel::Status::Failed)
      run.stops.push_back(status);
    if (status == yomel::Status::Failed) break;
    if (last && status == yomel::Status::InputUsed) break;
    if (!last && status == yomel::Status::InputUsed && progress.read == 0) ++at;
  }
  return run;
}

}  // namespace

// Fatal conditions come back as an error code and the program's message; nothing is
// written to standard error.
TEST_F(Library, FatalConditionsAreValues) {
  struct Case {
    const char* from;
    const char* to;
    std::string folder;
    yomel::Error error;
    const char* message;
  };
  const std::string longName(300, 'x');
  const Case cases[] = {
      {"no-such-encoding", "UTF-8", kDefinitions, yomel::Error::Name, "unknown encoding"},
      {"UTF-8", "XML", kDefinitions, yomel::Error::Name, "input-only encoding"},
      {longName.c_str(), "UTF-8", kDefinitions, yomel::Error::Name, "encoding name too long"},
      {"Shift_JIS", "UTF-8", "/nonexistent/folder", yomel::Error::Name, "unknown encoding"},
      {"bad-line", "UTF-8", kDefinitions, yomel::Error::Definition,
       "Syntax Error in conversion table [0x81 zz\n]"},
      {"UTF-8", "bad-family", kDefinitions, yomel::Error::Definition,
       "Unknown encoding KOI8 in definition file <memory>/bad-family.txt"},
      {"UTF-8", "no-family", kDefinitions, yomel::Error::Definition, "sets no encoding family"},
  };
  for (const Case& c : cases) {
    yomel::Options options;
    options.folder = c.folder;
    options.texts = {{"bad-line", "Shift_JIS\n0x41 0x0041\n0x81 zz\n"},
                     {"bad-family", "KOI8\n"},
                     {"no-family", ""}};
    testing::internal::CaptureStderr();
    yomel::Converter converter(c.from, c.to, options);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.from;
    EXPECT_EQ(converter.error(), c.error) << c.from << " -> " << c.to;
    EXPECT_NE(converter.message().find(c.message), std::string::npos) << converter.message();
    std::uint8_t out[4];
    yomel::Progress progress;
    EXPECT_EQ(converter.convert(out, 0, out, sizeof out, true, progress), yomel::Status::Failed);
  }
  // A failure in the middle of the input: a JIS pair that has no Shift_JIS form.
  yomel::Options options;
  options.folder = kDefinitions;
  yomel::Converter converter("ISO-2022-JP", "UTF-8", options);
  testing::internal::CaptureStderr();
  const Pieces run = convertByBytes(converter, "A\x1B$B\x7F\x7F");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(run.stops, std::vector<yomel::Status>{yomel::Status::Failed});
  EXPECT_EQ(converter.error(), yomel::Error::Input);
  EXPECT_EQ(converter.message(), "Internal Error in JIS2SJ");
}

// Warnings arrive as events with the offset of their character in the whole input,
// whatever the pieces; under the strict policy the conversion stops before the
// character and writes it replaced when called again. Definition texts in memory
// may name one another as the base of ISO-2022-JP.
// What a table encoder holds for the next unit goes from one piece to the next: a
// half-width kana waits for its sound mark, a high surrogate for its low one.
TEST(LibraryPieces, HeldUnitsJoinAcrossPieces) {
  yomel::Options options;
  options.folder = kDefinitions;
  yomel::Converter toJis("UTF-8", "ISO-2022-JP", options);
  ASSERT_EQ(toJis.error(), yomel::Error::None) << toJis.message();
  EXPECT_EQ(convertByBytes(toJis, "ｶﾞﾊﾟｶ").out, "\x1B$B%,%Q%+\x1B(B");
  std::vector<yomel::Event> events;
  options.onEvent = keepEvent;
  options.user = &events;
  yomel::Converter toSjis("UTF-16BE", "Shift_JIS", options);
  ASSERT_EQ(toSjis.error(), yomel::Error::None) << toSjis.message();
  const Pieces run = convertByBytes(toSjis, std::string("\0a\xD8\x3C\xDF\x63\0b", 8));
  EXPECT_EQ(run.out, "a?b");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].unit, 0x1F363u);
  EXPECT_EQ(events[0].offset, 2u);  // the high surrogate's
}

TEST_F(Library, WarningsAreEventsWithTheirOffsets) {
  const std::string ascii = "Shift_JIS\n" + asciiMappingLines();
  for (const bool strict : {false, true}) {
    std::vector<yomel::Event> events;
    yomel::Options options;
    options.folder = "/nonexistent/";
    options.texts = {{"ascii", ascii}, {"jis-ascii", "ISO-2022-JP\nascii\n"}};
    options.onEvent = keepEvent;
    options.user = &events;
    options.strict = strict;
    yomel::Converter toAscii("UTF-8", "ascii", options);
    ASSERT_EQ(toAscii.error(), yomel::Error::None) << toAscii.message();
    // a, e acute (2 bytes), hiragana a (3 bytes), b, a character beyond U+FFFF (two
    // units, refused as one character), c.
    const Pieces run = convertByBytes(toAscii,
                                      "a\xC3\xA9\xE3\x81\x82"
                                      "b\xF0\x9F\x98\x80"
                                      "c");
    EXPECT_EQ(run.out, "a??b?c");
    EXPECT_EQ(run.replaced, 3u);
    ASSERT_EQ(events.size(), 3u);
    const std::uint64_t offsets[] = {1, 3, 7};
    const unsigned units[] = {0xE9, 0x3042, 0x1F600};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(events[i].kind, yomel::WarningKind::InvalidCharacter);
      EXPECT_EQ(events[i].offset, offsets[i]) << i;
      EXPECT_EQ(events[i].unit, units[i]) << i;
    }
    EXPECT_EQ(run.stops.size(), strict ? 3u : 0u);  // once per character
    events.clear();
    yomel::Converter fromJis("jis-ascii", "UTF-8", options);
    ASSERT_EQ(fromJis.error(), yomel::Error::None) << fromJis.message();
    EXPECT_EQ(convertByBytes(fromJis, "AB\x1B$@!!\x1B(BC").out,
              "AB\xEF\xBF\xBE"
              "C");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, yomel::WarningKind::Jis1978);
    EXPECT_EQ(events[0].offset, 5u);  // the first character read in the 1978 set
  }
}
