// iconv(3)'s contract over yomel::Converter (the iconv section of include/yomel.h).
// The converter takes any piece and holds a cut character, and stages its output;
// iconv takes whole characters only and must have written the output of all it
// reports read. So the input goes in pieces small enough for their output to fit the
// room left (one byte at a time when it is small), the bytes of a cut character are
// given back (EINVAL at the end of the input), and the output of a character that
// does not fit even alone waits in the descriptor for the next call. Errors are errno
// values; nothing is thrown out of these functions.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "codecs/iso2022jp.h"
#include "library/converter.h"
#include "yomel.h"

namespace {

// What the descriptor does with invalid input and characters the target lacks.
enum class Policy { Stop, Ignore, Replace };

// The most output bytes one input byte gives (an ASCII byte after kanji into
// ISO-2022-JP: an escape sequence and the byte; a byte of half-width kana into UTF-8
// after a held surrogate), and a margin for a mark at the start.
constexpr std::size_t kBytesPerInputByte = 6;
constexpr std::size_t kMargin = 16;

bool sameLetters(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

// Splits "NAME//SUFFIX//..." into the name and the policy; false for a suffix that
// is not known.
bool splitName(const char* code, std::string& name, Policy* policy) {
  const std::string text = code;
  const std::size_t cut = text.find("//");
  name = text.substr(0, cut);
  std::size_t at = cut;
  while (at != std::string::npos) {
    const std::size_t next = text.find("//", at + 2);
    const std::string suffix =
        text.substr(at + 2, next == std::string::npos ? next : next - at - 2);
    at = next;
    if (policy == nullptr || suffix.empty()) continue;  // the source's suffixes mean nothing
    if (sameLetters(suffix, "IGNORE"))
      *policy = Policy::Ignore;
    else if (sameLetters(suffix, "REPLACE"))
      *policy = *policy == Policy::Ignore ? Policy::Ignore : Policy::Replace;
    else
      return false;
  }
  return true;
}

// Whether the bytes are whole ISO-2022-JP escape sequences and nothing else: the
// converter holds them for the character after them, but they are taken.
bool onlyEscapes(const std::uint8_t* bytes, std::size_t n) {
  if (n == 0 || n % 3 != 0) return false;
  for (std::size_t i = 0; i < n; i += 3) {
    if (bytes[i] != kEscape) return false;
  }
  return true;
}

}  // namespace

struct yomel_iconv_state {
  std::string from;
  std::string to;
  yomel::Options options;
  Policy policy = Policy::Stop;
  std::unique_ptr<yomel::Converter> converter;
  std::vector<std::uint8_t> pending;  // output that did not fit, for the next call
  std::size_t pendingAt = 0;
  std::size_t carried = 0;  // held escape sequences, reported read already
  bool fed = false;         // input given since the start or the last reset

