// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The pair types in plain C++, for targets with neither SSE2 nor NEON; what each does is in
// StereoPair.h. Lane by lane, each operation is the one SSE2 does: the same comparisons in min and
// max, masks as bit patterns, so that this path gives the vector paths' bits.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>

namespace stereo
{
// Does stereo and four-lane arithmetic one lane at a time in ordinary C++. Samples are loaded from
// interleaved or planar memory into Pairs or Quads, pass through the operators, and go back
// through the store functions. The eachOf templates apply a scalar lambda to matching lanes, and
// namespace plain supplies the min, max, mask and bit copying those lambdas use. Comparisons give
// lanes of all ones or all zeros, which operator& then uses to keep or clear values. Nothing is
// held between calls, so the order of calls matters only through the values passed.
constexpr const char* pathName = "plain";

struct Pair
{
    float l, r;
};
struct Quad
{
    float v[4];
};
struct QuadBits
{
    std::int32_t v[4];
};
struct DoublePair
{
    double v[2];
};
struct IntPair
{
    std::int32_t v[2];
};

// Hands back the same reference, so the caller's object must outlive every use of the result.
template <typename Constants> const Constants& fromMemory(const Constants& c) noexcept
{
    return c;
}

namespace plain
{
// As SSE2's minps and maxps: the second operand unless the first is strictly beyond it.
template <typename T> T min(T a, T b) noexcept
{
    // A comparison with NaN is false, so b comes back: min(NaN, 1) is 1, but min(1, NaN) is NaN.
    // Swapping the operands can therefore change the result.
    return a < b ? a : b;
}
template <typename T> T max(T a, T b) noexcept
{
    // Zeros compare equal whatever their signs, so max(+0, -0) gives -0, the second operand.
    return a > b ? a : b;
}
template <typename Bits, typename T> Bits bits(T x) noexcept
{
    static_assert(sizeof(Bits) == sizeof(T), "same size");
    Bits b;
    // Copying the bytes is the defined way to see a value's bit pattern; reading through a cast
    // pointer would break the aliasing rules.
    std::memcpy(&b, &x, sizeof b);
    return b;
}
template <typename T, typename Bits> T fromBits(Bits b) noexcept
{
    T x;
    // Reads sizeof x bytes out of b, so Bits must be at least as large as T. The callers here pass
    // types of equal size.
    std::memcpy(&x, &b, sizeof x);
    return x;
}
template <typename T> T mask(bool set) noexcept
{
    using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
    // The inversion sets every bit, 0xffffffff for a float. Read as a number that is a NaN, so a
    // mask is for bit operations and not for arithmetic or comparison.
    return fromBits<T>(set ? ~Bits {} : Bits {});
}
template <typename T> T bitAnd(T a, T b) noexcept
{
    using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
    // With a set mask the other operand comes back bit for bit, its sign included; with a clear
    // mask the result is +0.
    return fromBits<T>(bits<Bits>(a) & bits<Bits>(b));
}
} // namespace plain

// ---------------------------------------------------------------- Pair
inline Pair operator+(Pair a, Pair b) noexcept
{
    return { a.l + b.l, a.r + b.r };
}
inline Pair operator-(Pair a, Pair b) noexcept
{
    return { a.l - b.l, a.r - b.r };
}
inline Pair operator*(Pair a, Pair b) noexcept
{
    return { a.l * b.l, a.r * b.r };
}
inline Pair max(Pair a, Pair b) noexcept
{
    return { plain::max(a.l, b.l), plain::max(a.r, b.r) };
}

inline Pair both(float x) noexcept
{
    return { x, x };
}
inline Pair pair(float left, float right) noexcept
{
    return { left, right };
}
inline float left(Pair p) noexcept
{
    return p.l;
}
inline float right(Pair p) noexcept
{
    return p.r;
}

inline void loadTwoFrames(const float* frame, Pair& first, Pair& second) noexcept
{
    // Four consecutive floats are read, in the order left, right, left, right.
    first = { frame[0], frame[1] };
    second = { frame[2], frame[3] };
}
inline Pair loadFrame(const float* frame) noexcept
{
    return { frame[0], frame[1] };
}
inline void storeFrame(float* frame, Pair p) noexcept
{
    frame[0] = p.l;
    frame[1] = p.r;
}
inline Pair loadPlanar(const float* left, const float* right) noexcept
{
    return { *left, *right };
}
inline void storePlanar(float* left, float* right, Pair p) noexcept
{
    *left = p.l;
    *right = p.r;
}
// Reads four samples from each channel, so p[2] becomes { left[2], right[2] }. The array reference
// makes the compiler refuse any array that isn't four Pairs long.
inline void loadFour(const float* left, const float* right, Pair (&p)[4]) noexcept
{
    for (int i = 0; i < 4; ++i)
        p[i] = { left[i], right[i] };
}
inline void storeFour(float* left, float* right, const Pair (&p)[4]) noexcept
{
    for (int i = 0; i < 4; ++i)
    {
        left[i] = p[i].l;
        right[i] = p[i].r;
    }
}
inline void spreadFour(const float* values, Pair (&p)[4]) noexcept
{
    for (int i = 0; i < 4; ++i)
        p[i] = { values[i], values[i] };
}
inline void monoFour(const float* left, const float* right, Pair (&p)[4]) noexcept
{
    // Each side is halved before the sum, so two full-scale samples of 1 give 1 and not 2; 0.8 and
    // 0.4 give 0.6. The mix goes in the left lane and the right lane is zero.
    for (int i = 0; i < 4; ++i)
        p[i] = { left[i] * 0.5f + right[i] * 0.5f, 0.0f };
}

inline Pair within(Pair p, float limit) noexcept
{
    // The lower bound comes first, with the sample as first operand, so a NaN lane turns into
    // -limit. With limit 1, a lane of 1.5 gives 1. The limit must not be negative: with -1, every
    // input would give -1.
    return { plain::min(plain::max(p.l, -limit), limit), plain::min(plain::max(p.r, -limit), limit) };
}
inline Pair swapped(Pair p) noexcept
{
    return { p.r, p.l };
}
inline Pair leftOnly(Pair p) noexcept
{
    return { p.l, 0.0f };
}

// ---------------------------------------------------------------- Quad
template <typename F> Quad eachOf(Quad a, Quad b, F f) noexcept
{
    return { { f(a.v[0], b.v[0]), f(a.v[1], b.v[1]), f(a.v[2], b.v[2]), f(a.v[3], b.v[3]) } };
}
inline Quad operator+(Quad a, Quad b) noexcept
{
    return eachOf(a, b, [](float x, float y) { return x + y; });
}
inline Quad operator-(Quad a, Quad b) noexcept
{
    return eachOf(a, b, [](float x, float y) { return x - y; });
}
inline Quad operator*(Quad a, Quad b) noexcept
{
    return eachOf(a, b, [](float x, float y) { return x * y; });
}
inline Quad operator/(Quad a, Quad b) noexcept
{
    return eachOf(a, b, [](float x, float y) { return x / y; });
}
inline Quad operator&(Quad a, Quad b) noexcept
{
    return eachOf(a, b, [](float x, float y) { return plain::bitAnd(x, y); });
}
inline Quad operator^(Quad a, Quad b) noexcept
{
    // Floats have no ^ of their own, so the lanes go through integers and back. A lane of -0.0f
    // has only the sign bit set, so XOR with it negates the other operand.
    return eachOf(a, b,
                  [](float x, float y)
                  { return plain::fromBits<float>(plain::bits<std::uint32_t>(x) ^ plain::bits<std::uint32_t>(y)); });
}
inline Quad min(Quad a, Quad b) noexcept
{
    return eachOf(a, b, [](float x, float y) { return plain::min(x, y); });
}
inline Quad max(Quad a, Quad b) noexcept
{
    return eachOf(a, b, [](float x, float y) { return plain::max(x, y); });
}
inline Quad operator>(Quad a, Quad b) noexcept
{
    // A NaN on either side compares false and gives a clear lane.
    return eachOf(a, b, [](float x, float y) { return plain::mask<float>(x > y); });
}
inline Quad operator==(Quad a, Quad b) noexcept
{
    // Exact comparison, as the vector units' (which the warning on == is about).
    return eachOf(a, b, [](float x, float y) { return plain::mask<float>(std::equal_to<float>()(x, y)); });
}
inline bool allSet(Quad mask) noexcept
{
    bool all = true;
    // Looks at the sign bit alone, which is enough for lanes made by the comparisons. An ordinary
    // negative number, -0 included, would count as set too.
    for (const float lane : mask.v)
        all = all && (plain::bits<std::uint32_t>(lane) & 0x80000000u) != 0;
    return all;
}
inline Quad magnitude(Quad q) noexcept
{
    // Drops the sign, so -0 becomes +0.
    return { { std::fabs(q.v[0]), std::fabs(q.v[1]), std::fabs(q.v[2]), std::fabs(q.v[3]) } };
}
inline float largest(Quad q) noexcept
{
    // Two halves, then the larger of them: { 1, 4, 3, 2 } gives 4 and 3, then 4.
    return plain::max(plain::max(q.v[0], q.v[1]), plain::max(q.v[2], q.v[3]));
}

// Being constexpr, it can build constants at compile time, which spread cannot.
constexpr Quad quadOf(float x) noexcept
{
    return { { x, x, x, x } };
}
inline Quad spread(float x) noexcept
{
    return { { x, x, x, x } };
}
inline Quad zeros() noexcept
{
    return { { 0.0f, 0.0f, 0.0f, 0.0f } };
}
inline Quad allBitsSet() noexcept
{
    // The neutral start for combining masks with &: the first mask comes through unchanged.
    return spread(plain::mask<float>(true));
}
inline Quad loadQuad(const float* at) noexcept
{
    return { { at[0], at[1], at[2], at[3] } };
}
inline void store(float* at, Quad q) noexcept
{
    for (int i = 0; i < 4; ++i)
        at[i] = q.v[i];
}
inline float firstOf(Quad q) noexcept
{
    return q.v[0];
}

inline Quad spreadLeft(Pair p) noexcept
{
    return spread(p.l);
}
inline Quad spreadRight(Pair p) noexcept
{
    return spread(p.r);
}
inline void zip(Quad lefts, Quad rights, Pair (&p)[4]) noexcept
{
    // Lefts { 1, 2, 3, 4 } and rights { 5, 6, 7, 8 } make p[2] = { 3, 7 }; unzip undoes exactly
    // this.
    for (int i = 0; i < 4; ++i)
        p[i] = { lefts.v[i], rights.v[i] };
}
inline void unzip(const Pair (&p)[4], Quad& lefts, Quad& rights) noexcept
{
    for (int i = 0; i < 4; ++i)
    {
        lefts.v[i] = p[i].l;
        rights.v[i] = p[i].r;
    }
}

// ---------------------------------------------------------------- QuadBits
// Integer lanes wrap on overflow, as the vector units' do.
template <typename F> QuadBits eachOf(QuadBits a, QuadBits b, F f) noexcept
{
    QuadBits out;
    // Working in unsigned makes overflow defined and right shifts fill with zeros. 0x7fffffff + 1
    // becomes 0x80000000, which is -2147483648 once back in a signed lane.
    for (int i = 0; i < 4; ++i)
        out.v[i] = static_cast<std::int32_t>(f(static_cast<std::uint32_t>(a.v[i]), static_cast<std::uint32_t>(b.v[i])));
    return out;
}
inline QuadBits operator+(QuadBits a, QuadBits b) noexcept
{
    return eachOf(a, b, [](std::uint32_t x, std::uint32_t y) { return x + y; });
}
inline QuadBits operator-(QuadBits a, QuadBits b) noexcept
{
    return eachOf(a, b, [](std::uint32_t x, std::uint32_t y) { return x - y; });
}
inline QuadBits operator&(QuadBits a, QuadBits b) noexcept
{
    return eachOf(a, b, [](std::uint32_t x, std::uint32_t y) { return x & y; });
}
inline QuadBits operator|(QuadBits a, QuadBits b) noexcept
{
    return eachOf(a, b, [](std::uint32_t x, std::uint32_t y) { return x | y; });
}
template <int bits> QuadBits shiftedRight(QuadBits a) noexcept
{
    // The lane is passed twice only to reuse eachOf, and the second copy is ignored. A lane of -1
    // shifted by 23 gives 511, not -1. bits must be 0 to 31, beyond which the shift is undefined.
    return eachOf(a, a, [](std::uint32_t x, std::uint32_t) { return x >> bits; });
}
template <int bits> QuadBits shiftedLeft(QuadBits a) noexcept
{
    // Bits pushed off the top are lost. 127 shifted by 23 gives 0x3f800000, the bit pattern of
    // 1.0f. The same range of 0 to 31 holds for bits.
    return eachOf(a, a, [](std::uint32_t x, std::uint32_t) { return x << bits; });
}

constexpr QuadBits quadBitsOf(std::int32_t x) noexcept
{
    return { { x, x, x, x } };
}
inline QuadBits bitsOf(Quad q) noexcept
{
    // Keeps the bits and changes only the type: 1.0f becomes 0x3f800000, not 1.
    return plain::fromBits<QuadBits>(q);
}
inline Quad floatsOf(QuadBits b) noexcept
{
    return plain::fromBits<Quad>(b);
}
inline Quad converted(QuadBits b) noexcept
{
    // Converts by value, so 3 becomes 3.0f. Beyond 2^24 not every integer has a float: 16777217
    // becomes 16777216.
    return { { static_cast<float>(b.v[0]), static_cast<float>(b.v[1]), static_cast<float>(b.v[2]),
               static_cast<float>(b.v[3]) } };
}

// ---------------------------------------------------------------- DoublePair and IntPair
template <typename F> DoublePair eachOf(DoublePair a, DoublePair b, F f) noexcept
{
    return { { f(a.v[0], b.v[0]), f(a.v[1], b.v[1]) } };
}
inline DoublePair operator+(DoublePair a, DoublePair b) noexcept
{
    return eachOf(a, b, [](double x, double y) { return x + y; });
}
inline DoublePair operator-(DoublePair a, DoublePair b) noexcept
{
    return eachOf(a, b, [](double x, double y) { return x - y; });
}
inline DoublePair operator*(DoublePair a, DoublePair b) noexcept
{
    return eachOf(a, b, [](double x, double y) { return x * y; });
}
inline DoublePair operator&(DoublePair mask, DoublePair b) noexcept
{
    return eachOf(mask, b, [](double x, double y) { return plain::bitAnd(x, y); });
}
inline DoublePair min(DoublePair a, DoublePair b) noexcept
{
    return eachOf(a, b, [](double x, double y) { return plain::min(x, y); });
}
inline DoublePair max(DoublePair a, DoublePair b) noexcept
{
    return eachOf(a, b, [](double x, double y) { return plain::max(x, y); });
}
inline DoublePair operator<(DoublePair a, DoublePair b) noexcept
{
    // The mask is 64 bits wide to fill a double lane, and a NaN on either side leaves it clear.
    return eachOf(a, b, [](double x, double y) { return plain::mask<double>(x < y); });
}
inline DoublePair operator<=(DoublePair a, DoublePair b) noexcept
{
    return eachOf(a, b, [](double x, double y) { return plain::mask<double>(x <= y); });
}

inline DoublePair doubles(double first, double second) noexcept
{
    return { { first, second } };
}
inline DoublePair bothDoubles(double x) noexcept
{
    return { { x, x } };
}
inline double first(DoublePair d) noexcept
{
    return d.v[0];
}
inline double second(DoublePair d) noexcept
{
    return d.v[1];
}

inline IntPair truncated(DoublePair d) noexcept
{
    // The cast drops the fraction, so 2.7 gives 2 and -2.7 gives -2. A NaN or a value outside the
    // int32 range is undefined here, so callers must bound the lanes first.
    return { { static_cast<std::int32_t>(d.v[0]), static_cast<std::int32_t>(d.v[1]) } };
}
inline DoublePair converted(IntPair i) noexcept
{
    return { { static_cast<double>(i.v[0]), static_cast<double>(i.v[1]) } };
}
inline Pair rounded(DoublePair d) noexcept
{
    return { static_cast<float>(d.v[0]), static_cast<float>(d.v[1]) };
}
inline IntPair operator+(IntPair a, IntPair b) noexcept
{
    // Added as unsigned because signed overflow is undefined; the sum wraps instead.
    return { { static_cast<std::int32_t>(static_cast<std::uint32_t>(a.v[0]) + static_cast<std::uint32_t>(b.v[0])),
               static_cast<std::int32_t>(static_cast<std::uint32_t>(a.v[1]) + static_cast<std::uint32_t>(b.v[1])) } };
}
inline void store(int* at, IntPair i) noexcept
{
    at[0] = i.v[0];
    at[1] = i.v[1];
}
} // namespace stereo
