// The response library's blocks: a block's title and category are one-line labels (the
// library lists and groups by them); its body is the letter text and may run over lines.
#include "core/error.h"
#include "core/util.h"
#include "ops/release/handlers.h"
#include "ops/wing.h"

namespace ledgrove::svc {

namespace {

Json checkedWrite(Call& call, OperationWing::ModelWrite kind) {
  const Json input = call.args.raw("input");
  for (const char* field : {"title", "category"})
    if (const Json v = input.value(field, Json(nullptr)); v.is_string() && hasControlCharacter(v.get<std::string>()))
      throw notOneLine(std::string("a response's ") + field);
  return plainModelWrite(call, call.model("CannedResponse"), kind);
}

}  // namespace

Json createCannedResponse(Call& call) { return checkedWrite(call, OperationWing::ModelWrite::Create); }
Json updateCannedResponse(Call& call) { return checkedWrite(call, OperationWing::ModelWrite::Update); }

}  // namespace ledgrove::svc
