/*
 * Finds which phone carrier a From field's address belongs to, and swaps a text part's charset for
 * that carrier's table. The address is cut out of the field, its domain is normalised and then
 * looked up in a fixed list. The carrier found is handed to the routing step, which expects a
 * charset that has already been resolved and changes it in place. Whenever something does not
 * match or load, the charset stays as it was.
 */
#include "mail/mime_carrier.h"

#include <algorithm>
#include <string>

#include "tables/encoding_names.h"

namespace {

struct CarrierDomain {
  // In lower case, since the address's domain is lowered before it is compared.
  const char* domain;
  Carrier carrier;
};

// The phones' mail domains, those of the carriers' earlier names included (IDO for au;
// J-Phone and Vodafone for SoftBank, whose Vodafone domains were d.vodafone.ne.jp and
// the like). Subdomains match too: biz.ezweb.ne.jp, t.vodafone.ne.jp.
constexpr CarrierDomain kDomains[] = {
    {"docomo.ne.jp", Carrier::Docomo},
    {"ezweb.ne.jp", Carrier::Kddi},
    {"au.com", Carrier::Kddi},
    {"ido.ne.jp", Carrier::Kddi},
    {"softbank.ne.jp", Carrier::Softbank},
    {"i.softbank.jp", Carrier::Softbank},
    {"disney.ne.jp", Carrier::Softbank},
    {"vodafone.ne.jp", Carrier::Softbank},
    {"jp-c.ne.jp", Carrier::Softbank},
    {"jp-d.ne.jp", Carrier::Softbank},
    {"jp-h.ne.jp", Carrier::Softbank},
    {"jp-k.ne.jp", Carrier::Softbank},
    {"jp-n.ne.jp", Carrier::Softbank},
    {"jp-q.ne.jp", Carrier::Softbank},
    {"jp-r.ne.jp", Carrier::Softbank},
    {"jp-s.ne.jp", Carrier::Softbank},
    {"jp-t.ne.jp", Carrier::Softbank},
};

// The field's value without its comments and quoted strings (a display name may
// hold any '@' or '<'), up to the end of its first address.
std::string firstAddress(std::string_view field) {
  std::string address;
  int comment = 0;
  bool quoted = false;
  for (std::size_t i = field.find(':') + 1; i < field.size(); ++i) {
    const char c = field[i];
    // A backslash takes the next character with it, so an escaped quote or parenthesis does not
    // end the string or comment.
    if ((quoted || comment > 0) && c == '\\') {
      ++i;
    } else if (quoted) {
      quoted = c != '"';
    } else if (c == '(') {
      // Comments nest, so their depth is counted: "(a(b)c)" goes 1, 2, 1, 0.
      ++comment;
    } else if (comment > 0) {
      comment -= c == ')' ? 1 : 0;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      break;
    } else {
      address += c;
    }
  }
  // For " Name <a@b>" open is 6 and '>' is at 10, so 3 characters, "a@b", are taken. Without a '>'
  // the length is huge and substr stops at the end of the text.
  const std::size_t open = address.find('<');
  if (open != std::string::npos)
    address = address.substr(open + 1, address.find('>', open) - open - 1);
  return address;
}

}  // namespace

Carrier carrierOfFrom(std::string_view field) {
  if (field.find(':') == std::string_view::npos) return Carrier::None;
  const std::string address = firstAddress(field);
  const std::size_t at = address.rfind('@');
  if (at == std::string::npos) return Carrier::None;
  std::string domain;
  for (const char c : address.substr(at + 1)) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;  // folding white space
    domain += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  }
  if (domain.ends_with('.')) domain.pop_back();  // the root's dot
  for (const CarrierDomain& known : kDomains) {
    const std::string_view name = known.domain;
    // When the names differ but the ending matches, domain is the longer one, so the index cannot
    // fall below 0. For "biz.ezweb.ne.jp" it is 15 - 11 - 1 = 3, the dot; "notau.com" has 't'
    // there and is refused.
    if (domain == name ||
        (domain.ends_with(name) && domain[domain.size() - name.size() - 1] == '.'))
      return known.carrier;
  }
  return Carrier::None;
}

void routeCarrierCharset(Carrier carrier, Charset& charset, CharsetResolver& charsets) {
  if (carrier == Carrier::None || charset.status != Charset::Status::Known) return;
  char canonical[kMaxEncodingName + 1];
  canonicalEncodingName(charset.name.c_str(), canonical, sizeof canonical);
  const std::string_view name = canonical;
  const char* table = nullptr;
  // Names are compared in canonical form, so aliases that share it take the same route.
  if (name == "x-sjis-cp932") {
    table = carrier == Carrier::Docomo ? "x-sjis-docomo"
            : carrier == Carrier::Kddi ? "x-sjis-kddi"
                                       : "x-sjis-softbank";
  } else if (name == "x-iso2022jp-cp932" && carrier == Carrier::Kddi) {
    table = "x-iso2022jp-kddi";
  }
  if (table == nullptr) return;
  const Charset routed = charsets.resolve(table);
  // Assigned only once the carrier's table has resolved; otherwise the caller's charset still
  // stands.
  if (routed.status == Charset::Status::Known) charset = routed;
}
