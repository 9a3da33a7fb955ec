// A small reader of a mailbox's structure for the MIME fuzz target, written apart
// from the program's own walker so that the two can be held against each other:
// messages split at mbox "From " lines that follow a blank line, each header
// section up to its blank line, multipart bodies split at their boundary lines
// (an enclosing boundary ends an inner part too) and message/rfc822 bodies read as
// messages. It reads the same way the output of a conversion and its input, and
// knows nothing about charsets: parts are byte ranges of the text read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fuzz {

struct MailPart {
  std::vector<std::string_view> fields;  // each field with its continuation lines
  std::string_view whole;                // the part's header and body
  std::string type;                      // the media type in lower case, defaulted
  std::string boundary;                  // of a multipart, unquoted
  std::string charset;                   // the first charset parameter, in lower case
  std::string encoding;                  // the Content-Transfer-Encoding in lower case
  bool multipart = false;
  bool message = false;      // a message/rfc822 whose body is children[0]
  std::string_view body;     // of a leaf, without the line end its boundary owns
  bool endsMessage = false;  // the leaf runs to the end of its message
  std::vector<MailPart> children;
};

struct Mailbox {
  bool mbox = false;                        // the input starts with "From "
  std::vector<std::string_view> fromLines;  // the "From " line of each message
  std::vector<MailPart> messages;
};

