#pragma once
// An event handler: a reference to a method of an object. Two references are equal when they name
// the same method of the same object, so a component can ask whether a handler is its own.
#include "platform/core/object.h"

namespace chorvane {

class TNotifyEvent {
 public:
  using Method = void (TObject::*)(TObject* sender);

  TNotifyEvent() = default;
  TNotifyEvent(TObject* data, Method code) : data_(data), code_(code) {}
  template <class T>
  TNotifyEvent(T* data, void (T::*code)(TObject* sender))
      : data_(data), code_(static_cast<Method>(code)) {}

  bool Assigned() const { return data_ != nullptr && code_ != nullptr; }
  explicit operator bool() const { return Assigned(); }
  // Calls the handler only when one is assigned.
  void operator()(TObject* sender) const {
    if (Assigned()) (data_->*code_)(sender);
  }
  TObject* Data() const { return data_; }
  Method Code() const { return code_; }
  bool operator==(const TNotifyEvent& other) const {
    return data_ == other.data_ && code_ == other.code_;
  }

 private:
  TObject* data_ = nullptr;
  Method code_ = nullptr;
};

}  // namespace chorvane
