// SHA-256 digests of bytes and files (GLib's checksums), written as 64 lower-case hex
// digits. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kel {

std::string Sha256Hex(std::string_view bytes);
// The digest of a regular file's content; nothing when it cannot be opened or read, or is
// not a regular file (a FIFO or a device is never waited on).
std::optional<std::string> FileSha256Hex(const std::string &path);

} // namespace kel
