// gen-definitions: writes yomel's definition files and the encoded sample texts.
//
//   gen-definitions [REPOSITORY_DIR]
//
// Every mapping comes from the C library's converters (iconv(3)).  For each
// table the whole code space of its family is enumerated and every code is
// decoded on its own; every BMP unit (surrogates aside) is encoded on its own.
// A few variants then replace single entries (see kVariants).  The result is
// written as plain "0xCODE 0xUNIT" lines in an order that makes yomel's loader
// reproduce the converter in both directions:
//
//   1. encode-only lines: a unit that the converter encodes to a code which
//      decodes to another unit (CP932 writes U+00A5 as 0x5C).  The loader keeps
//      the first line naming a unit, so these must come first;
//   2. round-trip lines: the code decodes to the unit and the unit encodes to
//      the code;
//   3. decode-only lines: the code decodes to a unit that encodes to another
//      code (the NEC-selected IBM extensions of CP932).  The loader keeps the
//      last line naming a code, so these override any encode-only line above,
//      and they never take the unit's encoding away from its earlier line.
//
// Running the generator twice gives byte-identical files.
//
// The JIS X 0213:2004 tables (x-sjis-2004, x-eucjp-2004) keep what glibc gives a
// code beyond one BMP unit: a character beyond U+FFFF, or a kana or mark that is a
// sequence of two characters, written "0xA4F7 0x304B+0x309A"; each such value that
// a code decodes to is encoded too. Python's shift_jis_2004 and euc_jis_2004 agree
// on every code but five positions (tests/scripts/test_definitions_jisx0213.py
// lists them), where these tables keep glibc's mapping.
//
// Cross-check with nkf 2.1.5 (nkf -x -m0 --ic=eucJP-ms / --ic=eucJP-ascii,
// decoding every two-byte, 0x8E and 0x8F code whose bytes lie in 0xA1-0xFE).
// Where nkf and the tables below disagree, the tables keep glibc's mapping:
//
//  * Both nkf modes decode codes that glibc leaves unmapped: rows 9-12, 14
//    and 15 (0xA9A1-0xAFCE: circled and parenthesised numbers, squared
//    words, vertical forms and so on), 0xADFE (U+3299) and 0x8EFD/0x8EFE
//    (U+00A9, U+2122).  These are Macintosh KanjiTalk additions that nkf
//    accepts in every EUC-JP mode.  eucJP-open leaves rows 9-12 and 14-15
//    empty, keeps row 13 to the NEC characters that CP932 has (up to cell
//    92), and gives the byte 0x8E only the half-width katakana 0xA1-0xDF.
//    A table that decoded them could not write them back in CP932 either.
//
//  * eucJP-ascii only.  nkf lays rows 0xF9-0xFC out as Microsoft's CP51932
//    does (the NEC-selected IBM extensions: 0xF9A1 is U+7E8A), maps a few
//    cells of row 0xF5 to vertical forms (0xF5B2 is U+FE33) and decodes the
//    rest of 0xF5-0xFE as nothing.  In eucJP-open the whole of 0xF5A1-0xFEFE
//    is the user-defined area (U+E000-U+E3AB, as glibc has it) and the IBM
//    extensions sit in JIS X 0212 rows 0x73-0x74 (0x8FF3A1...), which nkf
//    and glibc agree on.  The -ascii variant differs from -ms only in the
//    characters that it moves to ASCII-compatible code points, not in the
//    layout of the vendor areas.
//
//  * eucJP-ascii only.  nkf decodes 0xA1B1 as U+203E (OVERLINE), 0xA1EF as
//    U+00A5 (YEN SIGN) and 0xA1BD as U+2014 (EM DASH); glibc, and so this
//    table, give U+FFE3, U+FFE5 and U+2015, the code points that CP932,
//    eucJP-ms and glibc's EUC-JP use for these JIS X 0208 characters.
//    U+00A5 and U+203E are the JIS X 0201 Roman characters: in the -0201
//    variant, which is the -ascii table with 0x5C and 0x7E turned into
//    those two, nkf's choice would give two different codes the same unit
//    and lose the round trip of 0xA1EF and 0xA1B1.  The dash follows the
//    same rule as the rest of row 1: the -ascii variant moves only the
//    seven characters listed in kOpenAscii.
//
// On every other code that nkf decodes, both modes agree with the tables
// (eucJP-ascii after the seven changes of kOpenAscii, which nkf has too).
// tests/scripts/test_definitions_nkf.py checks exactly this list.

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

enum class Family { ShiftJis, EucJp };

