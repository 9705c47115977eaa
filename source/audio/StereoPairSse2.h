// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The pair types on SSE2 (every x86-64); what each does is in StereoPair.h. A Pair is the two low
// lanes of an __m128, whose upper two carry whatever the last operation left there and are never
// read; an IntPair the two low lanes of an __m128i.
#include <emmintrin.h>

namespace stereo
{
// Does stereo and four-lane arithmetic in 128-bit registers, so that one intrinsic works on
// several lanes at once. Loads and shuffles arrange interleaved or planar samples into Pairs or
// Quads, the operators act on whole registers, and the stores write back just the lanes the type
// owns. Comparisons leave full-lane masks for operator& and allSet, and the casts between Quad and
// QuadBits let a float's bits be worked on as integers. No state is kept between calls.
constexpr const char* pathName = "SSE2";

struct Pair
{
    __m128 v;
};
struct Quad
{
    __m128 v;
};
struct QuadBits
{
    __m128i v;
};
struct DoublePair
{
    __m128d v;
};
struct IntPair
{
    __m128i v;
};

// The constants reached through a pointer the compiler cannot see through: knowing their values,
// it would rebuild them inside the loops, two instructions each; this way each is one
// instruction's memory operand.
template <typename Constants> const Constants& fromMemory(const Constants& c) noexcept
{
    const Constants* p = &c;
#if defined(__GNUC__)
    // Emits no instruction of its own, but "+r" declares that p is read and changed here, so the
    // compiler must forget where it points. Without __GNUC__ this is a plain pass-through.
    __asm__("" : "+r"(p));
#endif
    return *p;
}

// ---------------------------------------------------------------- Pair
inline Pair operator+(Pair a, Pair b) noexcept
{
    return { _mm_add_ps(a.v, b.v) };
}
inline Pair operator-(Pair a, Pair b) noexcept
{
    return { _mm_sub_ps(a.v, b.v) };
}
inline Pair operator*(Pair a, Pair b) noexcept
{
    return { _mm_mul_ps(a.v, b.v) };
}
inline Pair max(Pair a, Pair b) noexcept
{
    return { _mm_max_ps(a.v, b.v) };
}

inline Pair both(float x) noexcept
{
    return { _mm_set1_ps(x) };
}
inline Pair pair(float left, float right) noexcept
{
    // Interleaves the two low lanes, giving { left, right, 0, 0 }.
    return { _mm_unpacklo_ps(_mm_set_ss(left), _mm_set_ss(right)) };
}
inline float left(Pair p) noexcept
{
    return _mm_cvtss_f32(p.v);
}
inline float right(Pair p) noexcept
{
    // Only lane 0 can be read out directly, so lane 1 is copied there first.
    return _mm_cvtss_f32(_mm_shuffle_ps(p.v, p.v, _MM_SHUFFLE(1, 1, 1, 1)));
}

inline void loadTwoFrames(const float* frame, Pair& first, Pair& second) noexcept
{
    // One 16-byte load brings in both frames. first keeps the second frame in its unused upper
    // lanes, and movehl copies that half down: { L0, R0, L1, R1 } gives second L1, R1.
    first.v = _mm_loadu_ps(frame);
    second.v = _mm_movehl_ps(first.v, first.v);
}
inline Pair loadFrame(const float* frame) noexcept
{
    // Reads exactly 8 bytes, with no alignment needed; a 16-byte load would run past the last
    // frame of a buffer.
    return { _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(frame))) };
}
inline void storeFrame(float* frame, Pair p) noexcept
{
    // Writes 8 bytes, leaving the next frame in memory untouched.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(frame), _mm_castps_si128(p.v));
}
inline Pair loadPlanar(const float* left, const float* right) noexcept
{
    return { _mm_unpacklo_ps(_mm_load_ss(left), _mm_load_ss(right)) };
}
inline void storePlanar(float* left, float* right, Pair p) noexcept
{
    _mm_store_ss(left, p.v);
    _mm_store_ss(right, _mm_shuffle_ps(p.v, p.v, _MM_SHUFFLE(1, 1, 1, 1)));
}

