/*
 * Pulls the launch switches out of the argument list and gives back one TRunPolicy.
 */
#include "run_policy.h"

#include <algorithm>

namespace kel {

TRunPolicy TakeRunPolicy(std::vector<std::string> &args) {
  bool never = false, always = false;
  auto taken = [&](const std::string &a) {
    // One dash is dropped, so "--norun" matches as "-norun".
    const std::string word = a.rfind("--", 0) == 0 ? a.substr(1) : a;
    never |= word == "-norun";
    always |= word == "-allowrun";
    return word == "-norun" || word == "-allowrun";
  };
  // Starts at index 1, so the program path is never taken.
  if (!args.empty()) args.erase(std::remove_if(args.begin() + 1, args.end(), taken), args.end());
  return never ? TRunPolicy::Never : always ? TRunPolicy::Always : TRunPolicy::Ask;
}

} // namespace kel
