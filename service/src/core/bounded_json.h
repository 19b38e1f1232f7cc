#pragma once
// JSON from callers is walked recursively (coerced, copied, written out), so its nesting
// is bounded before anything walks it; deeper input is refused, never parsed into a value.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace ledgrove::svc {

inline constexpr std::size_t kMaxJsonDepth = 64;

// The deepest nesting of arrays and objects in JSON text, counted without parsing it
// (brackets inside strings do not count). Stops counting once past `cap`.
std::size_t jsonTextDepth(std::string_view text, std::size_t cap = kMaxJsonDepth + 1);
inline bool jsonTooDeep(std::string_view text) { return jsonTextDepth(text) > kMaxJsonDepth; }

// A caller's JSON text as a value; discarded when it is malformed or nested too deeply.
nlohmann::json parseCallerJson(std::string_view text);

// Appends `s` as a JSON string, as the serialiser writes it (what is not UTF-8 replaced),
// for answers written as text with no tree of them built first.
void writeJsonString(std::string& out, std::string_view s);

// The refusal every door uses for too deeply nested JSON.
inline constexpr const char* kJsonTooDeep = "JSON is nested more than 64 levels deep";

}  // namespace ledgrove::svc
