/*
 * Builds the application context on a temporary thread with a large stack and hands it back to the
 * caller. The caller's stack holds the job record, which the thread fills with either a context or
 * a failure text. Joining before the record is read makes this work without a lock.
 */
#include "context_thread.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

namespace ledgrove::shell {
namespace {

constexpr size_t kContextStack = 8 * 1024 * 1024;

struct ContextBuild {
  context::AppContext (*build)() = nullptr;
  std::optional<context::AppContext> context;
  std::string failure;
};

void* buildContext(void* data) {
  auto* build = static_cast<ContextBuild*>(data);
  try {
    // An exception must not leave a thread's start function, as that would terminate the process
    // without the reason.
    build->context = build->build();
  } catch (const std::exception& e) {
    build->failure = e.what();
  } catch (...) {
    build->failure = "unknown failure";
  }
  return nullptr;
}

}  // namespace

void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(101);
}

context::AppContext context_on_its_own_thread(context::AppContext (*build)()) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread{};
  ContextBuild job{build, std::nullopt, {}};
  if (rc == 0) rc = pthread_create(&thread, &attr, &buildContext, &job);
  pthread_attr_destroy(&attr);
  // pthread calls return their error code instead of setting errno, so `rc` goes to strerror.
  if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  if (!job.context) fatal("the generated application context panicked during creation: " + job.failure);
  return *job.context;
}

}  // namespace ledgrove::shell