inline void loadFour(const float* left, const float* right, Pair (&p)[4]) noexcept
{
    const __m128 l = _mm_loadu_ps(left), r = _mm_loadu_ps(right);
    // Gives { l0, r0, l1, r1 }, whose upper half becomes p[1]; unpackhi does the same for samples
    // 2 and 3.
    p[0].v = _mm_unpacklo_ps(l, r);
    p[1].v = _mm_movehl_ps(p[0].v, p[0].v);
    p[2].v = _mm_unpackhi_ps(l, r);
    p[3].v = _mm_movehl_ps(p[2].v, p[2].v);
}
inline void storeFour(float* left, float* right, const Pair (&p)[4]) noexcept
{
    // movelh takes just the low halves, so the leftovers in each Pair's upper lanes stay out: low
    // is { l0, r0, l1, r1 }.
    const __m128 low = _mm_movelh_ps(p[0].v, p[1].v), high = _mm_movelh_ps(p[2].v, p[3].v);
    // Even lanes are the lefts and odd lanes the rights, which the two shuffles pick out.
    _mm_storeu_ps(left, _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_ps(right, _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
}
inline void spreadFour(const float* values, Pair (&p)[4]) noexcept
{
    const __m128 v = _mm_loadu_ps(values);
    p[0].v = _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0));
    p[1].v = _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1));
    p[2].v = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2));
    p[3].v = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
}
inline void monoFour(const float* left, const float* right, Pair (&p)[4]) noexcept
{
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 mono = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(left), half), _mm_mul_ps(_mm_loadu_ps(right), half));
    // Interleaving with zeros gives { m0, 0, m1, 0 }, so each Pair has the mix on the left and
    // silence on the right.
    p[0].v = _mm_unpacklo_ps(mono, _mm_setzero_ps());
    p[1].v = _mm_movehl_ps(p[0].v, p[0].v);
    p[2].v = _mm_unpackhi_ps(mono, _mm_setzero_ps());
    p[3].v = _mm_movehl_ps(p[2].v, p[2].v);
}

inline Pair within(Pair p, float limit) noexcept
{
    // The operand order matters: maxps returns its second operand when either is NaN, so a NaN
    // sample becomes -limit. With the operands swapped, the NaN would pass on.
    return { _mm_min_ps(_mm_max_ps(p.v, _mm_set1_ps(-limit)), _mm_set1_ps(limit)) };
}
inline Pair swapped(Pair p) noexcept
{
    // Swaps neighbours in both halves: lanes { 0, 1, 2, 3 } become { 1, 0, 3, 2 }.
    return { _mm_shuffle_ps(p.v, p.v, _MM_SHUFFLE(2, 3, 0, 1)) };
}
inline Pair leftOnly(Pair p) noexcept
{
    // _mm_set_epi32 lists the highest lane first, so the -1 falls on lane 0 and the other three
    // are cleared.
    return { _mm_castsi128_ps(_mm_and_si128(_mm_castps_si128(p.v), _mm_set_epi32(0, 0, 0, -1))) };
}

