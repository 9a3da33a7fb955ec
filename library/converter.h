// The engine as a library: a converter over the caller's buffers. It takes the input
// in pieces of any size and gives the output into buffers of any size; the bytes are
// the same whatever the split. Problems are values: warnings go to a callback as
// events, fatal conditions become an error code and a message, and nothing is written
// to standard error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "core/conversion_context.h"
#include "tables/definition_source.h"

namespace yomel {

class ModeConversion;

enum class Error { None, Name, Definition, Unreadable, Input, Memory, Argument, Internal };

enum class Status {
  InputUsed,   // every byte given was taken (some may be held for the next piece)
  OutputFull,  // the output buffer is full: call again with more room
  Stopped,     // under the strict policy, stopped before a character that the output
               // encoding cannot hold; call again to write it replaced and go on
  Failed,      // a fatal error: see error() and message()
};

// A warning of the conversion: what it is, the unit concerned (for an invalid
// character), and the byte offset in the whole input of the character it concerns.
// For an input mode, the offset is that of the next byte its driver reads, and a
// warning in words (WarningKind::Message) has its text, without the line feed, in
// message, valid during the callback.
struct Event {
  WarningKind kind;
  unsigned unit;
  std::uint64_t offset;
  const char* message = nullptr;
};

struct Options {
  std::string folder;  // where definition files are found; empty: YOMEL_DEFINITION_FOLDER
  std::vector<std::pair<std::string, std::string>> texts;  // definition texts by name
  void (*onEvent)(const Event& event, void* user) = nullptr;
  void* user = nullptr;
  bool strict = false;  // stop before a character that the output cannot hold
  // Also report invalid input (a code that no table maps, an ill-formed UTF-8
  // sequence): a stop before it under the strict policy, a replaced character otherwise
  // (iconv's EILSEQ on input). Not an event: events stay the program's warnings.
  bool invalidInput = false;

  // For a caller that runs whole conversions in its own thread (run() below), as the
  // command line does:
  // where the names come from: the user's names that select nothing end the
  // conversion with the closest accepted name (NameSource::User);
  NameSource names = NameSource::Input;
  // definition files found as the calling thread finds them (beside the program, or
  // in setDefinitionDirectory's folder), not through folder and texts;
  bool threadDefinitions = false;
  // whether events carry their offsets, which cost a store per character;
  bool offsets = true;
  // the output already has its byte-order mark (another conversion's output is at its
  // head), so none is written;
  bool markWritten = false;
  // a filter that sees every unit between the decoders and the encoder (not with the
  // strict policy or invalidInput).
  UnitFilter* unitFilter = nullptr;
};

struct Progress {
  std::size_t read = 0;
  std::size_t written = 0;
  std::size_t replaced = 0;
};

class Converter final : private WarningListener {
 public:
  // Opens a converter from the input encoding to the output one: any name the program
  // takes (the tables, their aliases, the Unicode forms, every definition file, and as
  // input the modes "-"/DEFAULT, XML, AUTO, E-Mail and MIME, whose driver runs on a
  // thread of the converter's own while convert waits for it; the strict policy and
  // invalidInput take encodings only). A failure is kept in error() and message().
  Converter(const char* from, const char* to, const Options& options);
  ~Converter();
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts from the input piece into the output buffer. last marks the piece after
  // which no input comes: what the output owes at its end is then written.
  Status convert(const std::uint8_t* input, std::size_t inputSize, std::uint8_t* output,
                 std::size_t outputSize, bool last, Progress& progress);

  // Runs the whole conversion in the calling thread, an input mode's driver or the
  // plain loop alike: reads the input (a file it opens and closes, a C stream, or
  // memory) and writes straight into the output stream's buffer, which the caller
  // flushes. The events come as they are met. A fatal error gives Status::Failed
  // after the output written before it; otherwise Status::InputUsed. Once per
  // converter, and not mixed with convert(); the strict policy and invalidInput take
  // convert() only.
  Status run(const ConversionInput& input, StdoutStream& output);
  // Whether a run got as far as its output: the input attached and the byte-order
  // mark written (for a caller that writes several conversions into one output).
  bool started() const { return started_; }
  // The conversion's state, for a caller that reads it after a run.
  const ConversionContext& context() const { return context_; }

