// The byte side of the MIME mode: the input read as raw lines in bounded pieces, and
// the output written either as raw bytes or as UTF-16 units through the run's encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/encoding_kind.h"

class ByteSource;
class ConversionContext;

// One piece of an input line: its bytes up to and including the line feed, or fewer
// where the line is longer than the piece may be (the rest follows in later pieces).
struct LinePiece {
  std::string bytes;
  bool startsLine = true;  // the piece is the beginning of its line
  bool endsLine = true;    // the piece holds the line's end (or the input's)
  // The line was empty: only "\n" or "\r\n".
  bool isBlank() const { return startsLine && (bytes == "\n" || bytes == "\r\n"); }
  // The line end at the end of the piece ("\r\n", "\n" or nothing) and the text before it.
  std::string_view lineEnd() const;
  std::string_view text() const;
};

// Reads the input as lines of bytes, looking one piece ahead so that a driver can
// test a line before it decides who takes it.
class LineReader {
 public:
  explicit LineReader(ByteSource& source) : source_(source) {}
  // The current piece, read at most max bytes long; false at the end of the input.
  bool peek(std::size_t max);
  const LinePiece& current() const { return piece_; }
  // The current piece is taken; the next peek reads the one after it.
  void take() { held_ = false; }
  // Whether the line before the current one was blank (or there was none).
  bool afterBlankLine() const { return afterBlank_; }

 private:
  ByteSource& source_;
  LinePiece piece_;
  bool held_ = false;
  bool ended_ = false;
  bool nextStartsLine_ = true;
  bool afterBlank_ = true;
  bool lastWasBlank_ = true;
};

// The run's output: raw bytes (lines passed through, structure), or units encoded in
// the output encoding. With UTF-16 output a raw byte is written as the unit of its
// value, so that the whole output is UTF-16. It remembers how many line ends the output ends with,
// so that a message can be closed by a blank line before the next "From " line.
class MimeOutput {
 public:
  explicit MimeOutput(ConversionContext& context) : context_(context) {}
  void raw(std::string_view bytes);
  void units(const Unit* units, std::size_t n);
  // Ends a run of encoded units: the encoder returns to ASCII (ISO-2022-JP) and writes
  // a surrogate it still holds, so that raw bytes may follow.
  void endUnits();
  // Line ends at the end of the output so far, counted up to two (CRs not counted).
  int trailingLineEnds() const { return trailing_; }
  ConversionContext& context() { return context_; }

 private:
  template <class T>
  void noteEnd(const T* data, std::size_t n);
  ConversionContext& context_;
  int trailing_ = 2;  // the start counts as after a blank line
};

// Converted text on its way out, watched line by line: a line that would read as the
// start of a message ("From " in an mbox) or as a delimiter of an open multipart
// ("--" and its boundary) gets a '>' before it, as an mbox writer escapes a "From "
// line, so that decoded text never changes the structure of the mailbox. Lines are
// compared by the bytes the output encoding writes for their ASCII characters. A
// U+FEFF that begins the text is dropped, as a plain conversion drops it.
class TextLines {
 public:
  explicit TextLines(MimeOutput& output);
  // The starts of lines to escape, for the text that follows (kept by the caller
  // until then); the text begins a line.
  void escapeLinesStarting(const std::vector<std::string>& starts);
  // The line that begins now stands as it came in the input: a "From " line there is
  // the input's own and stays, unless the text before it ends in a blank line (where
  // it would begin a message that the input does not have).
  void keepFromLine() { keepFrom_ = true; }
  bool atLineStart() const { return atLineStart_ && held_.empty(); }
  // The text written so far ends in a CR (as the output writes it).
  bool endsWithCr() const { return afterCr_; }
  void units(const Unit* units, std::size_t n);
  // Writes what is held and ends the run of units (MimeOutput::endUnits).
  void endUnits();

 private:
  // The ASCII byte that the output writes for the unit, or 0x80 for any other.
  unsigned narrow(Unit unit) const;
  bool endsLine(Unit unit) const;
  void takeAtLineStart(Unit unit);
  void release(bool escape);
  MimeOutput& output_;
  const std::vector<std::string>* starts_ = nullptr;
  bool otherLineEndsKnown_ = false;
  std::vector<Unit> held_;   // the start of the line, while it may begin one of starts_
  std::vector<bool> alive_;  // which of starts_ the held units still begin
  std::vector<Unit> out_;
  std::vector<Unit> otherLineEnds_;  // units the output writes as CR or LF, besides them
  bool atLineStart_ = true;
  bool keepFrom_ = false;
  bool lineHasText_ = false;    // the current line holds a unit besides its line end
  bool afterBlankLine_ = true;  // the line before the current one was blank
  bool afterCr_ = false;        // the last unit ended a line with CR: LF completes it
  bool atTextStart_ = true;     // nothing of the text written yet
  bool unicodeOutput_;
};