constexpr int32_t kNone = -1;

// One iconv conversion descriptor, reset before every call so that each code
// or unit is converted on its own.
class Converter {
public:
    Converter(const char* to, const char* from) : to_(to), from_(from) {
        cd_ = iconv_open(to, from);
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            std::fprintf(stderr, "gen-definitions: iconv cannot convert %s to %s\n", from, to);
            std::exit(1);
        }
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts the whole of `in`; false if the converter refuses any of it.
    bool convert(const std::string& in, std::string& out) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        out.clear();
        std::vector<char> inBuffer(in.begin(), in.end());
        char* inPtr = inBuffer.data();
        size_t inLeft = inBuffer.size();
        char buffer[4096];
        while (true) {
            char* outPtr = buffer;
            size_t outLeft = sizeof buffer;
            size_t rc = iconv(cd_, inLeft ? &inPtr : nullptr, inLeft ? &inLeft : nullptr, &outPtr, &outLeft);
            out.append(buffer, static_cast<size_t>(outPtr - buffer));
            if (rc == static_cast<size_t>(-1)) {
                if (errno == E2BIG) continue;
                return false;
            }
            if (inLeft == 0) {
                // Flush any shift state (ISO-2022-JP returns to ASCII here).
                outPtr = buffer;
                outLeft = sizeof buffer;
                if (iconv(cd_, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1)) return false;
                out.append(buffer, static_cast<size_t>(outPtr - buffer));
                return true;
            }
        }
    }

private:
    iconv_t cd_;
    std::string to_;
    std::string from_;
};

