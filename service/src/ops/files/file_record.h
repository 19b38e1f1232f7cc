#pragma once
// What the files area's operations share about a FileNode row.
#include <cctype>
#include <nlohmann/json.hpp>
#include <string>

#include "core/error.h"
#include "core/util.h"

namespace ledgrove::svc {

// The state of a record whose bytes are on their way or waiting for review.
inline constexpr const char* kPendingReview = "internal_pending_review";

// The e-mail or letter that made the request, kept with it: not one of its records, so it
// waits in no review queue and goes out in no release until a records officer sends it to
// review (which makes it a record like any other).
inline bool isIntakeOriginal(const nlohmann::json& file) {
  return textOf(file, "channel") == "email" && textOf(file, "workOrderId").empty() && textOf(file, "parentFileId").empty();
}
inline constexpr const char* kIntakeOriginalKept =
    "this is the request's own intake original, kept with the request; only your records officer can send it to review";

// A mailbox or archive still to be opened into its items, which are decided instead of it;
// one the service refused to unpack is decided as a single file.
inline bool isUnopenedContainer(const nlohmann::json& file) {
  const std::string state = textOf(file, "containerState");
  return !state.empty() && state != "not-a-container" && state != "exploded" && state != "failed" &&
         state != "unsupported-format" && state != "blocked-infected";
}
inline constexpr const char* kUnopenedContainer = "container not yet expanded — redact its extracted items instead";

inline bool isSha256Hex(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// type/subtype of token characters, optionally with parameters; nothing that could
// break out of the Content-Type header it will be bound to.
inline bool plausibleContentType(const std::string& t) {
  if (t.empty() || t.size() > 255) return false;
  auto slash = t.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 >= t.size()) return false;
  for (unsigned char c : t)
    if (c < 0x20 || c == 0x7f || c >= 0x80) return false;
  return true;
}

// A file name as a custody record keeps it: trimmed, UTF-8, no control characters.
inline std::string checkedFileName(const std::string& given) {
  const std::string name = trim(given, " \t");
  if (name.empty() || name.size() > 1024 || !isValidUtf8(name)) throw badInput("a file needs a name");
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f) throw badInput("the file name holds control characters");
  return name;
}

// The ids an audit entry about the file concerns besides its request.
inline nlohmann::json fileSubjects(const nlohmann::json& file) {
  nlohmann::json out = {{"fileNodeId", file.at("id")}};
  if (file.contains("workOrderId")) out["workOrderId"] = file["workOrderId"];
  return out;
}

// The types a stamped copy is drawn for; everything else is handed out as stored.
inline bool stampable(const std::string& type, bool& isPdf) {
  isPdf = type == "application/pdf";
  return isPdf || type == "image/png" || type == "image/jpeg" || type == "image/gif" || type == "image/bmp" ||
         type == "image/tiff" || type == "image/webp";
}

// A content type without its parameters, lower case.
inline std::string baseType(const std::string& contentType) {
  std::string t = trim(contentType.substr(0, contentType.find(';')), " \t");
  for (auto& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
  return t;
}

class Call;
// The signed-in viewer as a stamp names them: their member name or e-mail, else their user name.
std::string viewerName(const Call& call);  // addresses.cpp

}  // namespace ledgrove::svc
