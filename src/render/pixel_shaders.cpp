/*
 * Builds the GLSL source of each named pixel shader by joining three parts: a shared header of
 * inputs, uniforms and output; an optional block of helper functions or a #define; and a main
 * body. The sources are then handed out as a list or looked up by name. The list is made on the
 * first call to PixelShaderSources and kept for the program's life. FindPixelShader returns a
 * pointer into that never-changed list, so the pointer stays valid. The YUV shaders share the
 * conversion, field and keying helpers; the blur passes use a DIR define instead.
 */
#include "render/pixel_shaders.h"

namespace kel {

namespace {

// Declares everything a shader may read: a colour and two coordinate sets from the vertex stage,
// three samplers and eight vec4 constants. Each shader uses only some of them. The #version line
// must come first in a GLSL source, which is why this text leads every shader.
const char *kPrefix = R"(#version 330 core
in vec4 vColor;
in vec2 vTex0;
in vec2 vTex1;
uniform sampler2D s0;
uniform sampler2D s1;
uniform sampler2D s2;
uniform vec4 c[8];
out vec4 fragColor;
)";

// Y' = (Y − 0.0625)·scy, U and V centred; R, G, B from the registers crv c0, cgv c1,
// cgu c2, cbu c3.
const char *kYuvCommon = R"(
vec3 YuvToRgb(float y, float u, float v) {
  float yy = (y - 0.0625) * c[4].x;
  float uu = u - 0.5;
  float vv = v - 0.5;
  return clamp(vec3(yy + c[0].x * vv, yy - c[1].x * vv - c[2].x * uu, yy + c[3].x * uu), 0.0, 1.0);
}
// Y of the field selected by offsy.x: rows 2k + offsy.x + 0.5 and 2k + offsy.x + 2.5
// around the row position y·H + offsy.y, interpolated by the distance.
float FieldY(vec2 offsy) {
  float H = c[5].x;
  float row = vTex0.y * H + offsy.y;
  float k = floor(row * 0.5);
  float r0 = 2.0 * k + offsy.x + 0.5;
  float t = clamp((row - r0) * 0.5, 0.0, 1.0);
  float y0 = texture(s0, vec2(vTex0.x, r0 * c[5].y)).r;
  float y1 = texture(s0, vec2(vTex0.x, (r0 + 2.0) * c[5].y)).r;
  return mix(y0, y1, t);
}
// Keying: rgb toned towards the luminance by the desaturation amount c7.x; alpha fades
// where U and V come near the key colour (c7.y, c7.z) within the tolerance c6.z.
vec4 ChromaKey(vec3 rgb, float y, float u, float v, vec4 deltas) {
  float yy = (y - 0.0625) * c[4].x;
  rgb = rgb + c[7].x * (2.0 * yy * vColor.rgb - rgb);
  float e = abs((u - c[7].y) + (v - c[7].z)) * 0.5;
  float a = e >= deltas.z ? vColor.a : vColor.a * e * e * deltas.w * deltas.w;
  return vec4(rgb, a);
}
)";

// The prefix comes first and the helper block before the body, so that everything main calls is
// declared before main.
std::string Make(const char *common, const char *body) {
  return std::string(kPrefix) + common + body;
}