// ---------------------------------------------------------------- Quad
inline Quad operator+(Quad a, Quad b) noexcept
{
    return { _mm_add_ps(a.v, b.v) };
}
inline Quad operator-(Quad a, Quad b) noexcept
{
    return { _mm_sub_ps(a.v, b.v) };
}
inline Quad operator*(Quad a, Quad b) noexcept
{
    return { _mm_mul_ps(a.v, b.v) };
}
inline Quad operator/(Quad a, Quad b) noexcept
{
    return { _mm_div_ps(a.v, b.v) };
}
inline Quad operator&(Quad a, Quad b) noexcept
{
    return { _mm_and_ps(a.v, b.v) };
}
inline Quad operator^(Quad a, Quad b) noexcept
{
    return { _mm_xor_ps(a.v, b.v) };
}
inline Quad min(Quad a, Quad b) noexcept
{
    return { _mm_min_ps(a.v, b.v) };
}
inline Quad max(Quad a, Quad b) noexcept
{
    return { _mm_max_ps(a.v, b.v) };
}
inline Quad operator>(Quad a, Quad b) noexcept
{
    return { _mm_cmpgt_ps(a.v, b.v) };
}
inline Quad operator==(Quad a, Quad b) noexcept
{
    return { _mm_cmpeq_ps(a.v, b.v) };
}
inline bool allSet(Quad mask) noexcept
{
    // movemask gathers the four sign bits into an int, so 0xf means each lane's sign bit is set.
    // Meant for comparison masks, where the sign bit stands for the whole lane.
    return _mm_movemask_ps(mask.v) == 0xf;
}
inline Quad magnitude(Quad q) noexcept
{
    // The constant has every bit but the sign.
    return { _mm_and_ps(q.v, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff))) };
}
// The largest of the four lanes.
inline float largest(Quad q) noexcept
{
    // Folds the upper half onto the lower: { 1, 4, 3, 2 } leaves 3 and 4 in the low lanes, and the
    // next step takes 4. The upper lanes no longer matter.
    const __m128 half = _mm_max_ps(q.v, _mm_movehl_ps(q.v, q.v));
    return _mm_cvtss_f32(_mm_max_ss(half, _mm_shuffle_ps(half, half, _MM_SHUFFLE(1, 1, 1, 1))));
}

constexpr Quad quadOf(float x) noexcept
{
    // Braces in place of an intrinsic let this be evaluated at compile time.
    return { __m128 { x, x, x, x } };
}
inline Quad spread(float x) noexcept
{
    return { _mm_set1_ps(x) };
}
inline Quad zeros() noexcept
{
    return { _mm_setzero_ps() };
}
inline Quad allBitsSet() noexcept
{
    return { _mm_castsi128_ps(_mm_set1_epi32(-1)) };
}
inline Quad loadQuad(const float* at) noexcept
{
    return { _mm_loadu_ps(at) };
}
inline void store(float* at, Quad q) noexcept
{
    _mm_storeu_ps(at, q.v);
}
inline float firstOf(Quad q) noexcept
{
    return _mm_cvtss_f32(q.v);
}

// A Pair's left or right lane in all four lanes.
inline Quad spreadLeft(Pair p) noexcept
{
    return { _mm_shuffle_ps(p.v, p.v, _MM_SHUFFLE(0, 0, 0, 0)) };
}
inline Quad spreadRight(Pair p) noexcept
{
    return { _mm_shuffle_ps(p.v, p.v, _MM_SHUFFLE(1, 1, 1, 1)) };
}
// Four pairs from four lefts and four rights, and back.
inline void zip(Quad lefts, Quad rights, Pair (&p)[4]) noexcept
{
    p[0].v = _mm_unpacklo_ps(lefts.v, rights.v);
    p[1].v = _mm_movehl_ps(p[0].v, p[0].v);
    p[2].v = _mm_unpackhi_ps(lefts.v, rights.v);
    p[3].v = _mm_movehl_ps(p[2].v, p[2].v);
}
inline void unzip(const Pair (&p)[4], Quad& lefts, Quad& rights) noexcept
{
    // a is { l0, l1, r0, r1 } and b is { l2, l3, r2, r3 }, so each half already holds one side.
    const __m128 a = _mm_unpacklo_ps(p[0].v, p[1].v), b = _mm_unpacklo_ps(p[2].v, p[3].v);
    lefts.v = _mm_movelh_ps(a, b);
    // movehl puts its second operand's upper half lowest, hence b before a: the result is r0, r1,
    // r2, r3.
    rights.v = _mm_movehl_ps(b, a);
}

// ---------------------------------------------------------------- QuadBits
inline QuadBits operator+(QuadBits a, QuadBits b) noexcept
{
    return { _mm_add_epi32(a.v, b.v) };
}
inline QuadBits operator-(QuadBits a, QuadBits b) noexcept
{
    return { _mm_sub_epi32(a.v, b.v) };
}
inline QuadBits operator&(QuadBits a, QuadBits b) noexcept
{
    return { _mm_and_si128(a.v, b.v) };
}
inline QuadBits operator|(QuadBits a, QuadBits b) noexcept
{
    return { _mm_or_si128(a.v, b.v) };
}
// Zeros shifted in, at either end.
template <int bits> QuadBits shiftedRight(QuadBits a) noexcept
{
    // The count is a template parameter so that it reaches the instruction as a constant.
    return { _mm_srli_epi32(a.v, bits) };
}
template <int bits> QuadBits shiftedLeft(QuadBits a) noexcept
{
    return { _mm_slli_epi32(a.v, bits) };
}

