// TPackedFileSource: serves a show's names from its container, through the show's file
// map. Entries that cannot be opened (missing, beyond the end of the file, corrupt) give
// nothing; the reason is logged and kept in LastError().
#pragma once

#include <memory>

#include "show/file_source.h"
#include "show/kel_unpack.h"

namespace kel {

class TPackedFileSource : public TMappedFileSource {
public:
  // The container must be valid; the source frees it when it owns it.
  TPackedFileSource(TKelUnpack *unpack, bool ownsUnpack);
  explicit TPackedFileSource(std::unique_ptr<TKelUnpack> unpack)
      : TPackedFileSource(unpack.release(), true) {}
  ~TPackedFileSource() override;

  TKelUnpack &Unpack() const { return *fUnpack; }

protected:
  std::unique_ptr<TStream> OpenMapped(UStringView name) override;

private:
  TKelUnpack *fUnpack;
  bool fOwnsUnpack;
};

} // namespace kel
