// Raw deflate (no zlib or gzip header, 15-bit window) for the show container: its
// directory and the entries stored with pack mode 1.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/exceptions.h"
#include "core/stream.h"

namespace kel {

// Corrupt or truncated deflate data, or data that inflates beyond the caller's limit.
KEL_DECLARE_EXCEPTION(EDecompressionError, EBriselException)

// Inflates `count` bytes of `source` from its position. The output may not grow beyond
// `limit` bytes (EDecompressionError when it would); input that ends before the deflate
// stream does is an error too. Bytes after the end of the deflate stream are ignored.
std::vector<uint8_t> RawInflate(TStream &source, int64_t count, int64_t limit);
std::vector<uint8_t> RawInflate(const void *data, size_t size, int64_t limit);

// Deflates with the default level.
std::vector<uint8_t> RawDeflate(const void *data, size_t size);

} // namespace kel
