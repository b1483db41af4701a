#pragma once
// The INI link that forms carry: keyed reads and writes of one value of its settings file (each
// sets Entry to the key first and works on the current Section), and opening the file in the
// desktop's editor for INI files.
//
//   link->SetSection("TfrmBells");
//   link->SetLeaveOpen(true);           // one lock for the whole batch
//   link->WriteString("cbRing", "TRUE");
//   link->WriteRect("WindowPos", {364, 748, 214, 314});
//   link->Close();                      // gives the lock up and clears LeaveOpen
#include <cstdint>
#include <string>

#include "persistence/inilinkdata.h"
#include "platform/core/rect.h"

namespace chorvane {

class TIniFileLink : public TIniFileLinkData {
  CHORVANE_CLASS()

 public:
  std::int32_t ReadInteger(const std::string& key);
  void WriteInteger(const std::string& key, std::int32_t value);
  std::string ReadString(const std::string& key);
  void WriteString(const std::string& key, const std::string& value);
  TRect ReadRect(const std::string& key);
  void WriteRect(const std::string& key, const TRect& value);

  // Instead of the properties viewer: hands the file's full name to the desktop, which opens it in
  // the program associated with it.
  void Edit() override;

  // "Edit Default INI" and "Edit Last used INI" in front of the verbs of TtpAction.
  int GetVerbCount() override;
  void GetVerb(int index, std::string& text) override;
  void ExecuteVerb(int index) override;
};

}  // namespace chorvane
