#pragma once
// The intake area's handlers; their rights are in area.cpp.
#include "ops/call.h"

namespace ledgrove::svc {
Json extractIntakeDraft(Call& call);     // draft_ops.cpp
Json confirmIntakeDraft(Call& call);     // draft_ops.cpp
Json dismissIntakeDraft(Call& call);     // draft_ops.cpp
Json getIntakeOcrUploadUrl(Call& call);  // text_recognition.cpp
Json ocrIntakeArtifact(Call& call);      // text_recognition.cpp
}  // namespace ledgrove::svc
