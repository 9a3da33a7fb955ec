// The base64 alphabet (RFC 4648), shared by the encoded words of both mail modes and
// the MIME mode's transfer decoding.
#pragma once

#include <array>
#include <cstdint>

// The value of each byte in base64: 0-63 for a letter, kBase64Pad for '=', and
// kBase64Other for every other byte.
inline constexpr int kBase64Pad = -1;
inline constexpr int kBase64Other = -2;
inline constexpr auto kBase64Values = [] {
  std::array<std::int8_t, 256> values{};
  for (auto& v : values) v = kBase64Other;
  for (int c = 'A'; c <= 'Z'; ++c) values[c] = static_cast<std::int8_t>(c - 'A');
  for (int c = 'a'; c <= 'z'; ++c) values[c] = static_cast<std::int8_t>(c - 'a' + 26);
  for (int c = '0'; c <= '9'; ++c) values[c] = static_cast<std::int8_t>(c - '0' + 52);
  values['+'] = 62;
  values['/'] = 63;
  values['='] = kBase64Pad;
  return values;
}();
