// Property tables built from getters that change state: reading goes through the getter.
#include "platform/core/published.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/core/component.h"

namespace chorvane {
namespace {

enum class TMood { mdCalm, mdBusy };
using TMoods = TByteSet<TMood>;

// Every getter counts its calls: reading any property is work.
class TCountingReader : public TComponent {
  CHORVANE_CLASS()

 public:
  // Shared by the getters, so a value read through the table also tells how many reads came before
  // it.
  int reads = 0;

  std::int32_t Count() { return ++reads; }
  // The setters leave the count alone, so only a getter can move it.
  void SetCount(std::int32_t /*value*/) {}
  // The count is raised before the comparison, so the result is true from the first read on.
  bool Ready() { return ++reads > 0; }
  void SetReady(bool /*value*/) {}
  std::string Text() { return "read " + std::to_string(++reads); }
  void SetText(const std::string& /*value*/) {}
  TMood Mood() { return ++reads > 0 ? TMood::mdBusy : TMood::mdCalm; }
  void SetMood(TMood /*value*/) {}
  TMoods Moods() {
    ++reads;
    return TMoods{TMood::mdCalm, TMood::mdBusy};
  }
  void SetMoods(TMoods /*value*/) {}
  TComponent* Peer() {
    ++reads;
    return this;
  }
  void SetPeer(TComponent* /*value*/) {}
  TNotifyEvent OnPoke() {
    ++reads;
    return TNotifyEvent(this, &TCountingReader::Poke);
  }
  void SetOnPoke(const TNotifyEvent& /*value*/) {}
  void Poke(TObject* /*sender*/) {}
};

const TClassInfo& TCountingReader::StaticClass() {
  using namespace published;
  // Built once, on the first call, and the parent's class info is obtained during that
  // construction, so it exists before this one refers to it.
  static const TClassInfo info(
      "TCountingReader", &TComponent::StaticClass(), &MakeInstance<TCountingReader>,
      {Integer("Count", &TCountingReader::Count, &TCountingReader::SetCount, 0),
       Boolean("Ready", &TCountingReader::Ready, &TCountingReader::SetReady, false),
       String("Text", &TCountingReader::Text, &TCountingReader::SetText),
       Enum("Mood", {"mdCalm", "mdBusy"}, &TCountingReader::Mood, &TCountingReader::SetMood,
            TMood::mdCalm),
       Set("Moods", {"mdCalm", "mdBusy"}, &TCountingReader::Moods, &TCountingReader::SetMoods),
       Reference("Peer", &TCountingReader::Peer, &TCountingReader::SetPeer),
       Event("OnPoke", &TCountingReader::OnPoke, &TCountingReader::SetOnPoke)});
  return info;
}

// The order of the reads matters: Count takes the first, Ready the second, and Text therefore
// returns "read 3". Reordering or adding a read changes the expected values.
TEST(PublishedTest, NonConstGettersAreCalledThroughTheTable) {
  OwnedComponent<TCountingReader> reader(Create<TCountingReader>(nullptr));
  const TClassInfo& info = TCountingReader::StaticClass();

  EXPECT_EQ(info.FindProperty("Count")->GetOrd(*reader), 1);
  EXPECT_EQ(info.FindProperty("Ready")->GetOrd(*reader), 1);
  EXPECT_EQ(info.FindProperty("Text")->GetStr(*reader), "read 3");
  EXPECT_EQ(info.FindProperty("Mood")->GetOrd(*reader), static_cast<int>(TMood::mdBusy));
  // A set reads as a bit mask, one bit per member's ordinal: mdCalm gives 1 and mdBusy gives 2,
  // together 3.
  EXPECT_EQ(info.FindProperty("Moods")->GetOrd(*reader), 3);
  EXPECT_EQ(info.FindProperty("Peer")->GetRef(*reader), reader.get());
  // The expected event is built separately, so equality rests on the same object and method.
  EXPECT_EQ(info.FindProperty("OnPoke")->GetEvent(*reader),
            TNotifyEvent(reader.get(), &TCountingReader::Poke));
  // Seven properties read once each make seven, so looking a property up by name calls no getter.
  EXPECT_EQ(reader->reads, 7);

  // The default stored rule reads the value through the same getter.
  EXPECT_TRUE(info.FindProperty("Count")->IsStored(*reader));
  // The rule cost exactly one read: Count returned 8, which differs from its default of 0, so the
  // property counts as stored.
  EXPECT_EQ(reader->reads, 8);
}

}  // namespace
}  // namespace chorvane
