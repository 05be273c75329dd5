// Byte streams: the abstract stream, memory streams and file streams.
//
// Read and Write move up to `count` bytes and return how many moved; ReadBuffer and
// WriteBuffer demand the whole count (EReadError / EWriteError otherwise). Streams are
// used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kel {

enum class TSeekOrigin { Begin, Current, End };

class TStream {
public:
  virtual ~TStream() = default;

  virtual int64_t Read(void *buffer, int64_t count) = 0;
  virtual int64_t Write(const void *buffer, int64_t count) = 0;
  // Returns the new position; ESeekError when the position cannot be reached.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Size();
  // ESeekError or EWriteError when the stream cannot change its size.
  virtual void SetSize(int64_t size);

  int64_t Position() { return Seek(0, TSeekOrigin::Current); }
  void SetPosition(int64_t position) { Seek(position, TSeekOrigin::Begin); }

  void ReadBuffer(void *buffer, int64_t count);
  void WriteBuffer(const void *buffer, int64_t count);
  // Copies `count` bytes from `source`'s position; count 0 copies the whole source from
  // its start. Returns the bytes copied; EReadError/EWriteError when short.
  int64_t CopyFrom(TStream &source, int64_t count);
  // Everything from the current position to the end.
  std::vector<uint8_t> ReadAll();
};

// A growable stream in memory.
class TMemoryStream : public TStream {
public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> bytes) : fBytes(std::move(bytes)) {}
  explicit TMemoryStream(const std::string &bytes) : fBytes(bytes.begin(), bytes.end()) {}

  int64_t Read(void *buffer, int64_t count) override;
  int64_t Write(const void *buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(fBytes.size()); }
  void SetSize(int64_t size) override;

  const std::vector<uint8_t> &Bytes() const { return fBytes; }
  std::vector<uint8_t> &Bytes() { return fBytes; }

private:
  std::vector<uint8_t> fBytes;
  int64_t fPosition = 0;
};

// A read-only stream over bytes it does not own.
class TMemoryViewStream : public TStream {
public:
  TMemoryViewStream(const void *data, int64_t size)
      : fData(static_cast<const uint8_t *>(data)), fSize(size) {}

  int64_t Read(void *buffer, int64_t count) override;
  int64_t Write(const void *, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return fSize; }

private:
  const uint8_t *fData;
  int64_t fSize;
  int64_t fPosition = 0;
};

enum class TFileMode {
  Read,      // existing file, reading; others may read and write it too
  Create,    // created or truncated, reading and writing
  ReadWrite, // existing file, reading and writing
  OpenOrCreate, // created when missing, kept otherwise; reading and writing
  // an existing regular file, reading: a pipe, device or folder is refused at once (opened
  // without blocking and checked on the open descriptor, so no name swap gets past it)
  ReadRegular,
};

// A file on disk. Open failures throw EFOpenError; a read error throws EReadError.
class TFileStream : public TStream {
public:
  TFileStream(const std::string &path, TFileMode mode);
  ~TFileStream() override;
  TFileStream(const TFileStream &) = delete;
  TFileStream &operator=(const TFileStream &) = delete;

  int64_t Read(void *buffer, int64_t count) override;
  int64_t Write(const void *buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  void SetSize(int64_t size) override;

  const std::string &FileName() const { return fPath; }
  int Handle() const { return fFd; }

protected:
  int64_t ReadRaw(void *buffer, int64_t count); // -1 on error

private:
  std::string fPath;
  int fFd = -1;
};

// A file stream whose read returns 0 bytes instead of raising on an error, for sources
// that must keep going over damaged media.
class TFileStreamEx : public TFileStream {
public:
  using TFileStream::TFileStream;
  int64_t Read(void *buffer, int64_t count) override;
};

// Opens a regular file read-only as a TFileStreamEx (not a device, pipe or folder, which
// could block a decoder or never end); nullptr otherwise.
std::unique_ptr<TStream> OpenRegularFile(const std::string &path);

// Reads a whole file; EFOpenError / EReadError on failure.
std::vector<uint8_t> ReadFileBytes(const std::string &path);
// Writes a whole file (created or truncated); false on failure.
bool WriteFileBytes(const std::string &path, const void *data, size_t size);

} // namespace kel
