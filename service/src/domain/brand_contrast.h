#pragma once
// The portal palette's accessibility checks, computed as the administration page computes
// them (the shared vectors in testdata/branding keep the two from drifting apart).
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace ledgrove::svc {

struct BrandContrastFailure {
  std::string id, message;
  double ratio = 1, required = 0;
};

// WCAG 2.x ratio of two "#rrggbb" colours, 1 to 21; 1 when either is unreadable.
double contrastRatio(std::string_view a, std::string_view b);

// Each channel round(a × weight + b × (1 − weight)); b when a colour is unreadable.
std::string mixColor(std::string_view a, double weight, std::string_view b);

// The five checks over the branding's `brandColor` and `accentColor` (defaults when unset),
// in order; empty when all pass.
std::vector<BrandContrastFailure> checkBrandContrast(const nlohmann::json& branding);

}  // namespace ledgrove::svc
