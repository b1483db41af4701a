#pragma once
// A set of up to eight members of an enumeration, held in one byte: member n is bit 2^n.
// Member names come from the enumeration's name table, so a form definition can list them.
#include <cstdint>
#include <initializer_list>

namespace chorvane {

template <class Enum>
class TByteSet {
 public:
  constexpr TByteSet() = default;
  constexpr TByteSet(std::initializer_list<Enum> members) {
    for (Enum m : members) bits_ |= Bit(m);
  }
  static constexpr TByteSet FromByte(std::uint8_t bits) {
    TByteSet s;
    s.bits_ = bits;
    return s;
  }

  constexpr bool Contains(Enum m) const { return (bits_ & Bit(m)) != 0; }
  constexpr void Include(Enum m) { bits_ |= Bit(m); }
  constexpr void Exclude(Enum m) { bits_ &= static_cast<std::uint8_t>(~Bit(m)); }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr std::uint8_t Byte() const { return bits_; }
  constexpr bool operator==(const TByteSet&) const = default;

 private:
  static constexpr std::uint8_t Bit(Enum m) {
    return static_cast<std::uint8_t>(1u << static_cast<unsigned>(m));
  }
  std::uint8_t bits_ = 0;
};

static_assert(sizeof(TByteSet<int>) == 1);

}  // namespace chorvane
