/*
 * Turns base64 and quoted-printable text back into bytes, in two ways. Bodies pass through stream
 * objects that keep an unfinished group or escape between calls, so the text may be cut at any
 * point, and finish settles what is still open. Encoded words are decoded whole by functions that
 * keep no state. Bad input is met differently: the body streams carry on past it, while a base64
 * word is rejected.
 */
#include "mail/mime_transfer.h"

#include <array>

#include "base/base64.h"

namespace {

// The value of each byte in base64: 0-63, -1 for '=', -2 for white space, -3 otherwise.
int base64Value(char c) {
  const int v = kBase64Values[static_cast<unsigned char>(c)];
  if (v != kBase64Other) return v;
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' ? -2 : -3;
}

}  // namespace

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes are taken from the top of value_: two letters hold 12 bits, so the shift is 4; three
// hold 18, so the shifts are 10 and 2. Bits left over are dropped, and a single letter gives
// nothing.
void Base64Stream::flushGroup(std::string& out) {
  // Two letters give one byte, three give two.
  if (letters_ >= 2) out.push_back(static_cast<char>(value_ >> (letters_ * 6 - 8)));
  if (letters_ >= 3) out.push_back(static_cast<char>(value_ >> (letters_ * 6 - 16)));
  value_ = 0;
  letters_ = 0;
}

void Base64Stream::feed(std::string_view text, std::string& out) {
  for (const char c : text) {
    const int v = base64Value(c);
    if (v >= 0) {
      value_ = value_ << 6 | static_cast<std::uint32_t>(v);
      pads_ = 0;
      if (++letters_ == 4) {
        out.push_back(static_cast<char>(value_ >> 16));
        out.push_back(static_cast<char>(value_ >> 8));
        out.push_back(static_cast<char>(value_));
        value_ = 0;
        letters_ = 0;
      }
    } else if (v == -1) {
      // Padding that completes a group ends it; any other '=' is skipped.
      if (letters_ >= 2 && letters_ + ++pads_ >= 4) {
        // For "QQ==" the sum is 3 at the first '=' and 4 at the second, which writes the one byte
        // 'A'.
        flushGroup(out);
        pads_ = 0;
      }
    } else if (v == -3) {
      skipped_ = true;
    }
  }
}

void Base64Stream::finish(std::string& out) {
  // Must come before flushGroup, which sets letters_ back to 0.
  spare_ = letters_ == 1;
  flushGroup(out);
}

void QuotedPrintableStream::flushPending(std::string& out) {
  out += pending_;
  pending_.clear();
  state_ = State::Text;
}

void QuotedPrintableStream::feed(std::string_view text, std::string& out) {
  for (const char c : text) {
    switch (state_) {
      case State::Text:
        if (c == '=') {
          pending_.assign(1, '=');
          state_ = State::Equals;
        } else {
          out.push_back(c);
        }
        break;
      case State::Equals:
        if (hexValue(c) >= 0) {
          pending_.push_back(c);
          state_ = State::Hex;
        } else if (c == '=') {  // "==" is one '=', as binascii.a2b_qp reads it
          out.push_back('=');
          pending_.clear();
          state_ = State::Text;
        } else {
          flushPending(out);
          feed(std::string_view(&c, 1), out);
        }
        break;
      case State::Hex:
        if (hexValue(c) >= 0) {
          out.push_back(static_cast<char>(hexValue(pending_[1]) * 16 + hexValue(c)));
          pending_.clear();
          state_ = State::Text;
        } else {
          flushPending(out);
          // The state is Text again, so the byte is read afresh, one call deep: in "=4=41" the
          // second '=' opens a new escape and the result is "=4A".
          feed(std::string_view(&c, 1), out);
        }
        break;
    }
  }
}

void QuotedPrintableStream::endLine(std::string_view lineEnd, std::string& out) {
  // An "=X" cut by the line end is in state Hex, not Equals, so it stays as text and keeps its
  // line end.
  const bool soft = state_ == State::Equals;
  if (soft) {
    pending_.clear();
    state_ = State::Text;
    return;
  }
  flushPending(out);
  out += lineEnd;
}

void QuotedPrintableStream::finish(std::string& out) {
  if (state_ == State::Equals) {
    pending_.clear();
    state_ = State::Text;
    return;
  }
  flushPending(out);
}

// When the result is false, out may already hold bytes decoded before the failure.
bool decodeWordBase64(std::string_view text, std::string& out) {
  std::size_t letters = 0;
  std::uint32_t value = 0;
  int open = 0;
  bool padded = false;
  for (const char c : text) {
    const int v = base64Value(c);
    if (v == -1) {
      // The number of '=' is not checked: "QQ", "QQ=" and "QQ==" all give 'A'.
      padded = true;
      continue;
    }
    if (v < 0 || padded) return false;  // outside the alphabet, or a letter after '='
    ++letters;
    value = value << 6 | static_cast<std::uint32_t>(v);
    if (++open == 4) {
      out.push_back(static_cast<char>(value >> 16));
      out.push_back(static_cast<char>(value >> 8));
      out.push_back(static_cast<char>(value));
      value = 0;
      open = 0;
    }
  }
  if (open == 1) return false;
  if (open >= 2) out.push_back(static_cast<char>(value >> (open * 6 - 8)));
  if (open >= 3) out.push_back(static_cast<char>(value >> (open * 6 - 16)));
  // Empty text succeeds with no bytes, but text of nothing but '=' fails.
  return letters > 0 || text.empty();
}

void decodeWordQ(std::string_view text, std::string& out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '_') {
      out.push_back(' ');
    } else if (c == '=' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
               hexValue(text[i + 2]) >= 0) {
      // Both digits must lie inside the text, so a "=4" at its end stays as written.
      out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
}
