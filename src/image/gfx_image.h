// The packed picture format (".brgfx"): "BRGF", a count of key/value text fields, then a
// raw-deflated bitmap file. Only the compressed bytes are kept until level 0 is asked for;
// a payload that cannot be unpacked or read shows as an opaque green picture of the
// declared size.
#pragma once

#include <utility>
#include <vector>

#include "image/bitmap_store.h"
#include "image/sys_bitmap_store.h"

namespace kel {

class TGfxImage {
public:
  // All header fields in file order.
  std::vector<std::pair<UString, UString>> Fields;
  int32_t Width = 0;
  int32_t Height = 0;
  UString File;
  int64_t OriginalSize = 0;
  std::vector<uint8_t> Payload; // raw deflate data; dropped once decoded

  // The field's value, or nullptr.
  const UString *Field(UStringView key) const;
};

class TGfxBitmapStore : public TSysBitmapStore {
public:
  TGfxBitmapStore(const UString &fileName, const TGetPostHook &getHook, std::unique_ptr<TGfxImage> image);
  const TGfxImage &Image() const { return *fImage; }

protected:
  TProducedLevel LoadLevel(int level) override;

private:
  std::unique_ptr<TGfxImage> fImage;
};

// Parses the header and keeps the payload; nullptr (stream restored) when the data is not
// a packed picture or lacks a required field.
std::unique_ptr<TGfxImage> ReadGfxHeader(TStream &stream);

TRef<TBitmapStore> LoadGfxStore(TStream &stream, const UString &fileName, const TGetPostHook &getHook,
                                int option1, int option2);

// Raw inflate (no header, 15-bit window) of `input`, stopping after `limit` output bytes.
// Returns false on damaged data.
bool RawInflate(const uint8_t *input, size_t size, std::vector<uint8_t> &output, size_t limit);

} // namespace kel
