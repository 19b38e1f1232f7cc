// The headers nearly every unit of the service reads, compiled once per target: the JSON
// library alone takes seconds to read, and every handler reads it through the call helpers.
#pragma once
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/util.h"
#include "ops/call.h"
#include "store/model_store.h"
