// Feeds arbitrary bytes to the form reader. A read either succeeds or raises Exception and
// leaves nothing behind; whatever was read can be written, and the written text reads back to
// the same text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/core/component.h"
#include "platform/core/exception.h"
#include "platform/streaming/formreader.h"
#include "platform/streaming/formwriter.h"
#include "tests/platform/streaming/formfixtures.h"

using namespace chorvane;

namespace {

[[noreturn]] void Finding(const char* what, const std::string& detail) {
  std::fprintf(stderr, "formreader_fuzz: %s\n%s\n", what, detail.c_str());
  std::abort();
}

// The same text read into a form that exists already and owns a component: a failed read frees
// what it created and nothing else.
void ReadIntoExistingForm(const std::string& text) {
  OwnedComponent<formfixtures::TFixtureForm> form(Create<formfixtures::TFixtureForm>(nullptr));
  TComponent* existing = Create<formfixtures::TGadget>(form.get());
  existing->SetName("Existing");
  const int liveBefore = formfixtures::liveFixtures;
  try {
    ReadRootComponent(text, form.get());
  } catch (const Exception&) {
    if (form->ComponentCount() != 1 || form->Components(0) != existing ||
        formfixtures::liveFixtures != liveBefore)
      Finding("a failed read into a form left components behind", text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool registered = (formfixtures::RegisterFixtureClasses(), true);
  (void)registered;
  const std::string text(reinterpret_cast<const char*>(data), size);
  ReadIntoExistingForm(text);

  OwnedComponent<TComponent> owner(Create<TComponent>(nullptr));
  const int liveBefore = formfixtures::liveFixtures;
  TComponent* root = nullptr;
  try {
    root = ReadComponentFromText(text, owner.get());
  } catch (const Exception& error) {
    // Every fault of the text names its line; only a component's own Loaded may say otherwise.
    const std::string message = error.Message();
    if (dynamic_cast<const EReadError*>(&error) != nullptr && message.rfind("line ", 0) != 0)
      Finding("a read error without its line", message);
  }
  if (root == nullptr) {
    if (owner->ComponentCount() != 0 || formfixtures::liveFixtures != liveBefore)
      Finding("a failed read left components behind", text);
    return 0;
  }

  std::string written;
  try {
    written = WriteComponentText(*root);
    OwnedComponent<TComponent> again(ReadComponentFromText(written, nullptr));
    const std::string rewritten = WriteComponentText(*again);
    if (rewritten != written) Finding("the written text does not read back to itself", written);
  } catch (const Exception& error) {
    Finding(error.what(), written.empty() ? text : written);
  }
  return 0;
}
