// 128-bit integers for the few places that need headroom above 64 bits (BCD
// and scaled-number overflow checks): the compiler's own __int128 where the
// target has one, else TWideInt, which has the same wrap-around arithmetic,
// truncating division and explicit narrowing casts. 32-bit x86 is such a
// target. TWideInt offers only what those places use: +, -, *, /, <<, the
// comparisons, and construction from any integer.
#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>

namespace quz {

template <bool kSigned>
class TWideInt {
 public:
  constexpr TWideInt() = default;
  // Sign-extended as a built-in conversion would.
  template <std::integral T>
  constexpr TWideInt(T value)  // NOLINT: converts implicitly, as a built-in type does
      : low_(static_cast<uint64_t>(value)),
        high_(std::is_signed_v<T> && value < 0 ? ~uint64_t{0} : 0) {}
  // Keeps the low bits, as a built-in narrowing does.
  template <std::integral T>
  explicit constexpr operator T() const {
    return static_cast<T>(low_);
  }

  friend constexpr TWideInt operator+(TWideInt a, TWideInt b) {
    TWideInt sum;
    sum.low_ = a.low_ + b.low_;
    sum.high_ = a.high_ + b.high_ + (sum.low_ < a.low_ ? 1 : 0);
    return sum;
  }
  friend constexpr TWideInt operator-(TWideInt a, TWideInt b) {
    TWideInt difference;
    difference.low_ = a.low_ - b.low_;
    difference.high_ = a.high_ - b.high_ - (a.low_ < b.low_ ? 1 : 0);
    return difference;
  }
  friend constexpr TWideInt operator-(TWideInt a) { return TWideInt() - a; }
  // The low 128 bits of the product, the same for signed and unsigned.
  friend constexpr TWideInt operator*(TWideInt a, TWideInt b) {
    TWideInt product = MultiplyLow(a.low_, b.low_);
    product.high_ += a.low_ * b.high_ + a.high_ * b.low_;
    return product;
  }
  // Truncates toward zero. Division by zero is as undefined as built in.
  friend constexpr TWideInt operator/(TWideInt a, TWideInt b) {
    if constexpr (kSigned) {
      const bool negative = a.Negative() != b.Negative();
      TWideInt quotient = DivideMagnitudes(a.Negative() ? -a : a, b.Negative() ? -b : b);
      return negative ? -quotient : quotient;
    } else {
      return DivideMagnitudes(a, b);
    }
  }
  friend constexpr TWideInt operator<<(TWideInt a, int bits) {
    if (bits == 0) return a;
    TWideInt shifted;
    if (bits >= 64) {
      shifted.high_ = a.low_ << (bits - 64);
    } else {
      shifted.high_ = (a.high_ << bits) | (a.low_ >> (64 - bits));
      shifted.low_ = a.low_ << bits;
    }
    return shifted;
  }
  // The two's-complement words.
  constexpr uint64_t Low() const { return low_; }
  constexpr uint64_t High() const { return high_; }

  constexpr TWideInt& operator+=(TWideInt b) { return *this = *this + b; }
  constexpr TWideInt& operator*=(TWideInt b) { return *this = *this * b; }

  friend constexpr bool operator==(TWideInt a, TWideInt b) {
    return a.high_ == b.high_ && a.low_ == b.low_;
  }
  friend constexpr bool operator<(TWideInt a, TWideInt b) {
    if (a.high_ != b.high_) {
      if constexpr (kSigned) return static_cast<int64_t>(a.high_) < static_cast<int64_t>(b.high_);
      return a.high_ < b.high_;
    }
    return a.low_ < b.low_;
  }
  friend constexpr bool operator>(TWideInt a, TWideInt b) { return b < a; }
  friend constexpr bool operator<=(TWideInt a, TWideInt b) { return !(b < a); }
  friend constexpr bool operator>=(TWideInt a, TWideInt b) { return !(a < b); }

 private:
  constexpr bool Negative() const { return kSigned && (high_ >> 63) != 0; }

  static constexpr TWideInt MultiplyLow(uint64_t a, uint64_t b) {
    const uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    TWideInt product;
    product.low_ = (middle << 32) | (p00 & 0xFFFFFFFFu);
    product.high_ = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
    return product;
  }

  // Both taken as unsigned: shift and subtract, one bit at a time.
  static constexpr TWideInt DivideMagnitudes(TWideInt dividend, TWideInt divisor) {
    TWideInt quotient, remainder;
    for (int bit = 127; bit >= 0; --bit) {
      remainder = remainder << 1;
      const uint64_t word = bit >= 64 ? dividend.high_ : dividend.low_;
      remainder.low_ |= (word >> (bit % 64)) & 1;
      if (!UnsignedLess(remainder, divisor)) {
        remainder = remainder - divisor;
        (bit >= 64 ? quotient.high_ : quotient.low_) |= uint64_t{1} << (bit % 64);
      }
    }
    return quotient;
  }
  static constexpr bool UnsignedLess(TWideInt a, TWideInt b) {
    return a.high_ != b.high_ ? a.high_ < b.high_ : a.low_ < b.low_;
  }

  uint64_t low_ = 0;
  uint64_t high_ = 0;
};

#if defined(__SIZEOF_INT128__)
using TInt128 = __int128;
using TUInt128 = unsigned __int128;
#else
using TInt128 = TWideInt<true>;
using TUInt128 = TWideInt<false>;
#endif

}  // namespace quz
