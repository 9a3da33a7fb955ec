// Content-Transfer-Encoding decoded as it streams: base64 and quoted-printable bodies
// fed line by line, their bytes handed on as they are decoded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Base64 of a body, read as Python's binascii.a2b_base64 reads it: white space and
// line ends are skipped, padding that completes a group ends it, any other '=' is
// skipped, and any other byte outside the alphabet is skipped and remembered. Text
// after the padding is decoded on (Python stops there).
class Base64Stream {
 public:
  // Appends the bytes that the text completes to out.
  void feed(std::string_view text, std::string& out);
  // Appends what a group left open still gives (two or three letters).
  void finish(std::string& out);
  bool skippedInvalid() const { return skipped_; }
  // The text ended in a letter that no other completed: six bits, no byte.
  bool endedInSpareLetter() const { return spare_; }

 private:
  void flushGroup(std::string& out);
  std::uint32_t value_ = 0;
  int letters_ = 0;
  int pads_ = 0;  // '=' since the last letter
  bool skipped_ = false;
  bool spare_ = false;
};

// Quoted-printable of a body, fed as the text of each line (in one or more pieces)
// and then its line end: "=XX" in either case is the byte, "=" at the end of a line
// joins the line to the next, "==" is one '=', any other "=" stays (so "= " before a
// line end is text), as Python's binascii.a2b_qp reads them.
class QuotedPrintableStream {
 public:
  void feed(std::string_view text, std::string& out);
  // The end of a line: its line end is appended unless the line ended in a soft break.
  void endLine(std::string_view lineEnd, std::string& out);
  // The end of the text: a soft break there is dropped, an unfinished "=X" kept.
  void finish(std::string& out);

 private:
  enum class State { Text, Equals, Hex };
  void flushPending(std::string& out);
  State state_ = State::Text;
  std::string pending_;  // "=" or "=X", not yet decided
};

// The bytes of the base64 text of an encoded word; false when it holds a byte outside
// the alphabet or cannot be base64 (a length of 4n+1 letters).
bool decodeWordBase64(std::string_view text, std::string& out);
// The bytes of the Q text of an encoded word: '_' is a space, "=XX" the byte.
void decodeWordQ(std::string_view text, std::string& out);

// The value of a hexadecimal digit in either case, -1 for any other byte: the =XX of
// quoted-printable and Q words, the %XX of RFC 2231 values.
int hexValue(char c);
