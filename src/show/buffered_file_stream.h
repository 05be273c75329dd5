// TBufferedFileStream: a read-only file stream with a read buffer. Container entries are
// read through partial streams in small pieces (so the progress callback runs often); the
// buffer keeps those pieces from each costing a system call. Read errors read as the end
// of the data, as with TFileStreamEx.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/stream.h"

namespace kel {

class TBufferedFileStream : public TFileStreamEx {
public:
  static constexpr int64_t kBufferSize = 64 * 1024;

  // EFOpenError when the file cannot be opened for reading.
  explicit TBufferedFileStream(const std::string &path);

  int64_t Read(void *buffer, int64_t count) override;
  int64_t Write(const void *, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return fSize; }
  void SetSize(int64_t) override;

private:
  std::vector<uint8_t> fBuffer;
  int64_t fBufferStart = 0; // file position of fBuffer[0]
  int64_t fBufferLength = 0;
  int64_t fPosition = 0;
  int64_t fSize = 0;
};

} // namespace kel
