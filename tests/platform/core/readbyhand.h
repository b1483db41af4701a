#pragma once
// A component whose read a test runs by hand, step by step, to look at it between the steps that
// the form reader runs in one go: the reading switches and load completion are open to the test.
namespace chorvane {

template <class T>
class ReadByHand : public T {
 public:
  using T::BeginReading;
  using T::EndReading;
  using T::Loaded;
};

}  // namespace chorvane
