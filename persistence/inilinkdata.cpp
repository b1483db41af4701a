/*
 * Reads and writes one value of the settings file as text, integer or rectangle. Setters put the
 * value in a field and getters take it from there, while PerformOperation moves it between field
 * and file, opening the file first and closing it afterwards unless LeaveOpen holds. A rectangle
 * has no form of its own in the file: it travels as comma-separated text through the string
 * operations.
 */
#include "persistence/inilinkdata.h"

#include <exception>

#include "platform/core/integertext.h"
#include "platform/core/published.h"

namespace chorvane {

namespace {

// The text before the next comma, which is consumed; the rest when it is the last part.
std::string NextPart(std::string& rest, bool last) {
  // The last part takes everything left, further commas included.
  const std::size_t comma = last ? std::string::npos : rest.find(',');
  std::string part = rest.substr(0, comma);
  // The npos test matters: npos + 1 wraps to 0 and would hand the same text out again.
  // "364,748,214,314" yields "364" and leaves "748,214,314"; "364" alone leaves nothing.
  rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
  return part;
}

}  // namespace

const TClassInfo& TIniFileLinkData::StaticClass() {
  using namespace published;
  static const TClassInfo info(
      "TIniFileLinkData", &TIniFileLinkFile::StaticClass(), &MakeInstance<TIniFileLinkData>,
      {
          NotStored(String("StringValue", &TIniFileLinkData::StringValue,
                           &TIniFileLinkData::SetStringValue)),
          ReadOnlyString(
              "DefaultEditorEntry",
              [](TObject& o) { return static_cast<TIniFileLinkData&>(o).DefaultEditorEntry(); }),
      });
  return info;
}

std::string TIniFileLinkData::DefaultEditorEntry() const {
  return "IniEditor";
}

void TIniFileLinkData::PerformOperation(TIniOperation operation) {
  pending_ = operation;
  Open();
  // The fields stay as they were, so a getter then returns the last value held.
  if (!IsOpen()) return;  // only while designing
  // A failed operation gives the lock back at once: another process must not wait for a later
  // Close that an error may have skipped.
  struct CloseOnFailure {
    TIniFileLinkData& link;
    // Compared with the count at entry, so an exception already in flight when the operation
    // starts is not taken for its failure. On failure the file is closed even under LeaveOpen.
    int failures = std::uncaught_exceptions();
    ~CloseOnFailure() {
      if (std::uncaught_exceptions() > failures) link.Close();
    }
  } guard{*this};
  switch (pending_) {
    case TIniOperation::ReadInteger:
      integerValue_ = File()->ReadInteger(Section(), Entry(), 0);
      break;
    case TIniOperation::WriteInteger:
      File()->WriteInteger(Section(), Entry(), integerValue_);
      break;
    case TIniOperation::ReadString:
      stringValue_ = File()->ReadString(Section(), Entry(), "");
      break;
    case TIniOperation::WriteString:
      File()->WriteString(Section(), Entry(), stringValue_);
      break;
    case TIniOperation::ReadRect: {
      // Runs PerformOperation again for ReadString, which changes pending_ and stringValue_; the
      // switch has already chosen its case, so this one carries on. A missing entry gives "" and
      // thus four zeros.
      std::string rest = StringValue();
      rectValue_.Left = StrToIntDef(NextPart(rest, false), 0);
      rectValue_.Top = StrToIntDef(NextPart(rest, false), 0);
      rectValue_.Right = StrToIntDef(NextPart(rest, false), 0);
      rectValue_.Bottom = StrToIntDef(NextPart(rest, true), 0);
      break;
    }
  }
  if (!LeaveOpen()) Close();
}

std::string TIniFileLinkData::StringValue() {
  PerformOperation(TIniOperation::ReadString);
  return stringValue_;
}

void TIniFileLinkData::SetStringValue(const std::string& value) {
  // Set first, because the write takes its value from the field.
  stringValue_ = value;
  PerformOperation(TIniOperation::WriteString);
}

std::int32_t TIniFileLinkData::IntegerValue() {
  PerformOperation(TIniOperation::ReadInteger);
  return integerValue_;
}

void TIniFileLinkData::SetIntegerValue(std::int32_t value) {
  integerValue_ = value;
  PerformOperation(TIniOperation::WriteInteger);
}

TRect TIniFileLinkData::RectValue() {
  PerformOperation(TIniOperation::ReadRect);
  return rectValue_;
}

void TIniFileLinkData::SetRectValue(const TRect& value) {
  rectValue_ = value;
  // Same order as ReadRect splits: Left, Top, Right, Bottom. This also replaces the stored string
  // value.
  SetStringValue(std::to_string(value.Left) + "," + std::to_string(value.Top) + "," +
                 std::to_string(value.Right) + "," + std::to_string(value.Bottom));
}

}  // namespace chorvane
