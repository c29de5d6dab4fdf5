// The memory a run may hold at once beyond its bands of rows.
#include "memory_budget.h"

#include <cmath>
#include <cstdio>

namespace corvel::tool {

bool MemoryBudget::Acquire(std::uint64_t bytes) {
  if (bytes > total_) return false;
  std::unique_lock<std::mutex> lock(mutex_);
  // Tickets keep a large request from waiting for ever behind small ones.
  const std::uint64_t ticket = nextTicket_++;
  changed_.wait(lock, [&] { return ticket == serving_ && bytes <= free_; });
  free_ -= bytes;
  ++serving_;
  lock.unlock();
  changed_.notify_all();
  return true;
}

void MemoryBudget::Release(std::uint64_t bytes) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    free_ += bytes;
  }
  changed_.notify_all();
}

bool MemoryReservation::Take(MemoryBudget *budget, std::uint64_t bytes) {
  Release();
  if (budget == nullptr || bytes == 0) return true;
  if (!budget->Acquire(bytes)) return false;
  budget_ = budget;
  bytes_ = bytes;
  return true;
}

void MemoryReservation::Release() {
  if (budget_ != nullptr) budget_->Release(bytes_);
  budget_ = nullptr;
  bytes_ = 0;
}

std::string MemorySizeText(std::uint64_t bytes) {
  constexpr double kMib = 1024.0 * 1024.0;
  char text[32];
  if (bytes >= (std::uint64_t{1} << 30)) {
    std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (kMib * 1024));
  } else {
    std::snprintf(text, sizeof text, "%.0f MiB", std::ceil(static_cast<double>(bytes) / kMib));
  }
  return text;
}

}  // namespace corvel::tool
