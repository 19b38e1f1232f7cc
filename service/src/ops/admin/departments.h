#pragma once
// The department writes of the administration area; their rights and fields are in area.cpp.
#include "ops/call.h"

namespace ledgrove::svc {
Json submitDepartment(Call& call);  // departments.cpp
Json updateDepartment(Call& call);  // departments.cpp
Json deleteDepartment(Call& call);  // departments.cpp
Json createDeptRecord(Call& call);  // departments.cpp: one records-inventory entry
}  // namespace ledgrove::svc
