#pragma once
// One background thread that runs posted jobs one after another, so slow work (opening a
// large archive, reading a scanned page) never holds a request thread. The thread starts
// with the first job; stopping drops the jobs not yet started and waits for the running one.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace ledgrove::svc {

class WorkQueue {
 public:
  WorkQueue() = default;
  ~WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  // Jobs must not throw; one that does is reported and the next one runs.
  void post(std::function<void()> job);
  // Waits until no job is queued or running.
  void drain();
  // True once stopping began: a long job should give up at its next step.
  bool stopping() const;

 private:
  void run();

  mutable std::mutex mu_;
  std::condition_variable wake_, idle_;
  std::deque<std::function<void()>> jobs_;
  bool busy_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace ledgrove::svc
