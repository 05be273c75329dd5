/*
 * Reads KEL_CAPTURE's "MS=target" items into a list. The viewer's position reports then step
 * through that list in order, asking for one picture per item whose time has been reached. The tag
 * of each request leads back to the item's target.
 */
#include "captures.h"

#include <cstdlib>

namespace kel {

namespace {

// The KEL_CAPTURE item that asks for the print dialog instead of a picture file.
const char kPrintRequest[] = "print";

} // namespace

TCaptures TCaptures::Parse(const std::string &all) {
  TCaptures out;
  size_t at = 0;
  // An empty string, or an empty piece after a trailing ';', has no '=' and is skipped.
  while (at <= all.size()) {
    size_t end = all.find(';', at);
    std::string item = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
    size_t eq = item.find('=');
    if (eq != std::string::npos) out.fItems.emplace_back(std::atoi(item.substr(0, eq).c_str()), item.substr(eq + 1));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

TCaptures TCaptures::FromEnvironment() {
  if (const char *wanted = std::getenv("KEL_CAPTURE")) return Parse(wanted);
  return {};
}

void TCaptures::OnPosition(int32_t position, int32_t request, const std::function<void(int32_t tag)> &requestImage) {
  // The first report after a new request counter value fires nothing. Items fire strictly in list
  // order, and fNext only grows, so an item waits for every earlier one. With items 1000 and 3000,
  // a later report at 3200 fires tags 1 and 2, and seeking back never repeats them. With no engine
  // the request is -1, which equals the initial fReportsOf, so even the first report counts.
  const bool first = request != fReportsOf;
  fReportsOf = request;
  while (!first && fNext < fItems.size() && position >= fItems[fNext].first) {
    ++fNext;
    requestImage(static_cast<int32_t>(fNext));
  }
}

const std::string *TCaptures::TargetOf(int32_t tag) const {
  if (tag > 0 && static_cast<size_t>(tag) <= fItems.size()) return &fItems[tag - 1].second;
  return nullptr;
}

bool TCaptures::IsPrintRequest(const std::string &target) { return target == kPrintRequest; }

} // namespace kel
