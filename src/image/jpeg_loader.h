// JPEG pictures through libjpeg-turbo. The store keeps the compressed file and decodes
// levels 0–3 directly at 1/1, 1/2, 1/4 and 1/8 scale (fast integer IDCT, no fancy
// upsampling, no block smoothing), straight into "R8G8B8" rows; deeper levels are halved.
#pragma once

#include <vector>

#include "core/exceptions.h"

#include "image/bitmap_store.h"
#include "image/sys_bitmap_store.h"

namespace kel {

KEL_DECLARE_EXCEPTION(EJpegError, EBriselException)

class TJpegBitmapStore : public TSysBitmapStore {
public:
  TJpegBitmapStore(const UString &fileName, const TGetPostHook &getHook, std::vector<uint8_t> data,
                   TSize size);

protected:
  TProducedLevel LoadLevel(int level) override;

private:
  std::vector<uint8_t> fData;
  TSize fDecodedSize; // as in the file, before an orientation may swap the declared size
};

TRef<TBitmapStore> LoadJpegStore(TStream &stream, const UString &fileName, const TGetPostHook &getHook,
                                 int option1, int option2);

// Decodes a whole JPEG at 1/2^level scale (level 0–3) the way the store does; for tools
// and benchmarks. Throws EJpegError on a file libjpeg rejects.
std::unique_ptr<TDirectBitmap> DecodeJpeg(const uint8_t *data, size_t size, int level,
                                          const TProgressHook &progress = {});

} // namespace kel