  // For the iconv interface, which takes whole characters only and hands back the
  // bytes it did not convert. position(): the input bytes converted so far, skipped
  // ones included; held(): the bytes after them that the converter holds (a cut
  // character); keepHeld(n) gives back all but the first n of them, as if never read.
  std::uint64_t position() const { return consumed_; }
  std::size_t held() const { return held_.size(); }
  void keepHeld(std::size_t n) {
    if (n < held_.size()) held_.resize(n);
  }
  // After YOMEL_STOPPED: the character stopped at stops the conversion again when it is
  // met again, instead of going on replaced.
  void clearStop() { letThrough_ = firstAtStop_ = false; }
  // After YOMEL_STOPPED: reads the character stopped at, from the held bytes and then
  // the n bytes at p, and drops it (its escape sequences still change the shift
  // state). Returns the bytes of p it took, or 0 when they do not complete it.
  std::size_t skip(const std::uint8_t* p, std::size_t n);

  Error error() const { return error_; }
  const std::string& message() const { return message_; }

 private:
  void heard(const Warning& warning) override;
  void told(const char* message) override;
  Status convertMode(const std::uint8_t* input, std::size_t inputSize, std::uint8_t* output,
                     std::size_t outputSize, bool last, Progress& progress);
  // Converts from the memory; false when strict conversion stopped in it.
  bool run(const std::uint8_t* data, std::size_t size, bool moreFollows);
  void runUnchecked(const std::uint8_t* data, std::size_t size, bool moreFollows);
  Status fail(Error error, std::string message);
  // Before the first piece: the staging block, or the mode's driver.
  bool startPieces();
  template <class Step>
  bool guarded(Step&& step);

  DefinitionSource source_;
  ConversionContext context_;
  Options options_;
  Error error_ = Error::None;
  std::string message_;

  std::vector<std::uint8_t> held_;  // the start of a character cut by a piece's end
  std::size_t drained_ = 0;         // staged output already given out
  std::uint64_t consumed_ = 0;      // input bytes taken before the memory being run
  const std::uint8_t* runBegin_ = nullptr;
  // consumed_ when the memory at runBegin_ began to run: the offsets of what the end of
  // the output warns of (a unit the encoder held) count from the last run, which
  // consumed_ has already passed then.
  std::uint64_t consumedAtRun_ = 0;
  bool finishing_ = false;    // in finishOutput, whose memory may be an earlier call's
  bool started_ = false;      // the byte-order mark decided and written
  bool finished_ = false;     // the last piece converted and the end written
  bool stopped_ = false;      // the strict policy stopped at stopAt_
  bool letThrough_ = false;   // the character at stoppedAt_ is written replaced
  bool firstAtStop_ = false;  // its first event is still to come again
  std::uint64_t stoppedAt_ = 0;
  bool quiet_ = false;                        // a conversion run again: its events were heard
  bool pieces_ = false;                       // convert() has been called
  bool running_ = false;                      // within run()
  bool ran_ = false;                          // run() has been called
  DefinitionSource* definitions_ = &source_;  // the definition files of every call
  std::size_t stopAt_ = 0;                    // within the memory being run
  std::size_t replaced_ = 0;
  bool invalidInputSeen_ = false;  // invalid input at invalidInputAt_ was counted
  std::uint64_t invalidInputAt_ = 0;
  // An input mode's driver, for an input name that selects one; last, so that it ends
  // before the context it converts.
  // Deleted through the function that made it, so that a converter that never
  // converts in pieces does not bring in the mode's thread.
  using ModePointer = std::unique_ptr<ModeConversion, void (*)(ModeConversion*)>;
  ModePointer mode_{nullptr, nullptr};
};

}  // namespace yomel