bool isShiftJisLead(int b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Every code of the family in ascending order, cut the way yomel's decoders cut bytes.
std::vector<int32_t> codeSpace(Family family) {
    std::vector<int32_t> codes;
    if (family == Family::ShiftJis) {
        for (int b = 0; b < 0x100; ++b)
            if (!isShiftJisLead(b)) codes.push_back(b);
        for (int lead = 0x81; lead <= 0xFC; ++lead)
            if (isShiftJisLead(lead))
                for (int trail = 0; trail < 0x100; ++trail) codes.push_back(lead * 256 + trail);
    } else {
        for (int b = 0; b < 0x80; ++b) codes.push_back(b);
        for (int lead = 0x80; lead < 0x100; ++lead)
            if (lead != 0x8F)
                for (int trail = 0; trail < 0x100; ++trail) codes.push_back(lead * 256 + trail);
        for (int rest = 0; rest < 0x10000; ++rest) codes.push_back(0x8F0000 + rest);
    }
    return codes;
}

std::string codeBytes(int32_t code) {
    std::string bytes;
    if (code >= 0x10000) bytes.push_back(static_cast<char>((code >> 16) & 0xFF));
    if (code >= 0x100) bytes.push_back(static_cast<char>((code >> 8) & 0xFF));
    bytes.push_back(static_cast<char>(code & 0xFF));
    return bytes;
}

// The code that yomel would read for these bytes, or kNone if its decoder would
// cut them differently (an EUC-JP byte of 0x80 or more never stands alone).
int32_t bytesToCode(const std::string& bytes, Family family) {
    if (bytes.empty() || bytes.size() > 3) return kNone;
    int32_t code = 0;
    for (unsigned char c : bytes) code = code * 256 + c;
    auto first = static_cast<unsigned char>(bytes[0]);
    if (family == Family::ShiftJis) {
        if (bytes.size() == 1 && !isShiftJisLead(first)) return code;
        if (bytes.size() == 2 && isShiftJisLead(first)) return code;
        return kNone;
    }
    if (bytes.size() == 1 && first < 0x80) return code;
    if (bytes.size() == 2 && first >= 0x80 && first != 0x8F) return code;
    if (bytes.size() == 3 && first == 0x8F) return code;
    return kNone;
}

bool isSurrogate(int unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// A value: one BMP unit, or (for the JIS X 0213 tables) a character beyond U+FFFF or a
// sequence of characters, as Unicode scalar values.
using Value = std::vector<uint32_t>;

// The scalar values of UTF-16BE bytes; empty if they hold a lone surrogate.
Value scalarValues(const std::string& utf16) {
    Value points;
    for (size_t i = 0; i + 1 < utf16.size(); i += 2) {
        uint32_t unit = (static_cast<unsigned char>(utf16[i]) << 8) | static_cast<unsigned char>(utf16[i + 1]);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < utf16.size()) {
            uint32_t low = (static_cast<unsigned char>(utf16[i + 2]) << 8) | static_cast<unsigned char>(utf16[i + 3]);
            if (low < 0xDC00 || low > 0xDFFF) return {};
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (isSurrogate(static_cast<int>(unit))) {
            return {};
        }
        points.push_back(unit);
    }
    return points;
}

std::string utf16Bytes(const Value& value) {
    std::string bytes;
    auto put = [&](uint32_t unit) {
        bytes.push_back(static_cast<char>(unit >> 8));
        bytes.push_back(static_cast<char>(unit & 0xFF));
    };
    for (uint32_t point : value) {
        if (point < 0x10000) {
            put(point);
        } else {
            put(0xD800 + ((point - 0x10000) >> 10));
            put(0xDC00 + ((point - 0x10000) & 0x3FF));
        }
    }
    return bytes;
}

struct Mapping {
    std::map<int32_t, Value> decode;   // code -> value
    std::map<Value, int32_t> encode;   // value -> code
    int unusableEncodings = 0;         // converter bytes yomel cannot write
};

// longValues: whether values beyond one BMP unit are kept (the JIS X 0213 tables);
// then every such value that some code decodes to is encoded too.
Mapping readConverter(const char* charset, Family family, bool longValues) {
    Mapping m;
    Converter toUnicode("UTF-16BE", charset);
    Converter fromUnicode(charset, "UTF-16BE");
    std::string out;
    for (int32_t code : codeSpace(family)) {
        if (!toUnicode.convert(codeBytes(code), out) || out.empty()) continue;
        if (!longValues && out.size() != 2) continue;
        Value value = scalarValues(out);
        if (value.empty() || value.size() > 3) continue;
        m.decode[code] = value;
    }
    std::set<Value> values;
    for (int unit = 0; unit < 0x10000; ++unit)
        if (!isSurrogate(unit)) values.insert(Value{static_cast<uint32_t>(unit)});
    if (longValues)
        for (const auto& [code, value] : m.decode)
            if (value.size() > 1 || value[0] >= 0x10000) values.insert(value);
    for (const Value& value : values) {
        if (!fromUnicode.convert(utf16Bytes(value), out) || out.empty()) continue;
        int32_t code = bytesToCode(out, family);
        if (code == kNone) {
            // EUC-JP's C1 controls (a lone byte 0x80-0x9F): the EUC-JP codec
            // always reads such a byte as the lead of a pair and refuses to
            // write a one-byte code above 0x7F, so the table leaves them out.
            // A sequence that the converter writes as two codes is no value
            // of the table either.
            if (value.size() == 1) ++m.unusableEncodings;
            continue;
        }
        m.encode[value] = code;
    }
    return m;
}

// Which directions of the converter's mapping a change replaces.
enum class Direction { Both, DecodeOnly };

struct Change {
    int32_t code;
    uint16_t unit;
    Direction direction = Direction::Both;
};

// A change replaces what the converter gives for the code, in both
// directions, or only how the code decodes: then the unit keeps its own code
// (and the code's line comes among the decode-only lines).  The unit that the
// code decoded to before keeps no mapping, unless another code decodes to it:
// then the first such code encodes it.
void applyChanges(Mapping& m, const std::vector<Change>& changes) {
    std::vector<Value> orphans;
    for (const Change& change : changes) {
        const Value unit{change.unit};
        auto previous = m.decode.find(change.code);
        if (previous != m.decode.end() && previous->second != unit) {
            auto encoded = m.encode.find(previous->second);
            if (encoded != m.encode.end() && encoded->second == change.code) {
                m.encode.erase(encoded);
                orphans.push_back(previous->second);
            }
        }
        m.decode[change.code] = unit;
        if (change.direction == Direction::Both) m.encode[unit] = change.code;
    }
    for (const Value& value : orphans) {
        if (m.encode.count(value)) continue;
        for (const auto& [code, decoded] : m.decode)
            if (decoded == value) {
                m.encode[value] = code;
                break;
            }
    }
}

std::string hexCode(int32_t code) {
    char text[16];
    if (code < 0x100)
        std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(code));
    else if (code < 0x10000)
        std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(code));
    else
        std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(code));
    return text;
}

std::string hexValue(const Value& value) {
    std::string text;
    for (uint32_t point : value) {
        char piece[16];
        std::snprintf(piece, sizeof piece, "%s0x%04X", text.empty() ? "" : "+", static_cast<unsigned>(point));
        text += piece;
    }
    return text;
}

std::string line(int32_t code, const Value& value) { return hexCode(code) + " " + hexValue(value) + "\n"; }

