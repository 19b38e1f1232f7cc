#pragma once
// Local detectors of personal information in a file's extracted text: patterns with the
// checks a real number of that kind passes (SSN number ranges, card Luhn sums, bank
// routing sums), and context words where the pattern alone would flag any number.
#include <string>
#include <vector>

namespace ledgrove::svc {

inline constexpr const char* kPiiDetectorId = "ledgrove-local-pii";
inline constexpr const char* kPiiDetectorVersion = "1";

struct PiiDetection {
  std::string category;  // ssn, dob, phone, email, address, financial
  std::string snippet;   // the match; numbers that identify a person show only their last four
  std::string locator;   // "line N"
  double confidence = 0;
};

// At most `limit` detections, in reading order.
std::vector<PiiDetection> detectPii(const std::string& text, std::size_t limit = 200);

bool luhnValid(const std::string& digits);
bool abaRoutingValid(const std::string& digits);

}  // namespace ledgrove::svc