namespace mail_structure {

inline char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

inline std::string lowerCopy(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

inline std::string_view withoutLineEnd(std::string_view line) {
  if (line.ends_with("\r\n")) return line.substr(0, line.size() - 2);
  if (line.ends_with('\n')) return line.substr(0, line.size() - 1);
  return line;
}

inline bool isBlank(std::string_view line) { return line == "\n" || line == "\r\n"; }

inline bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

inline std::string_view trim(std::string_view s) {
  while (!s.empty() && isWhite(s.front())) s.remove_prefix(1);
  while (!s.empty() && isWhite(s.back())) s.remove_suffix(1);
  return s;
}

// The field's name: what comes before its colon, white space before the colon
// allowed (the obsolete syntax); empty for a header line that is not a field.
inline std::string fieldName(std::string_view field) {
  const std::size_t colon = field.find(':');
  if (colon == std::string_view::npos) return {};
  std::string_view name = field.substr(0, colon);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  for (const char c : name) {
    if (c <= 0x20 || c >= 0x7F) return {};
  }
  return lowerCopy(name);
}

inline int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lowerAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The parameters of a Content-Type value as (lower-case name, value) in order: quoted
// strings unquoted, comments skipped, and RFC 2231 forms (name*=charset'lang'%XX,
// name*0=, name*1*=) joined and percent-decoded under their plain name.
struct Parameters {
  std::string type;
  std::vector<std::pair<std::string, std::string>> list;

  const std::string* find(std::string_view name) const {
    for (const auto& [n, v] : list) {
      if (n == name) return &v;
    }
    return nullptr;
  }
};

inline Parameters readParameters(std::string_view value) {
  Parameters out;
  std::size_t i = 0;
  const auto skipSpaceAndComments = [&] {
    for (;;) {
      while (i < value.size() && isWhite(value[i])) ++i;
      if (i >= value.size() || value[i] != '(') return;
      int depth = 0;
      for (; i < value.size(); ++i) {
        if (value[i] == '\\') {
          ++i;
        } else if (value[i] == '(') {
          ++depth;
        } else if (value[i] == ')' && --depth == 0) {
          ++i;
          break;
        }
      }
    }
  };
  // An attribute ends at its '='; an unquoted value runs on over '=' (charset=a=b is
  // "a=b", as boundary==_x is "=_x" to the mailers that write it).
  const auto token = [&](bool attribute) {
    std::string t;
    while (i < value.size() && !isWhite(value[i]) && value[i] != ';' && value[i] != '(' &&
           !(attribute && value[i] == '=') && value[i] != '"')
      t.push_back(value[i++]);
    return t;
  };
  skipSpaceAndComments();
  // The type is its run of token characters and '/': a byte after them that is no
  // such character ends it, whatever decoding makes of that byte.
  const auto typeByte = [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b > 0x20 && b < 0x7F &&
           std::string_view("()<>@,;:\\\"[]?=").find(c) == std::string_view::npos;
  };
  while (i < value.size() && typeByte(value[i])) out.type.push_back(lowerAscii(value[i++]));
  // RFC 2231 pieces of one name, by their section.
  struct Extended {
    std::string name;
    std::vector<std::pair<int, std::string>> sections;
    std::size_t slot;
  };
  std::vector<Extended> extended;
  while (i < value.size()) {
    while (i < value.size() && value[i] != ';') {
      if (value[i] == '"') {  // a stray quoted string: skipped whole
        for (++i; i < value.size() && value[i] != '"'; ++i)
          if (value[i] == '\\') ++i;
      } else if (value[i] == '(') {  // and a comment, where a ';' separates nothing
        int depth = 0;
        for (; i < value.size(); ++i) {
          if (value[i] == '\\')
            ++i;
          else if (value[i] == '(')
            ++depth;
          else if (value[i] == ')' && --depth == 0)
            break;
        }
      }
      ++i;
    }
    if (i >= value.size()) break;
    ++i;
    skipSpaceAndComments();
    std::string attribute = lowerCopy(token(true));
    skipSpaceAndComments();
    if (attribute.empty() || i >= value.size() || value[i] != '=') continue;
    ++i;
    skipSpaceAndComments();
    std::string v;
    if (i < value.size() && value[i] == '"') {
      for (++i; i < value.size() && value[i] != '"'; ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        v.push_back(value[i]);
      }
      if (i < value.size()) ++i;
    } else {
      v = token(false);
    }
    const std::size_t star = attribute.find('*');
    if (star == std::string::npos) {
      out.list.emplace_back(attribute, v);
      continue;
    }
    const std::string name = attribute.substr(0, star);
    std::string rest = attribute.substr(star + 1);
    const bool encoded = rest.ends_with('*') || rest.empty();
    if (rest.ends_with('*')) rest.pop_back();
    int section = 0;
    for (const char c : rest) {
      if (c < '0' || c > '9' || section > 9999) {
        section = -1;
        break;
      }
      section = section * 10 + (c - '0');
    }
    if (section < 0) continue;
    if (encoded) {
      if (section == 0) {  // charset'language'text
        const std::size_t q1 = v.find('\'');
        const std::size_t q2 = q1 == std::string::npos ? q1 : v.find('\'', q1 + 1);
        if (q2 != std::string::npos) v = v.substr(q2 + 1);
      }
      std::string decoded;
      for (std::size_t k = 0; k < v.size(); ++k) {
        if (v[k] == '%' && k + 2 < v.size() && hexDigit(v[k + 1]) >= 0 && hexDigit(v[k + 2]) >= 0) {
          decoded.push_back(static_cast<char>(hexDigit(v[k + 1]) * 16 + hexDigit(v[k + 2])));
          k += 2;
        } else {
          decoded.push_back(v[k]);
        }
      }
      v = decoded;
    }
    Extended* e = nullptr;
    for (Extended& x : extended) {
      if (x.name == name) e = &x;
    }
    if (e == nullptr) {
      extended.push_back({name, {}, out.list.size()});
      out.list.emplace_back(name, std::string());
      e = &extended.back();
    }
    e->sections.emplace_back(section, v);
  }
  for (Extended& e : extended) {
    std::stable_sort(e.sections.begin(), e.sections.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string joined;
    for (const auto& s : e.sections) joined += s.second;
    out.list[e.slot].second = joined;
  }
  return out;
}

// The deepest nesting read; deeper parts are leaves.
inline constexpr int kDeepest = 100;

class Reader {
 public:
  explicit Reader(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      end = end == std::string_view::npos ? text.size() : end + 1;
      lines_.push_back(text.substr(start, end - start));
      start = end;
    }
  }

  Mailbox read() {
    Mailbox box;
    box.mbox = !lines_.empty() && lines_[0].starts_with("From ");
    std::vector<std::size_t> starts;
    if (box.mbox) {
      for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].starts_with("From ") && (i == 0 || isBlank(lines_[i - 1])))
          starts.push_back(i);
      }
    } else {
      starts.push_back(0);
    }
    for (std::size_t m = 0; m < starts.size(); ++m) {
      at_ = starts[m] + (box.mbox ? 1 : 0);
      end_ = m + 1 < starts.size() ? starts[m + 1] : lines_.size();
      if (box.mbox) box.fromLines.push_back(lines_[starts[m]]);
      MailPart message;
      entity(message, 0, false);
      box.messages.push_back(std::move(message));
    }
    return box;
  }

 private:
  enum class Stop { Delimiter, Close, End };
  struct Found {
    Stop stop = Stop::End;
    std::size_t level = 0;
  };

  std::string_view span(std::size_t from, std::size_t to) const {
    if (from >= to) return {};
    const char* begin = lines_[from].data();
    const char* end = lines_[to - 1].data() + lines_[to - 1].size();
    return {begin, static_cast<std::size_t>(end - begin)};
  }

  bool stopHere(Found& found) const {
    if (at_ >= end_) {
      found = {};
      return true;
    }
    std::string_view line = withoutLineEnd(lines_[at_]);
    if (boundaries_.empty() || !line.starts_with("--")) return false;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    line.remove_prefix(2);
    for (std::size_t level = boundaries_.size(); level-- > 0;) {
      const std::string& b = boundaries_[level];
      if (line == b) {
        found = {Stop::Delimiter, level};
        return true;
      }
      if (line.size() == b.size() + 2 && line.starts_with(b) && line.ends_with("--")) {
        found = {Stop::Close, level};
        return true;
      }
    }
    return false;
  }

  Found entity(MailPart& part, int depth, bool digest) {
    const std::size_t first = at_;
    Found found;
    bool stopped = false;
    // The header: up to its blank line; a line that is neither a field nor a
    // continuation stays in it.
    while (!(stopped = stopHere(found))) {
      const std::string_view line = lines_[at_];
      if (isBlank(line)) {
        ++at_;
        break;
      }
      if ((line[0] == ' ' || line[0] == '\t') && !part.fields.empty()) {
        const std::string_view last = part.fields.back();
        part.fields.back() = {last.data(), last.size() + line.size()};
      } else {
        part.fields.push_back(line);
      }
      ++at_;
    }
    bool haveType = false;
    bool haveEncoding = false;
    for (const std::string_view field : part.fields) {
      const std::string name = fieldName(field);
      const std::string_view value = field.substr(field.find(':') + 1);
      if (name == "content-type" && !haveType) {
        haveType = true;
        const Parameters p = readParameters(value);
        part.type = p.type;
        if (const std::string* b = p.find("boundary")) part.boundary = *b;
        if (const std::string* c = p.find("charset")) part.charset = lowerCopy(trim(*c));
      } else if (name == "content-transfer-encoding" && !haveEncoding) {
        haveEncoding = true;
        std::string_view v = trim(value);
        v = trim(v.substr(0, v.find('(')));
        part.encoding = lowerCopy(v);
      }
    }
    if (!haveType) part.type = digest ? "message/rfc822" : "text/plain";
    const bool identity = part.encoding.empty() || part.encoding == "7bit" ||
                          part.encoding == "8bit" || part.encoding == "binary";
    if (stopped) {
      part.whole = span(first, at_);
      return found;
    }
    if (depth < kDeepest && part.type.starts_with("multipart/") && !part.boundary.empty()) {
      part.multipart = true;
      boundaries_.push_back(part.boundary);
      const std::size_t level = boundaries_.size() - 1;
      while (!stopHere(found)) ++at_;  // the preamble
      while (found.stop == Stop::Delimiter && found.level == level) {
        ++at_;
        MailPart child;
        found = entity(child, depth + 1, part.type == "multipart/digest");
        part.children.push_back(std::move(child));
      }
      boundaries_.pop_back();
      if (found.stop == Stop::Close && found.level == level) {
        ++at_;
        while (!stopHere(found)) ++at_;  // the epilogue
      }
      part.whole = span(first, at_);
      return found;
    }
    if (depth < kDeepest && (part.type == "message/rfc822" || part.type == "message/global") &&
        identity) {
      part.message = true;
      MailPart child;
      found = entity(child, depth + 1, false);
      part.children.push_back(std::move(child));
      part.whole = span(first, at_);
      return found;
    }
    const std::size_t bodyStart = at_;
    while (!stopHere(found)) ++at_;
    std::string_view body = span(bodyStart, at_);
    if (found.stop != Stop::End) {
      body = withoutLineEnd(body);  // the line end before a boundary line is the boundary's
    } else {
      part.endsMessage = true;
    }
    part.body = body;
    part.whole = span(first, at_);
    return found;
  }

  std::vector<std::string_view> lines_;
  std::size_t at_ = 0;
  std::size_t end_ = 0;
  std::vector<std::string> boundaries_;
};

}  // namespace mail_structure

// Reads the structure of a mailbox; the views point into text.
inline Mailbox readMailbox(std::string_view text) { return mail_structure::Reader(text).read(); }

}  // namespace fuzz
