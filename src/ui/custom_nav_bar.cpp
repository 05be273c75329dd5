/*
 * Holds the skin-parsing helpers shared by both bar styles and the default button filter.
 * SplitSkinList cuts a comma list at commas outside double quotes and trims spaces from each
 * piece. ReadBounds builds on it and turns exactly four integers into a rectangle.
 */
#include "ui/custom_nav_bar.h"

#include <algorithm>

#include "core/exceptions.h"
#include "text/ini_file.h"

namespace kel {

void TCustomNavBar::SetButtons(const std::vector<int32_t> &indexes) {
  fButtons.clear();
  for (int32_t i : indexes)
    if (i >= 0 && static_cast<size_t>(i) < fActions.size()) fButtons.push_back(i);
}

std::vector<UString> SplitSkinList(UStringView text) {
  std::vector<UString> items;
  if (text.empty()) return items;
  UString current;
  bool quoted = false;
  auto push = [&] {
    size_t a = 0, b = current.size();
    while (a < b && current[a] == u' ') ++a;
    while (b > a && current[b - 1] == u' ') --b;
    items.push_back(current.substr(a, b - a));
    current.clear();
  };
  for (char16_t c : text) {
    // Quote characters stay in the item. They only switch whether a comma splits.
    if (c == u'"') quoted = !quoted;
    if (c == u',' && !quoted) push();
    else current.push_back(c);
  }
  // The last piece is always pushed, even when it is empty, so "a," gives two items, the second
  // one empty.
  push();
  return items;
}

TRect ReadBounds(UStringView text) {
  std::vector<UString> items = SplitSkinList(text);
  if (items.size() != 4)
    KEL_FAIL("Bounds should contains 4 values. For example: BtnTextureNormalBounds=0,0,20,20. But KEL found only " +
             std::to_string(items.size()) + " values.");
  int32_t v[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4; ++i)
    if (!iniparse::ParseInteger(items[static_cast<size_t>(i)], v[i])) v[i] = 0;
  // Negative sizes count as 0 and edges saturate at INT32_MAX. For example, 10,20,-5,30 gives (10,
  // 20, 10, 50).
  const int64_t right = int64_t{v[0]} + std::max(v[2], 0), bottom = int64_t{v[1]} + std::max(v[3], 0);
  return {v[0], v[1], static_cast<int32_t>(std::min<int64_t>(right, INT32_MAX)),
          static_cast<int32_t>(std::min<int64_t>(bottom, INT32_MAX))};
}

} // namespace kel
