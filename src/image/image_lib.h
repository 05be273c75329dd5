// The picture library for PNG: a small layer with open, read and close calls over stream
// callbacks (libpng behind it), and the store that wraps the rows it delivers.
#pragma once

#include "image/bitmap_store.h"
#include "image/sys_bitmap_store.h"

namespace kel {

// Stream operations handed to the library. Positions are from the picture's start.
struct TImageStreamOps {
  void *Stream;
  int64_t (*Size)(void *stream);
  void (*SetSize)(void *stream, int64_t size);
  int64_t (*ReadAt)(void *stream, void *buffer, int64_t count, int64_t position);
  int64_t (*WriteAt)(void *stream, const void *buffer, int64_t count, int64_t position);
};

struct TImageData {
  void *Handle = nullptr;    // the library's own
  int32_t BitsPerPixel = 0;  // 24 or 32
  int32_t Width = 0;
  int32_t Height = 0;
  uint8_t **Rows = nullptr;  // Height rows of Width pixels, filled by ReadImage
};

// The library's calls. OpenImage reads what it needs through the operations (they are
// not used afterwards) and sets depth and size; ReadImage fills the rows, which stay
// valid until CloseImage. Rows of 24-bit pictures hold blue, green, red; 32-bit ones
// blue, green, red, alpha (straight).
bool OpenImage(TImageData *data, const TImageStreamOps *ops);
void ReadImage(TImageData *data);
void CloseImage(TImageData *data);

// The loaded library: its entry points, shared by all its stores.
class TImageLib : public TRefObject {
public:
  TImageLib();
  bool (*Open)(TImageData *, const TImageStreamOps *);
  void (*Read)(TImageData *);
  void (*Close)(TImageData *);
  // The extensions it handles.
  static std::vector<UString> Extensions() { return {u".png"}; }
};

class TImageLibStore : public TSysBitmapStore {
public:
  TImageLibStore(const UString &fileName, const TGetPostHook &getHook, TRef<TImageLib> lib, const TImageData &data);
  ~TImageLibStore() override;

protected:
  TProducedLevel LoadLevel(int level) override;

private:
  TRef<TImageLib> fLib;
  TImageData fData;
  bool fRead = false;
};

TRef<TBitmapStore> LoadImageLibStore(TStream &stream, const UString &fileName, const TGetPostHook &getHook,
                                     int option1, int option2);

} // namespace kel
