// The byte side of the MIME mode: the input read as raw lines in bounded pieces, and
// the output written either as raw bytes or as UTF-16 units through the run's encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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
