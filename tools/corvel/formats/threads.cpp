// The tool's threads: how many by default, and work shared by workers.
#include "threads.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>

namespace corvel::tool {

unsigned DefaultThreadCount() { return std::max(1u, std::thread::hardware_concurrency()); }

std::size_t WorkerThreads::Start(std::size_t count, const std::function<void()> &body) {
  for (std::size_t i = 0; i < count; ++i) {
    try {
      threads_.emplace_back(body);
    } catch (const std::system_error &) {
      break;  // no more threads to be had: the ones there share the work
    } catch (const std::bad_alloc &) {
      break;
    }
  }
  return threads_.size();
}

void WorkerThreads::Join() {
  for (std::thread &thread : threads_) thread.join();
  threads_.clear();
}

std::size_t RunOnWorkers(std::size_t items, unsigned threads,
                         const std::function<void(std::size_t item)> &work) {
  if (items == 0) return 0;
  std::atomic<std::size_t> next{0};
  const auto take = [&] {
    for (std::size_t item; (item = next.fetch_add(1)) < items;) work(item);
  };
  WorkerThreads workers;
  const std::size_t started = workers.Start(std::clamp<std::size_t>(threads, 1, items) - 1, take);
  take();  // this thread takes items too
  workers.Join();
  return started + 1;
}

}  // namespace corvel::tool
