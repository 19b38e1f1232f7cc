// Text recognition of a scanned letter at intake: an upload address for the PDF, then
// its text for the token the upload was issued with (ocr/intake_ocr.cpp does the work).
#include "core/error.h"
#include "ocr/intake_ocr.h"
#include "ops/intake/handlers.h"

namespace ledgrove::svc {

Json getIntakeOcrUploadUrl(Call& call) {
  if (call.args.string("op") != "sign") throw badInput("op must be 'sign'");
  return call.deps.recognition.issue(call.principal, call.args.integer("size", 0), call.unixNow());
}

Json ocrIntakeArtifact(Call& call) {
  if (call.args.string("op") != "ocr") throw badInput("op must be 'ocr'");
  return call.deps.recognition.recognise(call.principal, call.args.string("token"), call.unixNow());
}

}  // namespace ledgrove::svc
