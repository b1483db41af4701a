#pragma once
// Debug reporting: a process-wide category word and a trace that writes only while the word's
// master bit is set. The word is zero for a normal run, so nothing is written, no file is made.
//
// With the master bit set, each line goes to standard error, indented by the blocks that texts
// beginning with "+" open and texts beginning with "-" close; with dfLogFile it is also appended
// to "chorvane/debug.log" in the per-user state folder ($XDG_STATE_HOME, else ~/.local/state).
#include <atomic>
#include <cstdint>
#include <string>

namespace chorvane {

class TComponent;

// Bits of DebugFlags. The framework's classes test their own bit before they call DebugTrace.
enum TDebugFlag : std::uint16_t {
  dfTrace = 0x0001,            // master switch
  dfDesigning = 0x0002,        // trace components that are being designed too
  dfProcessMessages = 0x0004,  // let the toolkit handle pending events after each line
  dfLogFile = 0x0008,          // also append each line to the log file
  dfCreate = 0x0010,
  dfDestroy = 0x0020,
  dfLoaded = 0x0040,
  dfUpdate = 0x0080,
  dfRefresh = 0x0100,
  dfExecute = 0x0200,
};

// Zero when the program starts; nothing in the program changes it.
extern std::atomic<std::uint16_t> DebugFlags;
// Whether flag's bit is set in DebugFlags.
inline bool DebugTracing(std::uint16_t flag) {
  return (DebugFlags.load() & flag) != 0;
}

// Writes one trace line for a component (or none). Returns at once while dfTrace is clear.
// Raises nothing: a line that cannot be written is dropped.
void DebugTrace(const TComponent* component, const std::string& text) noexcept;

// The file that dfLogFile appends to.
std::string DebugLogFileName();

}  // namespace chorvane
