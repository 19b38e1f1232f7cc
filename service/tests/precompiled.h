// What every service test reads, compiled once for the test binary.
#pragma once
#include <gtest/gtest.h>

#include "fixture.h"
#include "ops/precompiled.h"
