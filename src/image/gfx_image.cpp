/*
 * Keeps a packed picture's header fields and its compressed payload, and makes pixels only when
 * level 0 is asked for. LoadGfxStore calls ReadGfxHeader, which checks the magic, reads the text
 * fields and requires File, Width, Height and OriginalSize. It keeps the rest of the stream as the
 * payload. LoadLevel raw-inflates the payload up to PayloadLimit, reads the result with ReadBmp
 * and converts it to A8R8G8B8 when needed. It then drops the payload, whether decoding worked or
 * the green fallback was used.
 */
#include "image/gfx_image.h"

#include <cstring>

#include <zlib.h>

#include "core/log.h"
#include "core/text_fields.h"
#include "image/bmp_reader.h"

namespace kel {

const UString *TGfxImage::Field(UStringView key) const {
  // Matching goes through SameText; with duplicate keys the first in file order wins.
  for (const auto &[k, v] : Fields)
    if (SameText(k, key)) return &v;
  return nullptr;
}

namespace {

bool ParseInt(const UString *text, int64_t &value) { return text && ReadDecimal(*text, value, TNumberMatch::Whole); }

// The biggest bitmap file a declared size can need: headers, masks, palette, 32-bit rows.
size_t PayloadLimit(int32_t width, int32_t height) {
  // Each row allows four bytes beyond 32-bit pixels. Example: 10 x 2 gives 14 + 124 + 16 + 1024 +
  // 44 * 2 + 65536 = 66802 bytes.
  return static_cast<size_t>(14 + 124 + 16 + 1024 + (int64_t{width} * 4 + 4) * height + 65536);
}

} // namespace

bool RawInflate(const uint8_t *input, size_t size, std::vector<uint8_t> &output, size_t limit) {
  z_stream z{};
  // Negative window bits make zlib read raw deflate data, with no zlib header or checksum.
  if (inflateInit2(&z, -15) != Z_OK) return false;
  constexpr size_t kPiece = 32768;
  output.clear();
  size_t consumed = 0;
  bool complete = false;
  while (output.size() < limit) {
    if (z.avail_in == 0 && consumed < size) {
      size_t n = std::min(kPiece, size - consumed);
      z.next_in = const_cast<Bytef *>(input + consumed);
      z.avail_in = static_cast<uInt>(n);
      consumed += n;
    }
    const size_t before = output.size();
    // Output grows by at most 32768 bytes a round and is clamped so that it never passes limit.
    const size_t room = std::min(kPiece, limit - before);
    output.resize(before + room);
    z.next_out = output.data() + before;
    z.avail_out = static_cast<uInt>(room);
    const int rc = inflate(&z, Z_NO_FLUSH);
    const bool outputFull = z.avail_out == 0;
    // Shrinks the buffer back to what inflate actually wrote this round.
    output.resize(before + room - z.avail_out);
    if (rc == Z_STREAM_END) {
      complete = true;
      break;
    }
    // Z_BUF_ERROR only means no progress was made; the check below decides whether the input is
    // cut short.
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;
    // All input given and inflate wants more: the data is cut short.
    if (z.avail_in == 0 && consumed == size && !outputFull) break;
  }
  inflateEnd(&z);
  // Reaching the limit counts as success, so an oversized stream yields its first limit bytes for
  // ReadBmp to judge.
  return complete || output.size() >= limit;
}

std::unique_ptr<TGfxImage> ReadGfxHeader(TStream &stream) {
  const int64_t start = stream.Position();
  auto decline = [&]() -> std::unique_ptr<TGfxImage> {
    stream.SetPosition(start);
    return nullptr;
  };
  uint8_t magic[4];
  // Every decline rewinds the stream to where the header began.
  if (stream.Read(magic, 4) != 4 || std::memcmp(magic, "BRGF", 4) != 0) return decline();
  const int64_t end = stream.Size();
  auto left = [&] { return end - stream.Position(); };
  uint8_t two[2];
  if (left() < 2 || stream.Read(two, 2) != 2) return decline();
  const unsigned count = two[0] | (two[1] << 8);
  auto readString = [&]() -> UString {
    // A string that is cut short or unreadable becomes empty instead of failing the header.
    if (left() < 2 || stream.Read(two, 2) != 2) return {};
    const int64_t length = two[0] | (two[1] << 8);
    if (length == 0) return {};
    std::string bytes(static_cast<size_t>(length), '\0');
    if (stream.Read(bytes.data(), length) != length) return {};
    return FromUtf8(bytes);
  };
  auto image = std::make_unique<TGfxImage>();
  // Past the end of the data every field is empty and names nothing: they are not stored,
  // so a count of 65535 over a few bytes makes no list of 65535.
  for (unsigned i = 0; i < count && left() >= 2; ++i) {
    UString key = readString();
    UString value = readString();
    image->Fields.emplace_back(std::move(key), std::move(value));
  }
  int64_t width = 0, height = 0, original = 0;
  const UString *file = image->Field(u"File");
  if (!file || !ParseInt(image->Field(u"Width"), width) || !ParseInt(image->Field(u"Height"), height) ||
      !ParseInt(image->Field(u"OriginalSize"), original))
    return decline();
  // The fallback picture has the declared size, so it must be a size we can allocate.
  if (!PictureSizeAllowed(width, height, 4)) return decline();
  image->Width = static_cast<int32_t>(width);
  image->Height = static_cast<int32_t>(height);
  image->File = *file;
  image->OriginalSize = original;
  // Everything after the fields is the payload, refused above kMaxPictureBytes.
  const int64_t payload = left();
  if (payload < 0 || payload > kMaxPictureBytes) return decline();
  image->Payload.resize(static_cast<size_t>(payload));
  if (payload > 0 && stream.Read(image->Payload.data(), payload) != payload) return decline();
  return image;
}

TGfxBitmapStore::TGfxBitmapStore(const UString &fileName, const TGetPostHook &getHook,
                                 std::unique_ptr<TGfxImage> image)
    : TSysBitmapStore(fileName, getHook, pf::A8R8G8B8(), {image->Width, image->Height}),
      fImage(std::move(image)) {}

TProducedLevel TGfxBitmapStore::LoadLevel(int level) {
  if (level != 0) return {};
  const int32_t w = fImage->Width, h = fImage->Height;
  std::unique_ptr<TBitmap> result;
  std::vector<uint8_t> file;
  if (RawInflate(fImage->Payload.data(), fImage->Payload.size(), file, PayloadLimit(w, h))) {
    TMemoryViewStream bmp(file.data(), static_cast<int64_t>(file.size()));
    if (std::unique_ptr<TDirectBitmap> decoded = ReadBmp(bmp)) {
      // The store already declared the header's size, so a payload of any other size is not used.
      if (decoded->Width() == w && decoded->Height() == h) {
        // The store declares "A8R8G8B8": hold exactly that.
        if (decoded->PixelFormat() == pf::A8R8G8B8())
          result = std::make_unique<TSysDirectWrapper>(std::move(decoded));
        else
          result = CreateBitmap(w, h, pf::A8R8G8B8(), {}, decoded.get(), TBitmapClass::SysBitmap);
      } else {
        KelLog("Packed picture: payload size differs from the header: ", decoded->Width(), ", ", decoded->Height());
      }
    }
  }
  if (!result) {
    KelLog("Packed picture damaged, shown green: ", fImage->File);
    result = CreateSysBitmap(w, h, pf::A8R8G8B8());
    result->FillRect({0, 0, w, h}, ColorRGBA(0, 255, 0, 255));
  }
  // The compressed bytes are freed once level 0 has been produced, after success and fallback
  // alike.
  fImage->Payload.clear();
  fImage->Payload.shrink_to_fit();
  return {result.release(), 0, true};
}

TRef<TBitmapStore> LoadGfxStore(TStream &stream, const UString &fileName, const TGetPostHook &getHook, int, int) {
  std::unique_ptr<TGfxImage> image;
  const int64_t start = stream.Position();
  try {
    image = ReadGfxHeader(stream);
  } catch (const std::exception &) {
    stream.SetPosition(start);
    return nullptr;
  }
  if (!image) return nullptr;
  return MakeRef<TGfxBitmapStore>(fileName, getHook, std::move(image));
}

} // namespace kel
