#pragma once
// Test support for the locale's time format: the toolkit reads the system locale once per
// process, so this is how tests change it.
#include <QLocale>

#include "platform/core/scopedrestore.h"
#include "platform/system/timeformat.h"

namespace chorvane {

// Makes RereadLocaleFormat() and the first read use locale instead of QLocale::system() until
// ResetLocaleForTesting; ReplaceLocale is the way to use it.
void SetLocaleForTesting(const QLocale& locale);
void ResetLocaleForTesting();

// The format is read from locale while the guard lives, and from the system's again after it. It
// does not reread by itself: a test calls RereadLocaleFormat() or sends the locale-change event;
// the guard rereads when it goes, so that what follows sees the system's format.
[[nodiscard]] inline TScopedRestore ReplaceLocale(const QLocale& locale) {
  SetLocaleForTesting(locale);
  return TScopedRestore([] {
    ResetLocaleForTesting();
    RereadLocaleFormat();
  });
}

}  // namespace chorvane
