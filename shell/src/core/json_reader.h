// Reading the records the page sends as JSON text, with what the JSON library lacks for
// that: duplicate keys are errors, and every message names its line and column.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ledgrove::shell {

using Json = nlohmann::json;

class JsonDocument {
 public:
  // Exactly one JSON value, whitespace around it allowed; or the reader's message.
  static std::variant<JsonDocument, std::string> parse(std::string_view text);

  const Json& root() const { return root_; }
  // " at line L column C" for the end of the value at a JSON pointer.
  std::string at(const std::string& pointer) const;

 private:
  Json root_;
  std::map<std::string, std::pair<std::size_t, std::size_t>> ends_;  // pointer -> line, column
  friend struct DocumentBuilder;
};

// How a value reads in a type error: `string "x"`, `integer `-1``, `map`, …
std::string describeJson(const Json& value);

// Typed access to one object of a document; the first failure's message is kept.
class RecordReader {
 public:
  RecordReader(const JsonDocument& doc, std::string pointer, std::string_view recordName);

  bool ok() const { return !error_; }
  const std::string& error() const { return *error_; }

  std::optional<std::string> text(const char* key);
  std::optional<std::uint32_t> count(const char* key);
  std::optional<RecordReader> object(const char* key, std::string_view recordName);
  // The elements of an array field, each read as a record of the given name.
  std::optional<std::vector<RecordReader>> list(const char* key, std::string_view recordName);

 private:
  const Json* field(const char* key);
  void fail(std::string message);

  const JsonDocument* doc_;
  std::string pointer_;
  std::optional<std::string> error_;
};

// The same checks for a command's arguments, worded as argument errors naming key and command.
std::optional<std::string> argumentError(const Json& args, const char* command, const char* key, std::string_view expected,
                                         bool optional);

std::optional<std::string> u32Problem(const Json& value);

}  // namespace ledgrove::shell
