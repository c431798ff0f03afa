// The method names of --method and their encoders; see encoder_registry.h.
#include "pack/encoder_registry.h"

#include "pack/lz_encoder.h"

// Picks an encoder by exact, case-sensitive comparison of the method name; this form hands default
// PPM settings to the one below, which does all the matching.
bool MakeEncoder(const std::string& method, std::unique_ptr<EntryEncoder>& encoder, std::string& error) {
  return MakeEncoder(method, PpmSettings(), encoder, error);
}

bool MakeEncoder(const std::string& method, const PpmSettings& ppm, std::unique_ptr<EntryEncoder>& encoder,
                 std::string& error) {
  // Whatever the caller held is dropped first, so "store" and an unknown name both leave null and
  // only the return value tells them apart.
  encoder.reset();
  if (method == "store") return true;
  if (method == "fast") {
    encoder = std::make_unique<LzEntryEncoder>(LzLevel::Fast);
    return true;
  }
  if (method == "normal") {
    encoder = std::make_unique<LzEntryEncoder>(LzLevel::Normal);
    return true;
  }
  // The settings in ppm count only from here on; the names above ignore them.
  if (method == "best" || method == "max") {
    encoder = std::make_unique<LzOrPpmEntryEncoder>(ppm, method == "max" ? MixGoal::Max : MixGoal::Best);
    return true;
  }
  if (method == "ppmd") {
    encoder = std::make_unique<PpmEntryEncoder>(ppm);
    return true;
  }
  // Only this path writes error; a successful call leaves the caller's old text in it.
  error = "Unknown method \"" + method + "\" (use " + PACK_METHOD_NAMES + ")";
  return false;
}
