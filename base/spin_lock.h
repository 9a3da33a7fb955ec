// A lock for the few instructions of a shared map's look-up, made of one atomic flag:
// it needs no thread library, so it builds with every thread model of every compiler
// (std::mutex is missing from mingw-w64's win32 model before GCC 13).
#pragma once

#include <atomic>

namespace yomel {

class SpinLock {
 public:
  void lock() {
    while (flag_.test_and_set(std::memory_order_acquire)) {
    }
  }
  void unlock() { flag_.clear(std::memory_order_release); }

  // Holds the lock for its scope.
  class Held {
   public:
    explicit Held(SpinLock& lock) : lock_(lock) { lock_.lock(); }
    ~Held() { lock_.unlock(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    SpinLock& lock_;
  };

 private:
  std::atomic_flag flag_ = ATOMIC_FLAG_INIT;
};

}  // namespace yomel
