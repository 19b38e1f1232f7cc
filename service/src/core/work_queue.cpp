/*
 * Posted jobs pass through one deque to one thread, and mu_ guards the deque and both flags but is
 * released while a job runs, so a job may itself post.
 */
#include "core/work_queue.h"

#include <exception>
#include <iostream>

namespace ledgrove::svc {

WorkQueue::~WorkQueue() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
    jobs_.clear();
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void WorkQueue::post(std::function<void()> job) {
  {
    std::lock_guard lock(mu_);
    if (stop_) return;
    jobs_.push_back(std::move(job));
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  wake_.notify_one();
}

void WorkQueue::drain() {
  std::unique_lock lock(mu_);
  idle_.wait(lock, [&] { return jobs_.empty() && !busy_; });
}

bool WorkQueue::stopping() const {
  std::lock_guard lock(mu_);
  return stop_;
}

void WorkQueue::run() {
  std::unique_lock lock(mu_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
    // Only a stop gets past the wait with nothing queued; callers of drain() are woken before the
    // thread ends.
    if (jobs_.empty()) {
      idle_.notify_all();
      return;
    }
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    lock.unlock();
    try {
      job();
    } catch (const std::exception& e) {
      std::cerr << "ledgrove-service: a background job failed: " << e.what() << "\n";
    }
    lock.lock();
    // busy_ stands for the job already taken off the deque, so drain() cannot return while it
    // runs.
    busy_ = false;
    if (jobs_.empty()) idle_.notify_all();
  }
}

}  // namespace ledgrove::svc
