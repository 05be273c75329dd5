/*
 * Computes SHA-256 digests with GLib's checksums, for a byte span in one update and for a file
 * read in 64 KiB chunks. The TChecksum deleter frees the checksum on every return path, after its
 * hex string has been copied into the result.
 */
#include "platform/content_hash.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace kel {

namespace {

struct TChecksumFree {
  void operator()(GChecksum *c) const { g_checksum_free(c); }
};
using TChecksum = std::unique_ptr<GChecksum, TChecksumFree>;

} // namespace

std::string Sha256Hex(std::string_view bytes) {
  TChecksum sum(g_checksum_new(G_CHECKSUM_SHA256));
  g_checksum_update(sum.get(), reinterpret_cast<const guchar *>(bytes.data()), static_cast<gssize>(bytes.size()));
  return g_checksum_get_string(sum.get());
}

std::optional<std::string> FileSha256Hex(const std::string &path) {
  // O_NONBLOCK stops the open from blocking on a FIFO that has no writer. The fstat check below
  // then refuses anything that is not a regular file.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct FdClose {
    int fd;
    ~FdClose() { close(fd); }
  } closer{fd};
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  TChecksum sum(g_checksum_new(G_CHECKSUM_SHA256));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      // A read interrupted by a signal is retried. Any other read error gives no digest at all.
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    g_checksum_update(sum.get(), reinterpret_cast<const guchar *>(buffer), n);
  }
  return std::string(g_checksum_get_string(sum.get()));
}

} // namespace kel
