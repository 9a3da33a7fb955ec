// Encoding names: the aliases, the built-in names and the selection that turns a
// name into an encoding kind (loading a definition file for a table name).
#pragma once

#include <cstddef>
#include <string>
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

// Canonicalises and classifies the name; a table name loads its definition file into
// table and gives Iso2022Jp for an ISO-2022-JP indirection, otherwise the table's
// family. A name of 256 bytes or more ends the run. rule, unless null, receives the
// name's mark rule (None for every name but UTF-16 and UTF-8-BOM in any letter case,
// and for those where a definition file of the same name lies beside the program),
// worked out once with the selection.
EncodingKind selectEncoding(const char* name, TableRef& table, MarkRule* rule = nullptr);

// Ends the run for an encoding name longer than the 255 bytes a name may have.
[[noreturn]] void refuseLongEncodingName(const char* name, std::size_t length);

// A name that comes from the input (an XML declaration, a mail charset) selects a
// definition file only by name: one holding anything but ASCII letters, digits, '-',
// '_', '.' and '+', beginning with '.', or naming a Windows device (CON, NUL, COM1,
// with or without an extension) ends the run before it reaches the file system.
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
