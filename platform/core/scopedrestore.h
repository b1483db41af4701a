#pragma once
// Puts something back when it goes out of scope, however the scope is left: how a test's stand-in
// for a product behaviour (the clock, the beep, ...) is installed, so that a test that fails or
// throws half-way cannot leave the stand-in to the next test. The units' *_testing.h headers
// return one from each of their Replace... functions.
#include <functional>
#include <utility>

namespace chorvane {

class TScopedRestore {
 public:
  explicit TScopedRestore(std::function<void()> restore) : restore_(std::move(restore)) {}
  ~TScopedRestore() {
    if (restore_) restore_();
  }
  // Moved, the restore goes with it: a fixture may keep its stand-ins in members.
  TScopedRestore(TScopedRestore&& other) noexcept : restore_(std::exchange(other.restore_, {})) {}
  TScopedRestore& operator=(TScopedRestore&& other) noexcept {
    if (this != &other) {
      if (restore_) restore_();
      restore_ = std::exchange(other.restore_, {});
    }
    return *this;
  }
  TScopedRestore(const TScopedRestore&) = delete;
  TScopedRestore& operator=(const TScopedRestore&) = delete;

 private:
  std::function<void()> restore_;
};

}  // namespace chorvane
