// Start-up builds the application context on a thread of its own; a build that fails
// ends the shell with code 101 and says why.
#include <gtest/gtest.h>

#include <stdexcept>

#include "context_thread.h"

namespace {

using ledgrove::context::AppContext;

AppContext failingBuild() { throw std::runtime_error("icon table damaged"); }
AppContext emptyBuild() { return AppContext{}; }

TEST(ContextThreadDeathTest, AFailedBuildEndsWithCode101AndItsReason) {
  EXPECT_EXIT(ledgrove::shell::context_on_its_own_thread(&failingBuild), testing::ExitedWithCode(101),
              "the generated application context panicked during creation: icon table damaged");
}

TEST(ContextThread, ABuildThatSucceedsIsHandedBack) {
  const AppContext built = ledgrove::shell::context_on_its_own_thread(&emptyBuild);
  EXPECT_EQ(built.config, nullptr);
}

}  // namespace
