// A ready context from names and a source, driven in-process: the set-up selects both
// encodings before it touches the input, and a fatal end reaches the caller as
// RunEnded with the run's status.
#include <gtest/gtest.h>

#include <string>

#include "base/fatal.h"
#include "core/conversion_context.h"
#include "core/input_modes.h"

namespace {

// The pointer borrows from text, so the string must outlive every use of it, here until runDriver
// has read the input.
const std::uint8_t* bytesOf(const std::string& text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

// The length is passed explicitly because UTF-16 output holds zero bytes, at which a plain C
// string would end.
std::string collected(const ConversionContext& context) {
  return {reinterpret_cast<const char*>(context.sink.data()), context.sink.length};
}

TEST(ConversionSetup, ReadyContextDropsTheLeadingMarkAndWritesTheOutputsOwn) {
  const std::string input =
      "\xef\xbb\xbf"
      "A\xef\xbb\xbf";  // a leading U+FEFF, then one inside
  struct Case {
    OutputEncoding output;
    std::string expected;
  };
  // Both expected values are a mark, the letter A and the inner U+FEFF, two bytes each; the size 6
  // keeps the literal's zero byte from cutting it short.
  const Case cases[] = {
      {"UTF-16BE", std::string("\xfe\xff\x00\x41\xfe\xff", 6)},
      {EncodingKind::Utf16Le, std::string("\xff\xfe\x41\x00\xff\xfe", 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // The 1 given to the memory output is less than the six bytes expected, so it must not act as
    // a limit.
    ConversionContext context("UTF-8", c.output,
                              ConversionInput::memory(bytesOf(input), input.size()),
                              ConversionOutput::memory(1));
    runDriver(context);
    context.finishOutput();
    EXPECT_EQ(collected(context), c.expected);
  }
}

TEST(ConversionSetup, OutputWithoutAnEncoderIsRefusedBeforeTheInputIsOpened) {
  for (const char* output : {"E-Mail", "XML"}) {
    SCOPED_TRACE(output);
    testing::internal::CaptureStderr();
    // Stays -1 if nothing is thrown, which fails the status check below.
    int status = -1;
    try {
      // The missing path proves the order: opening it first would report the path instead of the
      // encoding.
      ConversionContext context("UTF-8", output, ConversionInput::openFile("/nonexistent/input"),
                                ConversionOutput::standardOutput());
    } catch (const RunEnded& end) {
      status = end.status;
    }
    EXPECT_EQ(status, 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: " + std::string(output) +
                  " is an input-only encoding and cannot be the output encoding\n");
  }
}

TEST(ConversionSetup, UnopenableInputEndsTheRunWithItsPath) {
  testing::internal::CaptureStderr();
  int status = -1;
  try {
    ConversionContext context("UTF-8", "UTF-8", ConversionInput::openFile("/nonexistent/input"),
                              ConversionOutput::standardOutput());
  } catch (const RunEnded& end) {
    status = end.status;
  }
  EXPECT_EQ(status, 2);
  // rfind from position 0 matches only at the start, leaving the system's error text after the
  // path unchecked.
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("/nonexistent/input: ", 0), 0u);
}

}  // namespace
