// The threads of one *_many call, which run the parts of each chunk side by
// side, the calling thread doing the first.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace varnok::python {

class ThreadCrew {
 public:
  // Starts threads - 1 helper threads. Throws std::system_error when one
  // cannot be started, with those started already stopped again.
  explicit ThreadCrew(unsigned threads);
  ThreadCrew(const ThreadCrew&) = delete;
  ThreadCrew& operator=(const ThreadCrew&) = delete;
  ~ThreadCrew();

  // The threads, the calling one included.
  [[nodiscard]] std::size_t size() const { return helpers_.size() + 1; }

  // task(0) .. task(parts - 1), parts at most size(), task(0) on the calling
  // thread; returns when all are done, throwing the first exception any of
  // them threw.
  void Run(std::size_t parts, const std::function<void(std::size_t)>& task);

 private:
  void Help();
  void Stop() noexcept;

  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  const std::function<void(std::size_t)>* task_ = nullptr;
  std::size_t parts_ = 0;
  std::size_t next_ = 0;
  std::size_t running_ = 0;
  std::uint64_t round_ = 0;
  bool stopping_ = false;
  std::exception_ptr error_;
};

}  // namespace varnok::python