// The push order is the order PixelShaderSources hands the shaders out in. Each Name is what
// FindPixelShader matches exactly.
std::vector<TPixelShaderSource> MakeAll() {
  std::vector<TPixelShaderSource> all;
  // Y is sampled from s0 at vTex0, and U and V from s1 and s2 at vTex1, so the chroma planes have
  // their own coordinates. Alpha comes from the vertex colour alone.
  all.push_back({"yuv_lum", Make(kYuvCommon, R"(
void main() {
  vec3 rgb = YuvToRgb(texture(s0, vTex0).r, texture(s1, vTex1).r, texture(s2, vTex1).r);
  fragColor = vec4(rgb, vColor.a);
})")});
  // A FieldY example with c6.x = 0: a row position of 241 gives k = 120, r0 = 240.5 and t = 0.25.
  // Y is then 0.75 of field row 240.5 plus 0.25 of row 242.5, each sampled at row·c5.y. Since row
  // = vTex0.y·c5.x, c5.y must be 1/c5.x for those samples to land on the rows.
  all.push_back({"yuv_deinterlace_lum", Make(kYuvCommon, R"(
void main() {
  vec3 rgb = YuvToRgb(FieldY(c[6].xy), texture(s1, vTex1).r, texture(s2, vTex1).r);
  fragColor = vec4(rgb, vColor.a);
})")});
  // ChromaKey takes its tolerance from c6.z and its falloff scale from c6.w. Example: with c6.z =
  // 0.1 and c6.w = 10, a distance e = 0.05 gives alpha 0.0025·100 = 0.25 of vColor.a. Alpha meets
  // full vColor.a at e = c6.z only when c6.w = 1/c6.z. Desaturation c7.x = 0 leaves rgb as it is;
  // c7.x = 1 gives 2·Y'·vColor.rgb.
  all.push_back({"chromakey", Make(kYuvCommon, R"(
void main() {
  float y = texture(s0, vTex0).r, u = texture(s1, vTex1).r, v = texture(s2, vTex1).r;
  fragColor = ChromaKey(YuvToRgb(y, u, v), y, u, v, c[6]);
})")});
  // Here c6 serves both helpers: xy selects the field for FieldY and zw drive the keying. Changing
  // one use therefore changes the other.
  all.push_back({"chroma_deinter", Make(kYuvCommon, R"(
void main() {
  float y = FieldY(c[6].xy), u = texture(s1, vTex1).r, v = texture(s2, vTex1).r;
  fragColor = ChromaKey(YuvToRgb(y, u, v), y, u, v, c[6]);
})")});
  // Turns the Y plane into a grey mask m = (Y − 0.0625)·1.16438 when inv = c0.x is 0, and into 1 −
  // m when inv is 1. The same value goes to all four channels, with alpha also scaled by the
  // vertex alpha. Nothing is clamped here.
  all.push_back({"videomask", Make("", R"(
void main() {
  float inv = c[0].x;
  float m = inv + (1.0 - 2.0 * inv) * (texture(s0, vTex0).r - 0.0625) * 1.16438;
  fragColor = vec4(m, m, m, m * vColor.a);
})")});
  // Computes a 3 × 3 blur with weight 4 for the centre, 2 per edge neighbour and 1 per corner (sum
  // 16), taking taps c0.xy apart in texture coordinates. Through step, a channel moves by c2.x
  // times its difference from the blur only where that difference reaches c1.x in size. Smaller
  // differences are left as they are. Alpha stays the centre's.
  all.push_back({"unsharp", Make("", R"(
void main() {
  vec2 d = c[0].xy;
  vec4 centre = texture(s0, vTex0);
  vec4 edges = texture(s0, vTex0 + vec2(d.x, 0.0)) + texture(s0, vTex0 - vec2(d.x, 0.0)) +
               texture(s0, vTex0 + vec2(0.0, d.y)) + texture(s0, vTex0 - vec2(0.0, d.y));
  vec4 corners = texture(s0, vTex0 + d) + texture(s0, vTex0 - d) +
                 texture(s0, vTex0 + vec2(d.x, -d.y)) + texture(s0, vTex0 + vec2(-d.x, d.y));
  vec3 blur = (4.0 * centre.rgb + 2.0 * edges.rgb + corners.rgb) / 16.0;
  vec3 diff = centre.rgb - blur;
  vec3 sharp = centre.rgb + c[2].x * diff;
  vec3 rgb = mix(centre.rgb, sharp, step(vec3(c[1].x), abs(diff)));
  fragColor = vec4(rgb, centre.a);
})")});
  // Moves each texel colour by c0.x towards 2·l·vColor.rgb, where l is a weighted sum of the
  // texel's channels. Example: with vColor.rgb = (0.5, 0.5, 0.5) and c0.x = 1, every channel
  // becomes l, giving a grey. With c0.x = 0 the texel is unchanged.
  all.push_back({"color_correction", Make("", R"(
void main() {
  vec4 t = texture(s0, vTex0);
  float l = 0.2126 * t.r + 0.7152 * t.g + 0.0722 * t.b;
  vec3 rgb = t.rgb + c[0].x * (2.0 * l * vColor.rgb - t.rgb);
  fragColor = vec4(rgb, t.a * vColor.a);
})")});
  // One 7-tap pass along DIR, with taps at 0, ±1, ±2 and ±3 steps of c1.x in texture coordinates.
  // The weights run from c0.x for the outer pair to c0.w for the centre, so brightness is kept
  // only when 2(x + y + z) + w = 1. Taps past the edge are clamped to the border coordinate.
  const char *blur = R"(
vec4 Tap(float k) { return texture(s0, clamp(vTex0 + DIR * (k * c[1].x), 0.0, 1.0)); }
void main() {
  fragColor = c[0].x * (Tap(-3.0) + Tap(3.0)) + c[0].y * (Tap(-2.0) + Tap(2.0)) +
              c[0].z * (Tap(-1.0) + Tap(1.0)) + c[0].w * Tap(0.0);
})";
  // Both passes share one body; only the DIR define differs.
  all.push_back({"gauss_blur_h7", Make("#define DIR vec2(1.0, 0.0)\n", blur)});
  all.push_back({"gauss_blur_v7", Make("#define DIR vec2(0.0, 1.0)\n", blur)});
  // A linear blend of s0 and s1: c0.x = 0 gives s0, c0.x = 1 gives s1, and c0.x = 0.25 gives three
  // quarters s0.
  all.push_back({"gauss_mix", Make("", R"(
void main() { fragColor = mix(texture(s0, vTex0), texture(s1, vTex1), c[0].x); })")});
  // Two premultiplied layers in one pass: s1 at opacity c0.x over s0, as drawing s0 and
  // then s1 with the premultiplied blend would leave them.
  all.push_back({"layer_mix", Make("", R"(
void main() {
  vec4 top = texture(s1, vTex1) * c[0].x;
  fragColor = top + texture(s0, vTex0) * (1.0 - top.a);
})")});
  // The same over an opaque black back buffer, written without blending: the blend would
  // add nothing to the colour and make the alpha whole.
  all.push_back({"layer_mix_over_black", Make("", R"(
void main() {
  vec4 top = texture(s1, vTex1) * c[0].x;
  vec4 mixed = top + texture(s0, vTex0) * (1.0 - top.a);
  fragColor = vec4(mixed.rgb, 1.0);
})")});
  // One layer alone, blended as a render target's content, and over opaque black.
  all.push_back({"layer_copy", Make("", R"(
void main() { fragColor = texture(s0, vTex0); })")});
  // Over opaque black, premultiplied content adds only its own colour, so dropping alpha matches
  // what the blend would have left.
  all.push_back({"layer_copy_over_black", Make("", R"(
void main() { fragColor = vec4(texture(s0, vTex0).rgb, 1.0); })")});
  return all;
}

} // namespace

// The function-local static is built once, even with concurrent first callers, and the returned
// reference lives as long as the program.
const std::vector<TPixelShaderSource> &PixelShaderSources() {
  static const std::vector<TPixelShaderSource> all = MakeAll();
  return all;
}

// A linear search by exact, case-sensitive comparison. If a name were repeated, the first entry in
// list order would be returned.
const TPixelShaderSource *FindPixelShader(const std::string &name) {
  for (const auto &s : PixelShaderSources())
    if (name == s.Name) return &s;
  return nullptr;
}

} // namespace kel
