// Loaded tables are shared read-only: a definition file is parsed once per run and
// every later selection of the same name (each mail message, each encoded word)
// reuses the parsed table.
#pragma once

#include <memory>

#include "tables/conversion_table.h"

using TableRef = std::shared_ptr<const ConversionTable>;

// The reset table: nothing mapped, family not set. Shared by every context whose
// direction has no table.
TableRef emptyTable();

// The table of the definition file for a canonical name, loaded on first use (with
// maxFileBytes, see ConversionTable::loadTable).
TableRef loadSharedTable(const char* name, std::size_t maxFileBytes = 0);

// Forgets every loaded table (tests that rewrite definition files between runs).
void clearTableCache();
// Changes whenever clearTableCache is called: what was selected through the cache
// before is stale once it has changed.
unsigned tableCacheGeneration();
