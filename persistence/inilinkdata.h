#pragma once
// The INI link's values: reading or writing a value property performs one operation on the
// link's Section and Entry, opening the file first and closing it afterwards unless LeaveOpen.
#include <cstdint>
#include <string>

#include "persistence/inilinkfile.h"
#include "platform/core/rect.h"

namespace chorvane {

enum class TIniOperation { ReadInteger, WriteInteger, ReadString, WriteString, ReadRect };

class TIniFileLinkData : public TIniFileLinkFile {
  CHORVANE_CLASS()

 public:
  // Reading performs the read; writing stores the value and performs the write.
  std::string StringValue();
  void SetStringValue(const std::string& value);
  std::int32_t IntegerValue();
  void SetIntegerValue(std::int32_t value);
  // Four whole numbers, written as "Left,Top,Right,Bottom"; parts that are missing or not whole
  // numbers read as 0.
  TRect RectValue();
  void SetRectValue(const TRect& value);

  virtual std::string DefaultEditorEntry() const;

  // Opens, performs operation, and closes unless LeaveOpen. A failing operation leaves the file
  // open, with its lock owned, until the next Close.
  void PerformOperation(TIniOperation operation);

 private:
  TIniOperation pending_ = TIniOperation::ReadString;
  std::string stringValue_;
  std::int32_t integerValue_ = 0;
  TRect rectValue_;
};

}  // namespace chorvane
