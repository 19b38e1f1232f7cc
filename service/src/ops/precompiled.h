// The headers nearly every unit of the service core reads, compiled once per target: the JSON
// library alone takes seconds to read, and every handler reads it through the call helpers.
// It sits with the handlers it serves, not in core/, which includes nothing above it.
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
