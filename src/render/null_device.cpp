/*
 * An engine and renderer that draw nothing and instead append one text line per call to the shared
 * state's Calls list, so a caller can check the exact order of calls. The engine and every
 * renderer and texture it creates hold the same state through shared_ptr, so the counters and log
 * outlive any single renderer. Textures add their byte size to MemoryUsed while they exist.
 * CreateTexture checks its request against the state's limits. SimulateDeviceLoss sets a flag that
 * later scene, present and texture calls report.
 */
#include "render/null_device.h"

#include <cstdio>

#include "core/log.h"

namespace kel {

namespace {

class TNullTexture : public T3DTexture {
public:
  TNullTexture(std::shared_ptr<TNullDeviceState> state, TTextureKind kind, int w, int h)
      : T3DTexture(kind, w, h), fState(std::move(state)) {
    // Bytes assumes 4 bytes per pixel, and the destructor subtracts the same amount, so MemoryUsed
    // counts only live textures; a 256x128 texture adds 131072.
    fState->MemoryUsed += Bytes();
  }
  ~TNullTexture() override { fState->MemoryUsed -= Bytes(); }
  void Upload(const uint8_t *, size_t, int x, int y, int w, int h) override {
    fState->Calls.push_back("Upload " + std::to_string(x) + "," + std::to_string(y) + " " +
                            std::to_string(w) + "x" + std::to_string(h));
  }
  // Widening to size_t before multiplying keeps large sizes from overflowing int.
  size_t Bytes() const { return static_cast<size_t>(fWidth) * fHeight * 4; }

private:
  std::shared_ptr<TNullDeviceState> fState;
};

class TNullShader : public T3DShader {};

class TNullRenderer : public T3DRenderer {
public:
  explicit TNullRenderer(std::shared_ptr<TNullDeviceState> state) : fState(std::move(state)) {}
  // The comma operator logs first and then returns the result, so BeginScene and Present are
  // recorded even on a lost device.
  bool BeginScene() override { return Log("BeginScene"), !fLost; }
  void EndScene() override { Log("EndScene"); }
  bool Present() override { return Log("Present"), !fLost; }
  void SetRenderTarget(T3DTexture *t) override {
    Log(t ? "SetRenderTarget " + Size(t) : std::string("SetRenderTarget back buffer"));
  }
  void SetViewport(const TRect &r) override {
    Log("SetViewport " + std::to_string(r.Left) + "," + std::to_string(r.Top) + "," +
        std::to_string(r.Right) + "," + std::to_string(r.Bottom));
  }
  void SetProjection(const TProjection &) override {}
  void SetClipRect(const TRect &r) override {
    Log("SetClipRect " + std::to_string(r.Left) + "," + std::to_string(r.Top) + "," +
        std::to_string(r.Right) + "," + std::to_string(r.Bottom));
  }
  void Clear(uint32_t color) override {
    char buf[32];
    std::snprintf(buf, sizeof buf, "Clear %08X", color);
    Log(buf);
  }
  std::unique_ptr<T3DTexture> CreateTexture(TTextureKind kind, int w, int h) override {
    const size_t bytes = static_cast<size_t>(w) * h * 4;
    // Every condition must hold, and the byte count matches Bytes() so the limit and the running
    // total agree; with MaxTextureSize 2048, a 4096x16 request fails even though its memory is
    // small.
    const bool ok = !fLost && w > 0 && h > 0 && w <= fState->MaxTextureSize &&
                    h <= fState->MaxTextureSize &&
                    fState->MemoryUsed + bytes <= fState->MemoryLimit;
    // A refused texture is still logged, marked " failed", before nullptr is returned.
    Log("CreateTexture " + std::to_string(static_cast<int>(kind)) + " " + std::to_string(w) + "x" +
        std::to_string(h) + (ok ? "" : " failed"));
    if (!ok) return nullptr;
    return std::make_unique<TNullTexture>(fState, kind, w, h);
  }
  std::unique_ptr<T3DShader> CreateShader(const std::string &name, const std::string &) override {
    Log("CreateShader " + name);
    return std::make_unique<TNullShader>();
  }
  void SetTexture(int stage, T3DTexture *t, bool) override {
    // A null texture writes no line, so unbinding a stage leaves no trace in Calls.
    if (t) Log("SetTexture " + std::to_string(stage) + " " + Size(t));
  }
  void SetShader(T3DShader *s) override { Log(s ? "SetShader" : "SetShader none"); }
  void SetShaderConstants(int start, const float *values, int count) override {
    std::string line = "SetShaderConstants " + std::to_string(start) + " " + std::to_string(count) + ":";
    // Each constant is read as four floats, so count 2 reads eight values; the caller must supply
    // 4*count.
    for (int i = 0; i < 4 * count; ++i) {
      char buf[24];
      std::snprintf(buf, sizeof buf, " %.6g", values[i]);
      line += buf;
    }
    Log(line);
  }
  void SetBlend(TBlendMode mode) override { Log("SetBlend " + std::to_string(static_cast<int>(mode))); }
  void DrawTriangles(const TVertex3D *, int count) override {
    Log("DrawTriangles " + std::to_string(count));
  }
  bool ReadPixels(const TRect &rect, TPixelBuffer &out) override {
    // The buffer is only sized to the rect, and the call returns true whether or not the device is
    // lost.
    out.Resize(rect.Width(), rect.Height());
    return true;
  }
  bool IsLost() const override { return fLost; }
  bool CanDraw() const override { return !fLost; }
  int MaxTextureSize() const override { return fState->MaxTextureSize; }
  // Nothing here clears fLost; getting a working renderer again means calling CreateRenderer,
  // which raises RenderersCreated.
  void SimulateDeviceLoss() override {
    KelLog("T3DRenderer9: DEVICE LOST!");
    Log("T3DRenderer9: DEVICE LOST!");
    fLost = true;
  }

private:
  void Log(const std::string &s) { fState->Calls.push_back(s); }
  static std::string Size(T3DTexture *t) {
    return std::to_string(t->Width()) + "x" + std::to_string(t->Height());
  }
  std::shared_ptr<TNullDeviceState> fState;
  bool fLost = false;
};

} // namespace

// The adapter argument is ignored; unless FailDisplayMode is set, the mode copies the device's
// bounds at 60.
bool TNullEngine::GetDisplayMode(const TDrawDevice &device, int, TDisplayMode &mode) {
  if (fState->FailDisplayMode) return false;
  mode = {device.Bounds.Width(), device.Bounds.Height(), 60};
  return true;
}

std::unique_ptr<T3DRenderer> TNullEngine::CreateRenderer(TDrawDevice &, const TDisplayMode &) {
  fState->RenderersCreated++;
  fState->Calls.push_back("CreateRenderer");
  return std::make_unique<TNullRenderer>(fState);
}

double TNullEngine::QueryCap(const std::string &key) {
  // Only the two listed spellings of each key match, and any other key returns 0; both max texture
  // keys give the one square limit.
  if (key == "PixelShaderVersion" || key == "pixelshaderversion") return fState->PixelShaderVersion;
  if (key == "Vendor" || key == "vendor") return fState->Vendor;
  if (key == "maxtexwidth" || key == "maxtexheight") return fState->MaxTextureSize;
  return 0;
}

} // namespace kel
