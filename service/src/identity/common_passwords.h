#pragma once
// The shapes of password an attacker tries first, refused whatever their length.
#include <string>

namespace ledgrove::svc {

bool isCommonPassword(const std::string& password);
// "aaaaaaaaaaaa", "éééééééééééé": one character over and over.
bool isOneRepeatedCharacter(const std::string& password);

}  // namespace ledgrove::svc
