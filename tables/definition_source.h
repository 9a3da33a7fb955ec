// Where the definition files of the conversions on one thread are found, for a caller
// other than the program (the library): a search folder of its own, and definition
// texts given in memory under a name. While none is set, definition files are found
// beside the program (or in the folder of setDefinitionDirectory).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/spin_lock.h"
#include "tables/table_cache.h"

namespace yomel {

struct DefinitionSource {
  DefinitionSource() : id(nextId()) {}

  // Tells sources apart in the memory of recent selections, for as long as the process
  // runs (an address may be taken again by a later source).
  const std::uint64_t id;
  // The folder, ending in its separator; empty: none.
  std::string folder;
  // Definition texts by name, found before any file of the same name.
  std::map<std::string, std::string, std::less<>> texts;
  // The tables loaded from the texts: they live as long as the source, not the process.
  std::map<std::string, TableRef, std::less<>> loaded;
  SpinLock loadedLock;

  // The text of the name, or null.
  const std::string* text(std::string_view name) const {
    const auto found = texts.find(name);
    return found == texts.end() ? nullptr : &found->second;
  }

 private:
  static std::uint64_t nextId() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
  }
};

// The source of the calling thread, or null.
DefinitionSource*& definitionSource();

// The path that stands for a text in memory in messages and in the chain of
// ISO-2022-JP base tables: "<memory>/NAME.txt". No file has it.
inline constexpr char kMemoryTextPrefix[] = "<memory>/";

}  // namespace yomel
