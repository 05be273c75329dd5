// The named pixel shaders of the drawer, as GLSL fragment shaders. Each reads its float
// constants from c[0…7] (the registers c0…c7), its textures from s0…s2, the vertex
// colour from vColor and texture coordinates from vTex0 (s0) and vTex1 (s1, s2).
#pragma once

#include <string>
#include <vector>

namespace kel {

struct TPixelShaderSource {
  const char *Name;
  std::string Source;
};

// All ten, in the order the drawer creates them.
const std::vector<TPixelShaderSource> &PixelShaderSources();
// nullptr for an unknown name.
const TPixelShaderSource *FindPixelShader(const std::string &name);

} // namespace kel