struct Counts {
    int encodeOnly = 0, roundTrip = 0, decodeOnly = 0;
};

// Lays the mapping out in the three groups described at the top of the file.
// Fails if the loader could not reproduce the mapping: an encode-only line
// whose code has no decoding of its own (the line would give it one), or a
// decode-only line whose unit has no encoding (the line would give it one).
std::string renderTable(const char* name, const char* header, const Mapping& m, Counts& counts) {
    std::string text = std::string(header) + "\n";
    auto encodedAs = [&](const Value& value) {
        auto found = m.encode.find(value);
        return found == m.encode.end() ? kNone : found->second;
    };
    for (const auto& [value, code] : m.encode) {
        auto decoded = m.decode.find(code);
        if (decoded != m.decode.end() && decoded->second == value) continue;
        if (decoded == m.decode.end()) {
            std::fprintf(stderr, "gen-definitions: %s: %s encodes to %s, which decodes to nothing\n", name,
                         hexValue(value).c_str(), hexCode(code).c_str());
            std::exit(1);
        }
        text += line(code, value);
        ++counts.encodeOnly;
    }
    for (const auto& [code, value] : m.decode)
        if (encodedAs(value) == code) {
            text += line(code, value);
            ++counts.roundTrip;
        }
    for (const auto& [code, value] : m.decode) {
        if (encodedAs(value) == code) continue;
        if (encodedAs(value) == kNone) {
            std::fprintf(stderr, "gen-definitions: %s: %s decodes to %s, which encodes to nothing\n", name,
                         hexCode(code).c_str(), hexValue(value).c_str());
            std::exit(1);
        }
        text += line(code, value);
        ++counts.decodeOnly;
    }
    return text;
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!file) {
        std::fprintf(stderr, "gen-definitions: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "gen-definitions: cannot read %s\n", path.c_str());
        std::exit(1);
    }
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// The replacements that turn the converters' tables into the named variants.
const std::vector<Change> kOpenAscii = {
    // The -ascii variant maps these JIS X 0208 / 0212 characters to the
    // code points of the JIS standard instead of Microsoft's choices.
    {0xA1C1, 0x301C},    // WAVE DASH instead of FULLWIDTH TILDE
    {0xA1C2, 0x2016},    // DOUBLE VERTICAL LINE instead of PARALLEL TO
    {0xA1DD, 0x2212},    // MINUS SIGN instead of FULLWIDTH HYPHEN-MINUS
    {0xA1F1, 0x00A2},    // CENT SIGN instead of FULLWIDTH CENT SIGN
    {0xA1F2, 0x00A3},    // POUND SIGN instead of FULLWIDTH POUND SIGN
    {0xA2CC, 0x00AC},    // NOT SIGN instead of FULLWIDTH NOT SIGN
    {0x8FA2C3, 0x00A6},  // BROKEN BAR instead of FULLWIDTH BROKEN BAR
};

std::vector<Change> openJisRoman() {
    std::vector<Change> changes = kOpenAscii;
    changes.push_back({0x5C, 0x00A5});  // JIS X 0201 Roman: YEN SIGN
    changes.push_back({0x7E, 0x203E});  // JIS X 0201 Roman: OVERLINE
    return changes;
}

struct Variant {
    const char* name;
    Family family;
    const char* charset;
    std::vector<Change> changes;
    bool longValues = false;  // values beyond one BMP unit (JIS X 0213)
};

const std::vector<Variant> kVariants = {
    {"x-sjis-cp932", Family::ShiftJis, "CP932", {}},
    {"x-sjis-jisx0221-1995", Family::ShiftJis, "SHIFT_JIS", {}},
    // Unicode 1.0 era tables mapped JIS 0x2140 (FULLWIDTH REVERSE SOLIDUS) to
    // the ASCII backslash.
    {"x-sjis-unicode-0.9", Family::ShiftJis, "SHIFT_JIS", {{0x815F, 0x005C}}},
    // Java 1.1 read the single bytes 0x5C and 0x7E as ASCII, not JIS X 0201.
    {"x-sjis-jdk1.1.7", Family::ShiftJis, "SHIFT_JIS", {{0x5C, 0x005C}, {0x7E, 0x007E}}},
    {"x-eucjp-jisx0221-1995", Family::EucJp, "EUC-JP", {}},
    // The same in EUC-JP, where the byte 0x5C is the ASCII backslash already:
    // 0xA1C0 only reads as it, and U+005C keeps writing the single byte.
    {"x-eucjp-unicode-0.9", Family::EucJp, "EUC-JP", {{0xA1C0, 0x005C, Direction::DecodeOnly}}},
    {"x-eucjp-open-19970715-ms", Family::EucJp, "EUC-JP-MS", {}},
    {"x-eucjp-open-19970715-ascii", Family::EucJp, "EUC-JP-MS", kOpenAscii},
    {"x-eucjp-open-19970715-0201", Family::EucJp, "EUC-JP-MS", openJisRoman()},
    // JIS X 0213:2004, with its characters beyond U+FFFF and its kana and marks
    // that are sequences of two characters.
    {"x-sjis-2004", Family::ShiftJis, "SHIFT_JISX0213", {}, true},
    {"x-eucjp-2004", Family::EucJp, "EUC-JISX0213", {}, true},
};

// ISO-2022-JP files name a base table; the codec does the rest.
const std::vector<std::pair<const char*, const char*>> kIsoVariants = {
    {"x-iso2022jp-cp932", "x-sjis-cp932"},
    {"x-iso2022jp-unicode-0.9", "x-sjis-unicode-0.9"},
    {"x-iso2022jp-jisx0221-1995", "x-sjis-jisx0221-1995"},
    {"x-iso2022jp-jdk1.1.7", "x-sjis-jdk1.1.7"},
    {"x-iso2022jp-19970715-ascii", "x-eucjp-open-19970715-ascii"},
};

std::string convertSample(const char* charset, const std::string& utf8, const std::string& what) {
    Converter converter(charset, "UTF-8");
    std::string out;
    if (!converter.convert(utf8, out)) {
        std::fprintf(stderr, "gen-definitions: %s cannot be written in %s\n", what.c_str(), charset);
        std::exit(1);
    }
    return out;
}

// Writes each samples/<stem>.utf8.txt in the three families' encodings.  The
// Shift_JIS and EUC-JP forms must come out the same from both converters of
// the family, so that every variant reads them alike.
void writeSamples(const std::string& root) {
    struct Sample {
        const char* stem;
        bool allFamilies;
    };
    const Sample samples[] = {{"japanese", true}, {"prices", false}};
    for (const Sample& sample : samples) {
        std::string base = root + "/samples/" + sample.stem;
        std::string utf8 = readFile(base + ".utf8.txt");
        std::string what = base + ".utf8.txt";
        if (sample.allFamilies) {
            std::string sjis = convertSample("SHIFT_JIS", utf8, what);
            std::string euc = convertSample("EUC-JP", utf8, what);
            if (sjis != convertSample("CP932", utf8, what) || euc != convertSample("EUC-JP-MS", utf8, what)) {
                std::fprintf(stderr, "gen-definitions: %s holds characters that the variants encode apart\n",
                             what.c_str());
                std::exit(1);
            }
            writeFile(base + ".sjis.txt", sjis);
            writeFile(base + ".eucjp.txt", euc);
        }
        writeFile(base + ".iso2022jp.txt", convertSample("ISO-2022-JP", utf8, what));
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string root = argc > 1 ? argv[1] : ".";
    std::map<std::pair<std::string, int>, Mapping> sources;
    for (const Variant& variant : kVariants) {
        auto key = std::make_pair(std::string(variant.charset), static_cast<int>(variant.family));
        if (!sources.count(key))
            sources.emplace(key, readConverter(variant.charset, variant.family, variant.longValues));
        Mapping mapping = sources.at(key);
        applyChanges(mapping, variant.changes);
        Counts counts;
        const char* header = variant.family == Family::ShiftJis ? "Shift_JIS" : "EUC-JP";
        std::string text = renderTable(variant.name, header, mapping, counts);
        writeFile(root + "/definitions/" + variant.name + ".txt", text);
        std::printf("%-30s %-9s %5d encode-only %5d round-trip %5d decode-only", variant.name, variant.charset,
                    counts.encodeOnly, counts.roundTrip, counts.decodeOnly);
        if (mapping.unusableEncodings) std::printf(" (%d one-byte C1 encodings left out)", mapping.unusableEncodings);
        std::printf("\n");
    }
    for (const auto& [name, base] : kIsoVariants)
        writeFile(root + "/definitions/" + name + ".txt", std::string("ISO-2022-JP\n") + base + "\n");
    // ISO-2022-JP-2004 over the EUC-JP table: plane 2 is its three-byte codes.
    writeFile(root + "/definitions/x-iso2022jp-2004.txt", "ISO-2022-JP-2004\nx-eucjp-2004\n");
    writeSamples(root);
    return 0;
}