namespace sse2
{
using FourInts = int __attribute__((__vector_size__(16)));
} // namespace sse2
constexpr QuadBits quadBitsOf(int x) noexcept
{
    // __m128i itself is made of two 64-bit lanes, so the value is built as four ints and then
    // cast, which keeps the bits.
    return { (__m128i)(sse2::FourInts { x, x, x, x }) };
}
inline QuadBits bitsOf(Quad q) noexcept
{
    // Only the type changes; no bit is altered.
    return { _mm_castps_si128(q.v) };
}
inline Quad floatsOf(QuadBits b) noexcept
{
    return { _mm_castsi128_ps(b.v) };
}
// The numbers as floats (not their bits).
inline Quad converted(QuadBits b) noexcept
{
    // Lanes are read as signed, so 0xffffffff becomes -1.0f.
    return { _mm_cvtepi32_ps(b.v) };
}

// ---------------------------------------------------------------- DoublePair and IntPair
inline DoublePair operator+(DoublePair a, DoublePair b) noexcept
{
    return { _mm_add_pd(a.v, b.v) };
}
inline DoublePair operator-(DoublePair a, DoublePair b) noexcept
{
    return { _mm_sub_pd(a.v, b.v) };
}
inline DoublePair operator*(DoublePair a, DoublePair b) noexcept
{
    return { _mm_mul_pd(a.v, b.v) };
}
inline DoublePair operator&(DoublePair mask, DoublePair b) noexcept
{
    return { _mm_and_pd(mask.v, b.v) };
}
inline DoublePair min(DoublePair a, DoublePair b) noexcept
{
    return { _mm_min_pd(a.v, b.v) };
}
inline DoublePair max(DoublePair a, DoublePair b) noexcept
{
    return { _mm_max_pd(a.v, b.v) };
}
inline DoublePair operator<(DoublePair a, DoublePair b) noexcept
{
    return { _mm_cmplt_pd(a.v, b.v) };
}
inline DoublePair operator<=(DoublePair a, DoublePair b) noexcept
{
    return { _mm_cmple_pd(a.v, b.v) };
}

inline DoublePair doubles(double first, double second) noexcept
{
    // setr takes the lowest lane first, which is where first() reads.
    return { _mm_setr_pd(first, second) };
}
inline DoublePair bothDoubles(double x) noexcept
{
    return { _mm_set1_pd(x) };
}
inline double first(DoublePair d) noexcept
{
    return _mm_cvtsd_f64(d.v);
}
inline double second(DoublePair d) noexcept
{
    // Copies the upper lane down, since only the low one can be read out.
    return _mm_cvtsd_f64(_mm_unpackhi_pd(d.v, d.v));
}

// Rounded toward zero; the lanes must fit an int.
inline IntPair truncated(DoublePair d) noexcept
{
    // The two ints land in the low lanes, where IntPair keeps them; -2.7 gives -2.
    return { _mm_cvttpd_epi32(d.v) };
}
inline DoublePair converted(IntPair i) noexcept
{
    return { _mm_cvtepi32_pd(i.v) };
}
// Each lane rounded to the nearest float.
inline Pair rounded(DoublePair d) noexcept
{
    // The two floats land in the low lanes, so the result is already a Pair, with the first double
    // on the left.
    return { _mm_cvtpd_ps(d.v) };
}
inline IntPair operator+(IntPair a, IntPair b) noexcept
{
    // All four lanes are added and wrap on overflow; the upper two are never read.
    return { _mm_add_epi32(a.v, b.v) };
}
inline void store(int* at, IntPair i) noexcept
{
    // Stores the low 8 bytes, the two ints and nothing past them.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at), i.v);
}
} // namespace stereo