  bool open() {
    converter = std::make_unique<yomel::Converter>(from.c_str(), to.c_str(), options);
    pending.clear();
    pendingAt = 0;
    carried = 0;
    fed = false;
    return converter->error() == yomel::Error::None;
  }
};

namespace {

bool isValid(yomel_iconv_t cd) {
  return cd != nullptr && cd != reinterpret_cast<yomel_iconv_t>(static_cast<std::intptr_t>(-1));
}

// Writes the waiting output into the caller's buffer; false while some still waits.
bool drainPending(yomel_iconv_state& cd, std::uint8_t*& out, std::size_t& room) {
  const std::size_t n = std::min(room, cd.pending.size() - cd.pendingAt);
  if (n > 0) std::memcpy(out, cd.pending.data() + cd.pendingAt, n);
  out += n;
  room -= n;
  cd.pendingAt += n;
  if (cd.pendingAt < cd.pending.size()) return false;
  cd.pending.clear();
  cd.pendingAt = 0;
  return true;
}

// One call of the converter, its output into the caller's buffer and what does not fit
// into the descriptor: the status once the staged output is all out (never OutputFull).
yomel::Status step(yomel_iconv_state& cd, const std::uint8_t* in, std::size_t n, bool last,
                   std::uint8_t*& out, std::size_t& room, std::size_t& replaced) {
  yomel::Progress progress;
  yomel::Status status = cd.converter->convert(in, n, out, room, last, progress);
  out += progress.written;
  room -= progress.written;
  replaced += progress.replaced;
  std::size_t read = progress.read;
  std::uint8_t spill[256];
  while (status == yomel::Status::OutputFull) {
    status =
        cd.converter->convert(in + read, last ? n - read : 0, spill, sizeof spill, last, progress);
    read += progress.read;
    replaced += progress.replaced;
    cd.pending.insert(cd.pending.end(), spill, spill + progress.written);
  }
  return status;
}

std::size_t failWith(int error) {
  errno = error;
  return static_cast<std::size_t>(-1);
}

}  // namespace

extern "C" {

yomel_iconv_t yomel_iconv_open(const char* tocode, const char* fromcode) {
  if (tocode == nullptr || fromcode == nullptr) {
    errno = EINVAL;
    return reinterpret_cast<yomel_iconv_t>(static_cast<std::intptr_t>(-1));
  }
  try {
    auto cd = std::make_unique<yomel_iconv_state>();
    if (!splitName(tocode, cd->to, &cd->policy) || !splitName(fromcode, cd->from, nullptr) ||
        cd->to.empty() || cd->from.empty()) {
      errno = EINVAL;
      return reinterpret_cast<yomel_iconv_t>(static_cast<std::intptr_t>(-1));
    }
    // The call has no options: the folder of the definition files may come from the
    // environment, as iconv's modules come from GCONV_PATH (not for a setuid program).
#if defined(__GLIBC__)
    const char* folder = secure_getenv("YOMEL_DEFINITION_FOLDER");
#else
    const char* folder = std::getenv("YOMEL_DEFINITION_FOLDER");
#endif
    if (folder != nullptr && *folder != '\0') cd->options.folder = folder;
    cd->options.invalidInput = true;
    cd->options.strict = cd->policy != Policy::Replace;
    if (!cd->open()) {
      errno = cd->converter->error() == yomel::Error::Memory ? ENOMEM : EINVAL;
      return reinterpret_cast<yomel_iconv_t>(static_cast<std::intptr_t>(-1));
    }
    return cd.release();
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return reinterpret_cast<yomel_iconv_t>(static_cast<std::intptr_t>(-1));
  }
}

int yomel_iconv_close(yomel_iconv_t cd) {
  if (!isValid(cd)) {
    errno = EBADF;
    return -1;
  }
  delete cd;
  return 0;
}

size_t yomel_iconv(yomel_iconv_t cd, char** inbuf, size_t* inleft, char** outbuf, size_t* outleft) {
  if (!isValid(cd)) return failWith(EBADF);
  try {
    yomel_iconv_state& d = *cd;
    const bool haveOut = outbuf != nullptr && *outbuf != nullptr && outleft != nullptr;
    std::uint8_t* out = haveOut ? reinterpret_cast<std::uint8_t*>(*outbuf) : nullptr;
    std::size_t room = haveOut ? *outleft : 0;
    std::size_t replaced = 0;
    const auto giveBack = [&] {
      if (haveOut) {
        *outbuf = reinterpret_cast<char*>(out);
        *outleft = room;
      }
    };

    if (inbuf == nullptr || *inbuf == nullptr) {  // the end: flush the shift state, reset
      if (!haveOut) {
        if (!d.open()) return failWith(ENOMEM);
        return 0;
      }
      if (!drainPending(d, out, room)) {
        giveBack();
        return failWith(E2BIG);
      }
      if (d.fed) {
        d.converter->keepHeld(d.carried);  // a cut character at the end was not read
        const yomel::Status status = step(d, nullptr, 0, true, out, room, replaced);
        if (status == yomel::Status::Failed) {
          giveBack();
          return failWith(EILSEQ);
        }
        if (!drainPending(d, out, room)) {
          giveBack();
          return failWith(E2BIG);
        }
      }
      giveBack();
      if (!d.open()) return failWith(ENOMEM);
      return replaced;
    }
    if (inleft == nullptr) return failWith(EINVAL);

    const auto* const begin = reinterpret_cast<const std::uint8_t*>(*inbuf);
    const std::size_t size = *inleft;
    // The converter's position of begin[0]: held escape sequences come before it.
    const std::uint64_t origin = d.converter->position() + d.carried;
    std::size_t done = 0;  // bytes of the input converted (or skipped)
    bool ignored = false;
    int error = 0;
    const auto settle = [&] {
      // Gives back the bytes of a cut character that this call read.
      const std::uint64_t at = d.converter->position();
      const std::size_t keep = at < origin ? static_cast<std::size_t>(origin - at) : 0;
      d.converter->keepHeld(keep);
      d.carried = keep;
      done = at > origin ? static_cast<std::size_t>(at - origin) : 0;
    };
    if (!drainPending(d, out, room)) error = E2BIG;
    std::size_t piece = 0;
    while (error == 0 && done < size) {
      if (room == 0) {
        error = E2BIG;
        break;
      }
      const std::size_t left = size - done;
      const std::size_t fits =
          room > kMargin + kBytesPerInputByte ? (room - kMargin) / kBytesPerInputByte : 1;
      piece = std::min(left, std::max(fits, piece));
      d.fed = true;
      const std::size_t before = done;
      const yomel::Status status = step(d, begin + done, piece, false, out, room, replaced);
      if (status == yomel::Status::Failed) {
        settle();
        error = EILSEQ;
        break;
      }
      const bool stopped = status == yomel::Status::Stopped;
      settle();
      if (stopped) {
        if (d.policy != Policy::Ignore) {
          d.converter->clearStop();
          // ISO-2022-JP: the converter stops before the escape sequences of the
          // character; iconv takes them and stops at the character itself.
          std::size_t escapes = 0;
          while (done + escapes + 3 <= size && begin[done + escapes] == kEscape) escapes += 3;
          const std::size_t keep = d.converter->held();
          if (escapes > 0 &&
              step(d, begin + done, escapes, false, out, room, replaced) ==
                  yomel::Status::InputUsed &&
              d.converter->held() == keep + escapes) {
            d.carried = keep + escapes;
            done += escapes;
          } else {
            d.converter->keepHeld(keep);
          }
          // The output before the character first; the next call stops at it again.
          error = d.pending.empty() ? EILSEQ : E2BIG;
          break;
        }
        const std::size_t skipped = d.converter->skip(begin + done, size - done);
        if (skipped == 0) {  // cannot be: the character was read whole
          error = EILSEQ;
          break;
        }
        ignored = true;
        d.carried = 0;
        done = static_cast<std::size_t>(d.converter->position() - origin);
        piece = 0;
        continue;
      }
      if (!d.pending.empty()) {
        error = E2BIG;
        break;
      }
      if (done == before) {
        if (before + piece < size) {
          // A longer character: a longer piece; with little room one byte longer, so
          // that a piece never completes more than one character.
          piece = fits == 1 ? piece + 1 : std::max<std::size_t>(piece * 2, 8);
          continue;
        }
        break;  // the end of the input cuts a character
      }
      piece = 0;
    }
    if (error == 0 && done < size) {
      // The end of the input cuts a character, given back unread; but whole escape
      // sequences are taken, and held again for the character after them.
      const std::size_t rest = size - done;
      const std::size_t keep = d.carried;
      if (onlyEscapes(begin + done, rest)) {
        const yomel::Status status = step(d, begin + done, rest, false, out, room, replaced);
        if (status == yomel::Status::InputUsed && d.converter->held() == keep + rest) {
          d.carried = keep + rest;
          done = size;
        } else {
          d.converter->keepHeld(keep);
          error = EINVAL;
        }
      } else {
        error = EINVAL;
      }
    }
    *inbuf += done;
    *inleft -= done;
    giveBack();
    if (error != 0) return failWith(error);
    if (ignored) return failWith(EILSEQ);
    return replaced;
  } catch (const std::bad_alloc&) {
    return failWith(ENOMEM);
  }
}

}  // extern "C"
