// libFuzzer target: any byte string through the parser and, when it parses, through
// validation against the schema derived from the declared model and through
// variable-free literal coercion. Crashes, hangs and sanitizer reports are the finds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "graphql/ast.h"
#include "graphql/schema.h"
#include "graphql/validate.h"
#include "model/introspection.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ledgrove::gql::Schema schema(ledgrove::svc::embeddedIntrospection());
  std::string_view source(reinterpret_cast<const char*>(data), size);
  auto parsed = ledgrove::gql::parse(source);
  if (parsed.document) (void)ledgrove::gql::validate(schema, *parsed.document);
  return 0;
}
