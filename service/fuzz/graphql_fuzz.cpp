// libFuzzer target: any byte string through the parser and, when it parses, through
// validation against the schema derived from the declared model and through
// variable-free literal coercion. Input that starts with "{" is also taken as a request
// body: its variables are coerced against the operation's declared types, the path a
// caller's JSON takes before anything resolves. Crashes, hangs and sanitizer reports
// are the finds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/bounded_json.h"
#include "graphql/ast.h"
#include "graphql/schema.h"
#include "graphql/validate.h"
#include "graphql/values.h"
#include "model/introspection.h"

namespace {

void coerceBody(const ledgrove::gql::Schema& schema, std::string_view body) {
  auto request = ledgrove::svc::parseCallerJson(body);
  if (!request.is_object() || !request.contains("query") || !request["query"].is_string()) return;
  auto parsed = ledgrove::gql::parse(request["query"].get_ref<const std::string&>());
  if (!parsed.document) return;
  const auto vars = request.value("variables", nlohmann::json::object());
  for (const auto& op : parsed.document->operations)
    for (const auto& v : op.variables) {
      auto it = vars.is_object() ? vars.find(v.name) : vars.end();
      (void)ledgrove::gql::coerceVariable(schema, it == vars.end() ? nullptr : &*it, v.type);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ledgrove::gql::Schema schema(ledgrove::svc::embeddedIntrospection());
  std::string_view source(reinterpret_cast<const char*>(data), size);
  if (!source.empty() && source.front() == '{') coerceBody(schema, source);
  auto parsed = ledgrove::gql::parse(source);
  if (parsed.document) (void)ledgrove::gql::validate(schema, *parsed.document);
  return 0;
}
