// A 3D device that draws nothing and records what it is asked to do: for tests of
// ordering and life cycle without GL, and for headless runs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "render/3d_device.h"

namespace kel {

struct TNullDeviceState {
  std::vector<std::string> Calls; // one line per call, e.g. "CreateTexture 0 256x256"
  // Creation fails once the live texture memory (4 bytes a texel) would pass this.
  size_t MemoryLimit = SIZE_MAX;
  size_t MemoryUsed = 0;
  int MaxTextureSize = 4096;
  double PixelShaderVersion = 3.0;
  double Vendor = 0;
  bool FailInit = false;
  bool FailDisplayMode = false;
  int RenderersCreated = 0;
};

class TNullEngine : public T3DEngine {
public:
  TNullEngine() : fState(std::make_shared<TNullDeviceState>()) {}
  bool Init() override { return !fState->FailInit; }
  int ChooseAdapter(const TDrawDevice &device) override { return device.Identity; }
  bool GetDisplayMode(const TDrawDevice &device, int adapter, TDisplayMode &mode) override;
  std::unique_ptr<T3DRenderer> CreateRenderer(TDrawDevice &device, const TDisplayMode &mode) override;
  double QueryCap(const std::string &key) override;
  TNullDeviceState &State() { return *fState; }

private:
  std::shared_ptr<TNullDeviceState> fState;
};

} // namespace kel
