/*
 * Parses JSON text into a tree plus a map from each value's JSON pointer to the place where it
 * ends, then reads typed fields out of it. DocumentBuilder receives the parser's callbacks and
 * fills a JsonDocument, taking positions from the count that CountingIterator keeps. RecordReader
 * looks fields up by pointer and adds those positions to its messages. A reader holds on to its
 * first failure, so a caller can read several fields and check ok() once before using them.
 */
#include "json_reader.h"

#include <vector>

namespace ledgrove::shell {

namespace {

// Counts what the parser has consumed, so every callback knows where it stands.
struct CountingIterator {
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* at;
  // A pointer, not a value: the parser works on copies of the iterator, and their steps must add
  // up in the builder's one total.
  std::size_t* consumed;

  reference operator*() const { return *at; }
  CountingIterator& operator++() {
    ++at;
    ++*consumed;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const CountingIterator& other) const { return at == other.at; }
  bool operator!=(const CountingIterator& other) const { return at != other.at; }
};

// Escapes a key for use as one JSON pointer segment: a/b becomes a~1b. Without it the slash would
// read as a step down.
std::string escapePointer(const std::string& key) {
  std::string out;
  for (char c : key) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// Builds the tree with one Frame for each open object or array. The node pointers stay valid
// because values are added only to the innermost open container, so an array cannot grow and move
// its elements while one of them is still open.
struct DocumentBuilder : nlohmann::json_sax<Json> {
  struct Frame {
    Json* node;
    std::string pointer;
    std::string key;
    std::size_t index = 0;
  };

  std::string_view text;
  std::size_t consumed = 0;
  JsonDocument doc;
  std::vector<Frame> stack;
  std::optional<std::string> error;

  // Lines count from 1, and the column is the number of bytes read since the last newline. In
  // {"a":12} the parser has consumed all 8 bytes when it reports 12; the last is a brace, so the
  // number ends at column 7. A number that ends the text needs no step back.
  std::pair<std::size_t, std::size_t> position(bool number = false) const {
    std::size_t line = 1, column = 0;
    std::size_t end = std::min(consumed, text.size());
    // A number is only known to have ended once the parser has read the next character.
    if (number && end > 0 && std::string_view("0123456789.eE+-").find(text[end - 1]) == std::string_view::npos) {
      --end;
    }
    for (std::size_t i = 0; i < end; ++i) {
      if (text[i] == '\n') {
        ++line;
        column = 0;
      } else {
        ++column;
      }
    }
    return {line, column};
  }

  std::string childPointer() const {
    if (stack.empty()) return "";
    const Frame& top = stack.back();
    return top.pointer + "/" + (top.node->is_object() ? escapePointer(top.key) : std::to_string(top.index));
  }

  Json* place(Json value, std::string& pointer) {
    // Taken before the value is stored, since storing it in an array advances the index that the
    // pointer is made from.
    pointer = childPointer();
    if (stack.empty()) {
      doc.root_ = std::move(value);
      return &doc.root_;
    }
    Frame& top = stack.back();
    if (top.node->is_object()) {
      Json& slot = (*top.node)[top.key];
      slot = std::move(value);
      return &slot;
    }
    top.node->push_back(std::move(value));
    ++top.index;
    return &top.node->back();
  }

  bool scalar(Json value) {
    // Asked before the move below, which leaves value without its content.
    const bool number = value.is_number();
    std::string pointer;
    place(std::move(value), pointer);
    doc.ends_[pointer] = position(number);
    return true;
  }

  bool null() override { return scalar(nullptr); }
  bool boolean(bool v) override { return scalar(v); }
  bool number_integer(number_integer_t v) override { return scalar(v); }
  bool number_unsigned(number_unsigned_t v) override { return scalar(v); }
  bool number_float(number_float_t v, const string_t&) override { return scalar(v); }
  bool string(string_t& v) override { return scalar(v); }
  bool binary(binary_t&) override { return scalar(nullptr); }

  bool start_object(std::size_t) override {
    std::string pointer;
    Json* node = place(Json::object(), pointer);
    stack.push_back({node, pointer, {}});
    return true;
  }
  bool key(string_t& k) override {
    Frame& top = stack.back();
    if (top.node->contains(k)) {
      const auto [line, column] = position();
      error = "duplicate field `" + k + "` at line " + std::to_string(line) + " column " + std::to_string(column);
      return false;
    }
    top.key = k;
    return true;
  }
  bool end_object() override {
    doc.ends_[stack.back().pointer] = position();
    stack.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    std::string pointer;
    Json* node = place(Json::array(), pointer);
    stack.push_back({node, pointer, {}});
    return true;
  }
  bool end_array() override { return end_object(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    std::string message = ex.what();
    // The library's own text, without its internal error code.
    if (const auto close = message.find("] "); message.starts_with("[json.exception") && close != std::string::npos) {
      message.erase(0, close + 2);
    }
    error = message;
    return false;
  }
};

std::variant<JsonDocument, std::string> JsonDocument::parse(std::string_view text) {
  DocumentBuilder builder;
  builder.text = text;
  CountingIterator first{text.data(), &builder.consumed};
  CountingIterator last{text.data() + text.size(), &builder.consumed};
  // The final true makes the parser reject anything but whitespace after the first value.
  const bool done = Json::sax_parse(first, last, &builder, Json::input_format_t::json, true);
  if (!done || builder.error) return builder.error.value_or("invalid JSON");
  return std::move(builder.doc);
}

std::string JsonDocument::at(const std::string& pointer) const {
  const auto it = ends_.find(pointer);
  if (it == ends_.end()) return "";
  return " at line " + std::to_string(it->second.first) + " column " + std::to_string(it->second.second);
}

std::string describeJson(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean `" + value.dump() + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case Json::value_t::string: return "string " + value.dump();
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

// The parser stores non-negative integers as unsigned, so the signed case further down is for
// negatives and must come second, as is_number_integer also holds for unsigned. 4294967295 passes,
// 4294967296 and -1 are invalid values, and 1.0 is an invalid type.
std::optional<std::string> u32Problem(const Json& value) {
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() <= 0xffffffffull) return std::nullopt;
    return "invalid value: " + describeJson(value) + ", expected u32";
  }
  if (value.is_number_integer()) return "invalid value: " + describeJson(value) + ", expected u32";
  return "invalid type: " + describeJson(value) + ", expected u32";
}

// The reader keeps the document's address, so the document must outlive it and every reader made
// from it. The pointer must name an existing value, because at() throws otherwise. Field names are
// joined to it unescaped and so may hold neither '/' nor '~'.
RecordReader::RecordReader(const JsonDocument& doc, std::string pointer, std::string_view recordName)
    : doc_(&doc), pointer_(std::move(pointer)) {
  const Json& node = doc.root().at(Json::json_pointer(pointer_));
  if (!node.is_object()) {
    fail("invalid type: " + describeJson(node) + ", expected struct " + std::string(recordName) + doc.at(pointer_));
  }
}

void RecordReader::fail(std::string message) {
  if (!error_) error_ = std::move(message);
}

// Returns null once any read has failed, which keeps the first message and turns later reads into
// no-ops. A missing field has no position of its own, so the end of the enclosing record is
// reported.
const Json* RecordReader::field(const char* key) {
  if (error_) return nullptr;
  const Json& node = doc_->root().at(Json::json_pointer(pointer_));
  const auto it = node.find(key);
  if (it == node.end()) {
    fail(std::string("missing field `") + key + "`" + doc_->at(pointer_));
    return nullptr;
  }
  return &*it;
}

std::optional<std::string> RecordReader::text(const char* key) {
  const Json* v = field(key);
  if (!v) return std::nullopt;
  if (!v->is_string()) {
    fail("invalid type: " + describeJson(*v) + ", expected a string" + doc_->at(pointer_ + "/" + key));
    return std::nullopt;
  }
  return v->get<std::string>();
}

std::optional<std::uint32_t> RecordReader::count(const char* key) {
  const Json* v = field(key);
  if (!v) return std::nullopt;
  if (auto problem = u32Problem(*v)) {
    fail(*problem + doc_->at(pointer_ + "/" + key));
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(v->get<std::uint64_t>());
}

// Only a wrong type is passed up to this reader. Failures in later reads of the inner record stay
// with it, so the caller must check that one too.
std::optional<RecordReader> RecordReader::object(const char* key, std::string_view recordName) {
  if (!field(key)) return std::nullopt;
  RecordReader inner(*doc_, pointer_ + "/" + key, recordName);
  if (!inner.ok()) {
    fail(inner.error());
    return std::nullopt;
  }
  return inner;
}

std::optional<std::vector<RecordReader>> RecordReader::list(const char* key, std::string_view recordName) {
  const Json* v = field(key);
  if (!v) return std::nullopt;
  const std::string here = pointer_ + "/" + key;
  if (!v->is_array()) {
    fail("invalid type: " + describeJson(*v) + ", expected a sequence" + doc_->at(here));
    return std::nullopt;
  }
  std::vector<RecordReader> items;
  for (std::size_t i = 0; i < v->size(); ++i) {
    RecordReader item(*doc_, here + "/" + std::to_string(i), recordName);
    if (!item.ok()) {
      fail(item.error());
      return std::nullopt;
    }
    items.push_back(std::move(item));
  }
  return items;
}

std::optional<std::string> argumentError(const Json& args, const char* command, const char* key, std::string_view expected,
                                         bool optional) {
  const std::string prefix = std::string("invalid args `") + key + "` for command `" + command + "`: ";
  const auto it = args.find(key);
  // Null counts as absent only for an optional argument; for a required one it goes on to the type
  // checks and is reported as an invalid type. Any expected value other than "u32" is checked as a
  // string.
  if (it == args.end() || (optional && it->is_null())) {
    if (optional) return std::nullopt;
    return prefix + "command " + command + " missing required key " + key;
  }
  if (expected == "u32") {
    if (auto problem = u32Problem(*it)) return prefix + *problem;
    return std::nullopt;
  }
  if (!it->is_string()) return prefix + "invalid type: " + describeJson(*it) + ", expected a string";
  return std::nullopt;
}

}  // namespace ledgrove::shell
