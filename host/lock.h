// A mutex that remembers a holder which left by an exception.
//
// std::mutex simply unlocks during unwinding, so later users could not tell
// that the guarded data may be half-changed. This lock marks itself poisoned
// in that case; every later guard reports it and the user decides what a
// poisoned lock means for it (an error envelope, or treating data as empty).
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace scrivlet {

template <class T>
class PoisonLock {
 public:
  PoisonLock() = default;
  explicit PoisonLock(T value) : value_(std::move(value)) {}
  PoisonLock(const PoisonLock&) = delete;
  PoisonLock& operator=(const PoisonLock&) = delete;

  class Guard {
   public:
    explicit Guard(PoisonLock& owner)
        : owner_(&owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_(other.exceptions_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
    }

    /// True when an earlier holder failed while holding the lock.
    bool poisoned() const { return owner_->poisoned_; }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    PoisonLock* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  Guard lock() { return Guard(*this); }
  bool poisoned() const { return poisoned_; }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

/// A lock that guards no data, only a sequence of steps.
struct Unit {};
using PoisonMutex = PoisonLock<Unit>;

}  // namespace scrivlet
