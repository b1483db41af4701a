#pragma once
// The root of every class that the class registry and the form definitions know.
#include <string>

namespace chorvane {

class TClassInfo;

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;

  static const TClassInfo& StaticClass();
  virtual const TClassInfo& ClassType() const { return StaticClass(); }
  std::string ClassName() const;
  bool InheritsFrom(const TClassInfo& ancestor) const;
};

// Declares the class information of a class; define StaticClass() in the class's source file.
#define CHORVANE_CLASS()                                     \
 public:                                                     \
  static const ::chorvane::TClassInfo& StaticClass();        \
  const ::chorvane::TClassInfo& ClassType() const override { \
    return StaticClass();                                    \
  }

}  // namespace chorvane
