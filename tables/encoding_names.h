// Encoding names: the aliases, the built-in names and the selection that turns a
// name into an encoding kind (loading a definition file for a table name).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/encoding_kind.h"
#include "tables/table_cache.h"

// The longest canonical name: names are held in 256-byte buffers.
inline constexpr std::size_t kMaxEncodingName = 255;

// Clears the buffer, then copies the canonical name of name into it (an alias's
// table name, otherwise the name itself), at most size bytes. A further alias (any
// but the first four) stays itself when its definition file lies beside the program.
void canonicalEncodingName(const char* name, char* buffer, std::size_t size);

// The kind of a canonical name: a built-in name's kind, otherwise Table.
EncodingKind classifyEncodingName(const char* canonicalName);

// The two Unicode names that differ from another only in the mark: UTF-16 reads its
// byte order from a leading mark (big-endian without one) and writes UTF-16BE;
// UTF-8-BOM reads as UTF-8 and writes EF BB BF first.
enum class MarkRule { None, ByteOrderFromMark, WritesUtf8Mark };

// Where a name comes from: the input (an XML declaration, a mail charset) or the user
// (the command line), who is told the closest name when one selects nothing.
enum class NameSource { Input, User };

// Canonicalises and classifies the name; a table name loads its definition file into
// table and gives Iso2022Jp for an ISO-2022-JP indirection, otherwise the table's
// family. A name of 256 bytes or more ends the run. rule, unless null, receives the
// name's mark rule (None for every name but UTF-16 and UTF-8-BOM in any letter case,
// and for those where a definition file of the same name lies beside the program),
// worked out once with the selection. A name from the user that selects nothing ends
// the run through refuseUnknownEncoding.
EncodingKind selectEncoding(const char* name, TableRef& table, MarkRule* rule = nullptr,
                            NameSource source = NameSource::Input);

// Whether the name selects nothing: no built-in meaning, no alias, no mark form, and no
// definition file beside the program (opening it finds no such file).
bool selectsNothing(const char* name);

// Ends the run for a name that selects nothing, with the missing definition file's
// message as its selection writes it, then "yomel: unknown encoding 'NAME'" with the
// closest accepted name, if one is close, and then hint as a line of its own, if any.
[[noreturn]] void refuseUnknownEncoding(const char* name, std::string_view hint = {});

// The accepted name closest to name, compared without regard to case or punctuation,
// or empty when none is close enough to be the one meant.
std::string closestAcceptedName(std::string_view name);

// An output encoding name as the command line and the library take it: "-" and
// "DEFAULT" mean Windows-31J.
const char* outputEncodingName(const char* name);

// Whether the name selects one of the input modes (E-Mail, XML, AUTO, MIME, DEFAULT,
// "-") rather than an encoding: a definition file that takes the name over is none.
bool namesInputMode(const char* name);

// Ends the run for an encoding name longer than the 255 bytes a name may have.
[[noreturn]] void refuseLongEncodingName(const char* name, std::size_t length);

// A name that comes from the input (an XML declaration, a mail charset) selects a
// definition file only by name: one holding anything but ASCII letters, digits, '-',
// '_', '.' and '+', beginning with '.', or naming a Windows device (CON, NUL, COM1,
// with or without an extension) ends the run before it reaches the file system, with
// the reason and the whole name (a NUL in it too) shown escaped.
void checkNameFromInput(const char* name, std::size_t length);

// One line of the list of accepted names: the name and what it selects.
struct ListedName {
  std::string name;
  std::string what;
};
// Every name the program accepts, sorted without regard to ASCII case: the built-in
// names, the aliases with the definition file each selects, and each definition file
// beside the program with what its first lines say (or why it cannot be used). An
// alias whose name a definition file takes over is listed as that file.
std::vector<ListedName> listAcceptedNames();
// The same test without ending the run: whether the name may select a definition file.
bool isPlainNameFromInput(const char* name, std::size_t length);
