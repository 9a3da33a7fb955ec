#include "tables/table_cache.h"

#include <map>
#include <string>
#include <string_view>

namespace {
std::map<std::string, TableRef, std::less<>>& cache() {
  static std::map<std::string, TableRef, std::less<>> tables;
  return tables;
}
}  // namespace

TableRef emptyTable() {
  static const TableRef table = std::make_shared<const ConversionTable>();
  return table;
}

TableRef loadSharedTable(const char* name, std::size_t maxFileBytes) {
  auto& tables = cache();
  const auto found = tables.find(std::string_view(name));
  if (found != tables.end()) return found->second;
  auto table = std::make_shared<ConversionTable>();
  table->loadTable(name, maxFileBytes);
  TableRef shared = std::move(table);
  tables.emplace(name, shared);
  return shared;
}

namespace {
unsigned generation = 0;
}  // namespace

void clearTableCache() {
  cache().clear();
  ++generation;
}

unsigned tableCacheGeneration() { return generation; }
