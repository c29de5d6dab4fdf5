// The tool's threads: how many by default, and work shared by workers.
#ifndef CORVEL_TOOL_THREADS_H
#define CORVEL_TOOL_THREADS_H

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace corvel::tool {

// The number of threads to use by default: one per core.
unsigned DefaultThreadCount();

// Threads started together and joined together, each running the same
// body. The system may refuse threads: those started are the ones there
// are, and share the work.
class WorkerThreads {
 public:
  WorkerThreads() = default;
  ~WorkerThreads() { Join(); }  // the bodies must be able to return by then
  WorkerThreads(const WorkerThreads &) = delete;
  WorkerThreads &operator=(const WorkerThreads &) = delete;

  // Starts up to `count` more threads running body; stops at the first
  // that the system refuses (threads or memory). Returns how many there
  // are now.
  std::size_t Start(std::size_t count, const std::function<void()> &body);
  std::size_t Count() const { return threads_.size(); }
  // Waits for every body to return.
  void Join();

 private:
  std::vector<std::thread> threads_;
};

// Calls work(item) once for every item in 0..items-1 on up to `threads`
// threads (at least one, at most items; the calling thread among them),
// each taking the next item from a shared counter, so that a slow item
// holds up only its own thread and threads that start late take fewer.
// Returns when every item is done; the threads that ran (0 for no items).
std::size_t RunOnWorkers(std::size_t items, unsigned threads,
                         const std::function<void(std::size_t item)> &work);

}  // namespace corvel::tool

#endif
