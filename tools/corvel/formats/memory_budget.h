// The memory a run may hold at once beyond its bands of rows: whole images
// that a format decodes or encodes in one piece, strips and rows of tiles,
// shared by every file the run processes in parallel.
#ifndef CORVEL_TOOL_MEMORY_BUDGET_H
#define CORVEL_TOOL_MEMORY_BUDGET_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace corvel::tool {

// --max-memory's default, in MiB.
constexpr std::uint64_t kDefaultMaxMemoryMib = 512;

class MemoryBudget {
 public:
  explicit MemoryBudget(std::uint64_t bytes) : total_(bytes), free_(bytes) {}
  MemoryBudget(const MemoryBudget &) = delete;
  MemoryBudget &operator=(const MemoryBudget &) = delete;

  std::uint64_t Total() const { return total_; }

  // Takes `bytes`, waiting (first come, first served) while other holders
  // leave too little; false at once when bytes is more than the whole
  // budget. One holder takes what it needs in one call, so that waiting
  // holders never hold part of the budget.
  bool Acquire(std::uint64_t bytes);
  void Release(std::uint64_t bytes);

 private:
  const std::uint64_t total_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t free_;
  std::uint64_t nextTicket_ = 0;  // given to the next caller that must wait
  std::uint64_t serving_ = 0;     // the ticket whose turn it is
};

// Bytes of a budget held until destruction or Release.
class MemoryReservation {
 public:
  MemoryReservation() = default;
  MemoryReservation(const MemoryReservation &) = delete;
  MemoryReservation &operator=(const MemoryReservation &) = delete;
  ~MemoryReservation() { Release(); }

  // Releases what is held, then takes `bytes` of budget (nothing when it is
  // null or bytes is 0); false when bytes is more than the whole budget.
  bool Take(MemoryBudget *budget, std::uint64_t bytes);
  void Release();

 private:
  MemoryBudget *budget_ = nullptr;
  std::uint64_t bytes_ = 0;
};

// "512 MiB", "1.5 GiB": a size in messages.
std::string MemorySizeText(std::uint64_t bytes);

}  // namespace corvel::tool

#endif
