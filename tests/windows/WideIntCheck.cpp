// Checks TWideInt, the 128-bit stand-in of 32-bit builds, against the
// compiler's __int128 on a 64-bit host: every operation the stand-in offers,
// signed and unsigned, on edge values and on a fixed stream of pseudo-random
// ones. Built and run by tools/wine-check.sh with the host compiler; exit
// status 0 when all agree.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "Int128.h"

#if !defined(__SIZEOF_INT128__)
#error "WideIntCheck compares with __int128: build it for a 64-bit host"
#endif

namespace {

using U128 = unsigned __int128;
int failures = 0;

template <bool kSigned>
quz::TWideInt<kSigned> FromBits(U128 bits) {
  // Built from its words through the public operations.
  return (quz::TWideInt<kSigned>(static_cast<uint64_t>(bits >> 64)) << 64) +
         quz::TWideInt<kSigned>(static_cast<uint64_t>(bits));
}

template <bool kSigned>
U128 Bits(quz::TWideInt<kSigned> value) {
  return (static_cast<U128>(value.High()) << 64) | value.Low();
}

void Expect(bool ok, const char* sign, const char* what, U128 a, U128 b) {
  if (ok) return;
  std::fprintf(stderr, "%s %s differs for a=%016llx%016llx b=%016llx%016llx\n", sign, what,
               static_cast<unsigned long long>(a >> 64), static_cast<unsigned long long>(a),
               static_cast<unsigned long long>(b >> 64), static_cast<unsigned long long>(b));
  ++failures;
}

template <bool kSigned, typename B>
void CheckPair(U128 a_bits, U128 b_bits) {
  const char* sign = kSigned ? "signed" : "unsigned";
  const auto a = FromBits<kSigned>(a_bits), b = FromBits<kSigned>(b_bits);
  const B x = static_cast<B>(a_bits), y = static_cast<B>(b_bits);
  Expect(Bits(a) == a_bits, sign, "construction", a_bits, b_bits);
  // Wrap-around results, computed unsigned: signed overflow is undefined.
  Expect(Bits(a + b) == a_bits + b_bits, sign, "+", a_bits, b_bits);
  Expect(Bits(a - b) == a_bits - b_bits, sign, "-", a_bits, b_bits);
  Expect(Bits(-a) == U128{0} - a_bits, sign, "unary -", a_bits, b_bits);
  Expect(Bits(a * b) == a_bits * b_bits, sign, "*", a_bits, b_bits);
  const bool overflowing =
      kSigned && x == static_cast<B>(U128{1} << 127) && y == static_cast<B>(-1);
  if (y != 0 && !overflowing)
    Expect(Bits(a / b) == static_cast<U128>(x / y), sign, "/", a_bits, b_bits);
  Expect((a < b) == (x < y) && (a > b) == (x > y) && (a <= b) == (x <= y) && (a >= b) == (x >= y) &&
             (a == b) == (x == y),
         sign, "comparison", a_bits, b_bits);
  for (int shift : {0, 1, 31, 63, 64, 65, 127}) {
    Expect(Bits(a << shift) == static_cast<U128>(static_cast<U128>(x) << shift), sign, "<<", a_bits,
           static_cast<U128>(shift));
  }
  Expect(static_cast<int64_t>(a) == static_cast<int64_t>(x) &&
             static_cast<int32_t>(a) == static_cast<int32_t>(x) &&
             static_cast<int16_t>(a) == static_cast<int16_t>(x),
         sign, "narrowing", a_bits, b_bits);
}

}  // namespace

int main() {
  // Edge values: zero, ones, the 64-bit and 128-bit limits and their neighbours.
  std::vector<U128> values = {0, 1, 2, 9, 10, 10000, static_cast<U128>(-1), static_cast<U128>(-10)};
  for (U128 base : {U128{1} << 63, U128{1} << 64, U128{1} << 127}) {
    values.push_back(base);
    values.push_back(base - 1);
    values.push_back(base + 1);
    values.push_back(-base);
  }
  values.push_back(static_cast<U128>(INT64_MAX));
  values.push_back(static_cast<U128>(static_cast<__int128>(INT64_MIN)));
  // A fixed pseudo-random stream (xorshift), with small and 64-bit magnitudes.
  uint64_t state = 0x9E3779B97F4A7C15u;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int i = 0; i < 200; ++i) {
    values.push_back((static_cast<U128>(next()) << 64) | next());
    values.push_back(next());
    values.push_back(static_cast<U128>(static_cast<__int128>(static_cast<int64_t>(next()))));
    values.push_back(next() % 100000);
  }
  for (U128 a : values) {
    for (U128 b : values) {
      CheckPair<true, __int128>(a, b);
      CheckPair<false, U128>(a, b);
    }
  }
  // Integer construction sign-extends as a built-in conversion does.
  Expect(Bits(quz::TWideInt<true>(int64_t{-5})) == static_cast<U128>(__int128{-5}), "signed",
         "from int64", 0, 0);
  Expect(Bits(quz::TWideInt<false>(-5)) == static_cast<U128>(-5), "unsigned", "from int", 0, 0);
  Expect(Bits(quz::TWideInt<true>(uint64_t{1} << 63)) == U128{1} << 63, "signed", "from uint64", 0,
         0);
  if (failures == 0)
    std::printf("TWideInt agrees with __int128 on %zu value pairs\n",
                values.size() * values.size());
  return failures == 0 ? 0 : 1;
}
