#include "tables/table_cache.h"

#include <atomic>
#include <map>
#include <string>
#include <string_view>

#include "base/spin_lock.h"
#include "tables/definition_source.h"

namespace {
// The tables loaded from files, by folder and name, shared by every conversion of the
// process; the lock guards the map, not the tables, which are read-only once loaded.
struct Cache {
  yomel::SpinLock lock;
  std::map<std::string, TableRef, std::less<>> tables;
};
Cache& cache() {
  static Cache tables;
  return tables;
}
std::atomic<unsigned> generation{0};

TableRef loadInto(yomel::SpinLock& lock, std::map<std::string, TableRef, std::less<>>& tables,
                  const std::string& key, const char* name, std::size_t maxFileBytes) {
  {
    const yomel::SpinLock::Held held(lock);
    const auto found = tables.find(key);
    if (found != tables.end()) return found->second;
  }
  // Loaded outside the lock: a load may end the run, and two threads that load the
  // same file at once keep the first table.
  auto table = std::make_shared<ConversionTable>();
  table->loadTable(name, maxFileBytes);
  const yomel::SpinLock::Held held(lock);
  return tables.emplace(key, std::move(table)).first->second;
}
}  // namespace

TableRef emptyTable() {
  static const TableRef table = std::make_shared<const ConversionTable>();
  return table;
}

TableRef loadSharedTable(const char* name, std::size_t maxFileBytes) {
  if (yomel::DefinitionSource* source = yomel::definitionSource();
      source != nullptr && source->text(name))
    return loadInto(source->loadedLock, source->loaded, name, name, maxFileBytes);
  Cache& shared = cache();
  return loadInto(shared.lock, shared.tables, definitionDirectory() + '\0' + name, name,
                  maxFileBytes);
}

void clearTableCache() {
  Cache& shared = cache();
  {
    const yomel::SpinLock::Held held(shared.lock);
    shared.tables.clear();
  }
  ++generation;
}

unsigned tableCacheGeneration() { return generation.load(std::memory_order_relaxed); }
