/*
 * Gives keyed access to the settings file on top of the inherited value properties, and adds two
 * verbs that open the file. Each keyed call first selects the entry and then uses the matching
 * property, whose getter or setter does the file work. The entry stays selected afterwards, so a
 * later use of a bare property works on the last key.
 */
#include "persistence/inifilelink.h"

#include <array>

#include "platform/controls/shellopen.h"

namespace chorvane {

namespace {

// The position is the verb index, so the order must match the cases of ExecuteVerb.
const std::array<const char*, 2> kLinkVerbs{
    "Edit Default INI|8|_DEFAULTS",
    "Edit Last used INI|8|_INI",
};
constexpr int kLinkVerbCount = static_cast<int>(kLinkVerbs.size());

}  // namespace

const TClassInfo& TIniFileLink::StaticClass() {
  static const TClassInfo info("TIniFileLink", &TIniFileLinkData::StaticClass(),
                               &MakeInstance<TIniFileLink>);
  return info;
}

std::int32_t TIniFileLink::ReadInteger(const std::string& key) {
  SetEntry(key);
  return IntegerValue();
}

void TIniFileLink::WriteInteger(const std::string& key, std::int32_t value) {
  SetEntry(key);
  SetIntegerValue(value);
}

std::string TIniFileLink::ReadString(const std::string& key) {
  SetEntry(key);
  return StringValue();
}

void TIniFileLink::WriteString(const std::string& key, const std::string& value) {
  SetEntry(key);
  SetStringValue(value);
}

TRect TIniFileLink::ReadRect(const std::string& key) {
  SetEntry(key);
  return RectValue();
}

void TIniFileLink::WriteRect(const std::string& key, const TRect& value) {
  SetEntry(key);
  SetRectValue(value);
}

void TIniFileLink::Edit() {
  ShellOpen(IniFileName());
}

int TIniFileLink::GetVerbCount() {
  return TIniFileLinkData::GetVerbCount() + kLinkVerbCount;
}

void TIniFileLink::GetVerb(int index, std::string& text) {
  if (index >= 0 && index < kLinkVerbCount)
    text = kLinkVerbs[static_cast<std::size_t>(index)];
  else
    TIniFileLinkData::GetVerb(index - kLinkVerbCount, text);
}

void TIniFileLink::ExecuteVerb(int index) {
  switch (index) {
    case 0: {
      // Edit opens whatever IniFileName returns at that moment, so the name is saved before the
      // file type changes and put back afterwards.
      const std::string previous = IniFileName();
      SetFileType(TNameType::ftDefault);
      Edit();
      SetIniFileName(previous);
      break;
    }
    case 1:
      Edit();
      break;
    default:
      // Inherited verbs follow the two of this class: index 3 here is verb 1 of the base class.
      TIniFileLinkData::ExecuteVerb(index - kLinkVerbCount);
      break;
  }
}

}  // namespace chorvane
