// The UTF-8 bytes of every UTF-16 unit, packed for ByteWriter::putPacked: long
// conversions to UTF-8 write each unit with one load and one store.
#pragma once

#include <cstdint>

// Built on first use (256 KiB); null where packed stores do not keep byte order.
const std::uint32_t* utf8PackedTable();
