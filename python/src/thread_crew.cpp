/*
 * Runs the numbered parts of a task side by side on a fixed set of helper threads and the calling
 * thread. Run publishes a round under mutex_ and wakes the helpers, which claim parts through
 * next_ while the caller does part 0. The helper that brings running_ to 0 wakes the caller, which
 * rethrows a caught exception.
 */
#include "thread_crew.hpp"

namespace varnok::python {

ThreadCrew::ThreadCrew(unsigned threads) {
  try {
    for (unsigned i = 1; i < threads; ++i) helpers_.emplace_back([this] { Help(); });
  } catch (...) {
    // A thread left running would end the process when its object goes.
    Stop();
    throw;
  }
}

ThreadCrew::~ThreadCrew() { Stop(); }

void ThreadCrew::Stop() noexcept {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  start_.notify_all();
  for (std::thread& t : helpers_) t.join();
  helpers_.clear();
}

void ThreadCrew::Run(std::size_t parts, const std::function<void(std::size_t)>& task) {
  {
    const std::lock_guard lock(mutex_);
    task_ = &task;
    parts_ = parts;
    next_ = 1;
    // Part 0 is the caller's, so parts must be at least 1.
    running_ = parts - 1;
    error_ = nullptr;
    ++round_;
  }
  start_.notify_all();
  std::exception_ptr error;
  try {
    task(0);
  } catch (...) {
    // Held back, since helpers may still be using task.
    error = std::current_exception();
  }
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return running_ == 0; });
  if (!error) error = error_;
  task_ = nullptr;
  if (error) std::rethrow_exception(error);
}

void ThreadCrew::Help() {
  std::uint64_t seen = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    start_.wait(lock, [&] { return stopping_ || (round_ != seen && next_ < parts_); });
    if (stopping_) return;
    const std::size_t part = next_++;
    if (next_ >= parts_) seen = round_;
    const std::function<void(std::size_t)>& task = *task_;
    lock.unlock();
    std::exception_ptr error;
    try {
      task(part);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    if (error && !error_) error_ = error;
    if (--running_ == 0) done_.notify_one();
  }
}

}  // namespace varnok::python
