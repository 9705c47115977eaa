// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The pair types on NEON (every ARM64); what each does is in StereoPair.h. A float32x2_t is a
// stereo frame exactly. NEON's min and max differ from SSE2's only for NaN and for zeros of
// opposite sign, which the pair types' contract leaves out.
#include <arm_neon.h>

namespace stereo
{
// Supplies the echo's value types as thin wrappers, one NEON register each, with stateless inline
// functions over them. Separate channels are interleaved into frames on loading and parted again
// on storing; lane 0 is the left channel or the earliest sample. Comparison masks travel in the
// same floating-point types as the numbers, so the bitwise operators view them as integers and
// back without changing a bit. The loads and stores touch their full width, so a caller must have
// that many elements left.
constexpr const char* pathName = "NEON";

struct Pair
{
    float32x2_t v;
};
struct Quad
{
    float32x4_t v;
};
struct QuadBits
{
    int32x4_t v;
};
struct DoublePair
{
    float64x2_t v;
};
struct IntPair
{
    int32x2_t v;
};

// Thirty-two registers hold the loops' constants.
template <typename Constants> const Constants& fromMemory(const Constants& c) noexcept
{
    // Hands back the caller's own object without a copy, so that object must live as long as the
    // result is used.
    return c;
}

// ---------------------------------------------------------------- Pair
inline Pair operator+(Pair a, Pair b) noexcept
{
    return { vadd_f32(a.v, b.v) };
}
inline Pair operator-(Pair a, Pair b) noexcept
{
    return { vsub_f32(a.v, b.v) };
}
inline Pair operator*(Pair a, Pair b) noexcept
{
    return { vmul_f32(a.v, b.v) };
}
inline Pair max(Pair a, Pair b) noexcept
{
    return { vmax_f32(a.v, b.v) };
}

inline Pair both(float x) noexcept
{
    return { vdup_n_f32(x) };
}
inline Pair pair(float left, float right) noexcept
{
    // Starts with left in both lanes, then replaces lane 1.
    return { vset_lane_f32(right, vdup_n_f32(left), 1) };
}
inline float left(Pair p) noexcept
{
    return vget_lane_f32(p.v, 0);
}
inline float right(Pair p) noexcept
{
    return vget_lane_f32(p.v, 1);
}

// Reads four interleaved floats, L0 R0 L1 R1: first becomes (L0, R0) and second (L1, R1).
inline void loadTwoFrames(const float* frame, Pair& first, Pair& second) noexcept
{
    const float32x4_t frames = vld1q_f32(frame);
    first.v = vget_low_f32(frames);
    second.v = vget_high_f32(frames);
}
inline Pair loadFrame(const float* frame) noexcept
{
    return { vld1_f32(frame) };
}
inline void storeFrame(float* frame, Pair p) noexcept
{
    vst1_f32(frame, p.v);
}
inline Pair loadPlanar(const float* left, const float* right) noexcept
{
    // The first load fills both lanes from left and the second overwrites lane 1, so just one
    // float is read from each channel.
    return { vld1_lane_f32(right, vld1_dup_f32(left), 1) };
}
inline void storePlanar(float* left, float* right, Pair p) noexcept
{
    vst1_lane_f32(left, p.v, 0);
    vst1_lane_f32(right, p.v, 1);
}

// Zipping l0 l1 l2 l3 with r0 r1 r2 r3 gives l0 r0 l1 r1 and l2 r2 l3 r3; the halves of those are
// the four frames in time order.
inline void loadFour(const float* left, const float* right, Pair (&p)[4]) noexcept
{
    const float32x4_t l = vld1q_f32(left), r = vld1q_f32(right);
    const float32x4_t low = vzip1q_f32(l, r), high = vzip2q_f32(l, r);
    p[0].v = vget_low_f32(low);
    p[1].v = vget_high_f32(low);
    p[2].v = vget_low_f32(high);
    p[3].v = vget_high_f32(high);
}
// Undoes loadFour: with the frames laid end to end, the even lanes are the left channel and the
// odd lanes the right.
inline void storeFour(float* left, float* right, const Pair (&p)[4]) noexcept
{
    const float32x4_t low = vcombine_f32(p[0].v, p[1].v), high = vcombine_f32(p[2].v, p[3].v);
    vst1q_f32(left, vuzp1q_f32(low, high));
    vst1q_f32(right, vuzp2q_f32(low, high));
}
// Each value fills both lanes of its own pair: 1 2 3 4 gives (1, 1), (2, 2), (3, 3), (4, 4).
inline void spreadFour(const float* values, Pair (&p)[4]) noexcept
{
    const float32x4_t v = vld1q_f32(values);
    p[0].v = vdup_laneq_f32(v, 0);
    p[1].v = vdup_laneq_f32(v, 1);
    p[2].v = vdup_laneq_f32(v, 2);
    p[3].v = vdup_laneq_f32(v, 3);
}
inline void monoFour(const float* left, const float* right, Pair (&p)[4]) noexcept
{
    const float32x4_t half = vdupq_n_f32(0.5f);
    // Each channel is halved before the sum, so two samples near the largest float cannot overflow
    // to infinity. Left 0.5 and right 0.25 give 0.25 + 0.125 = 0.375.
    const float32x4_t mono = vaddq_f32(vmulq_f32(vld1q_f32(left), half), vmulq_f32(vld1q_f32(right), half));
    const float32x4_t zero = vdupq_n_f32(0.0f);
    // Zipping with zeros puts the mono sample in each frame's left lane and +0 in its right.
    const float32x4_t low = vzip1q_f32(mono, zero), high = vzip2q_f32(mono, zero);
    p[0].v = vget_low_f32(low);
    p[1].v = vget_high_f32(low);
    p[2].v = vget_low_f32(high);
    p[3].v = vget_high_f32(high);
}

// Expects a limit of zero or more, as its negative is the lower bound: with limit 1, (1.5, -2)
// becomes (1, -1).
inline Pair within(Pair p, float limit) noexcept
{
    return { vmin_f32(vmax_f32(p.v, vdup_n_f32(-limit)), vdup_n_f32(limit)) };
}
inline Pair swapped(Pair p) noexcept
{
    // Reverses the two 32-bit lanes within the 64-bit register.
    return { vrev64_f32(p.v) };
}
inline Pair leftOnly(Pair p) noexcept
{
    return { vset_lane_f32(0.0f, p.v, 1) };
}

// ---------------------------------------------------------------- Quad
namespace neon
{
// Reinterprets without converting: 1.0f comes out as 0x3f800000, not 1.
inline uint32x4_t bits(float32x4_t v) noexcept
{
    return vreinterpretq_u32_f32(v);
}
inline float32x4_t floats(uint32x4_t v) noexcept
{
    return vreinterpretq_f32_u32(v);
}
} // namespace neon

inline Quad operator+(Quad a, Quad b) noexcept
{
    return { vaddq_f32(a.v, b.v) };
}
inline Quad operator-(Quad a, Quad b) noexcept
{
    return { vsubq_f32(a.v, b.v) };
}
inline Quad operator*(Quad a, Quad b) noexcept
{
    return { vmulq_f32(a.v, b.v) };
}
inline Quad operator/(Quad a, Quad b) noexcept
{
    // The full division, correctly rounded. NEON's reciprocal estimates would give other bits.
    return { vdivq_f32(a.v, b.v) };
}
inline Quad operator&(Quad a, Quad b) noexcept
{
    return { neon::floats(vandq_u32(neon::bits(a.v), neon::bits(b.v))) };
}
// With allBitsSet() as one operand this turns a mask into its opposite.
inline Quad operator^(Quad a, Quad b) noexcept
{
    return { neon::floats(veorq_u32(neon::bits(a.v), neon::bits(b.v))) };
}
inline Quad min(Quad a, Quad b) noexcept
{
    return { vminq_f32(a.v, b.v) };
}
inline Quad max(Quad a, Quad b) noexcept
{
    return { vmaxq_f32(a.v, b.v) };
}
// A true lane has every bit set, which as a float is a NaN. A mask therefore belongs in &, ^ and
// allSet, not in arithmetic, min or max.
inline Quad operator>(Quad a, Quad b) noexcept
{
    return { neon::floats(vcgtq_f32(a.v, b.v)) };
}
inline Quad operator==(Quad a, Quad b) noexcept
{
    return { neon::floats(vceqq_f32(a.v, b.v)) };
}
inline bool allSet(Quad mask) noexcept
{
    // The smallest lane, taken as an unsigned integer, has all its bits set only if every lane
    // has. A float comparison could not tell, because NaN equals nothing.
    return vminvq_u32(neon::bits(mask.v)) == 0xffffffffu;
}
inline Quad magnitude(Quad q) noexcept
{
    // Clears the sign bit, so -0 becomes +0.
    return { vabsq_f32(q.v) };
}
// Folds the four lanes into one number, as outputPeaks needs after its loop: 0.1 0.4 0.2 0.3 gives
// 0.4.
inline float largest(Quad q) noexcept
{
    return vmaxvq_f32(q.v);
}

// Built from a braced list because the intrinsics are not constexpr; this makes constants at
// compile time, while spread takes values known only at run time.
constexpr Quad quadOf(float x) noexcept
{
    return { float32x4_t { x, x, x, x } };
}
inline Quad spread(float x) noexcept
{
    return { vdupq_n_f32(x) };
}
inline Quad zeros() noexcept
{
    return { vdupq_n_f32(0.0f) };
}
inline Quad allBitsSet() noexcept
{
    // Made as integers, since the pattern is a NaN when seen as floats.
    return { neon::floats(vdupq_n_u32(0xffffffffu)) };
}
inline Quad loadQuad(const float* at) noexcept
{
    return { vld1q_f32(at) };
}
inline void store(float* at, Quad q) noexcept
{
    vst1q_f32(at, q.v);
}
inline float firstOf(Quad q) noexcept
{
    return vgetq_lane_f32(q.v, 0);
}

inline Quad spreadLeft(Pair p) noexcept
{
    return { vdupq_lane_f32(p.v, 0) };
}
inline Quad spreadRight(Pair p) noexcept
{
    return { vdupq_lane_f32(p.v, 1) };
}
// The same interleaving as loadFour, from signals already in registers; unzip reverses it.
inline void zip(Quad lefts, Quad rights, Pair (&p)[4]) noexcept
{
    const float32x4_t low = vzip1q_f32(lefts.v, rights.v), high = vzip2q_f32(lefts.v, rights.v);
    p[0].v = vget_low_f32(low);
    p[1].v = vget_high_f32(low);
    p[2].v = vget_low_f32(high);
    p[3].v = vget_high_f32(high);
}
inline void unzip(const Pair (&p)[4], Quad& lefts, Quad& rights) noexcept
{
    const float32x4_t low = vcombine_f32(p[0].v, p[1].v), high = vcombine_f32(p[2].v, p[3].v);
    lefts.v = vuzp1q_f32(low, high);
    rights.v = vuzp2q_f32(low, high);
}

// ---------------------------------------------------------------- QuadBits
inline QuadBits operator+(QuadBits a, QuadBits b) noexcept
{
    // Integer lanes wrap on overflow, and no carry passes from one lane to the next.
    return { vaddq_s32(a.v, b.v) };
}
inline QuadBits operator-(QuadBits a, QuadBits b) noexcept
{
    return { vsubq_s32(a.v, b.v) };
}
inline QuadBits operator&(QuadBits a, QuadBits b) noexcept
{
    return { vandq_s32(a.v, b.v) };
}
inline QuadBits operator|(QuadBits a, QuadBits b) noexcept
{
    return { vorrq_s32(a.v, b.v) };
}
// Goes through unsigned lanes so that zeros enter at the top: 0x80000000 shifted by 23 gives
// 0x100, where a signed shift would give 0xffffff00. The count is a template argument because the
// instruction holds it as a constant.
template <int bits> QuadBits shiftedRight(QuadBits a) noexcept
{
    return { vreinterpretq_s32_u32(vshrq_n_u32(vreinterpretq_u32_s32(a.v), bits)) };
}
template <int bits> QuadBits shiftedLeft(QuadBits a) noexcept
{
    return { vshlq_n_s32(a.v, bits) };
}

constexpr QuadBits quadBitsOf(int x) noexcept
{
    return { int32x4_t { x, x, x, x } };
}
inline QuadBits bitsOf(Quad q) noexcept
{
    return { vreinterpretq_s32_f32(q.v) };
}
// Takes the bits as they are, whereas converted turns the integer into a number: 0x3f800000 gives
// 1.0 here and 1065353216.0 there.
inline Quad floatsOf(QuadBits b) noexcept
{
    return { vreinterpretq_f32_s32(b.v) };
}
inline Quad converted(QuadBits b) noexcept
{
    return { vcvtq_f32_s32(b.v) };
}

// ---------------------------------------------------------------- DoublePair and IntPair
inline DoublePair operator+(DoublePair a, DoublePair b) noexcept
{
    return { vaddq_f64(a.v, b.v) };
}
inline DoublePair operator-(DoublePair a, DoublePair b) noexcept
{
    return { vsubq_f64(a.v, b.v) };
}
inline DoublePair operator*(DoublePair a, DoublePair b) noexcept
{
    return { vmulq_f64(a.v, b.v) };
}
inline DoublePair operator&(DoublePair mask, DoublePair b) noexcept
{
    return { vreinterpretq_f64_u64(vandq_u64(vreinterpretq_u64_f64(mask.v), vreinterpretq_u64_f64(b.v))) };
}
inline DoublePair min(DoublePair a, DoublePair b) noexcept
{
    return { vminq_f64(a.v, b.v) };
}
inline DoublePair max(DoublePair a, DoublePair b) noexcept
{
    return { vmaxq_f64(a.v, b.v) };
}
// The result is a mask 64 bits wide per lane, meant as the first operand of &.
inline DoublePair operator<(DoublePair a, DoublePair b) noexcept
{
    return { vreinterpretq_f64_u64(vcltq_f64(a.v, b.v)) };
}
inline DoublePair operator<=(DoublePair a, DoublePair b) noexcept
{
    return { vreinterpretq_f64_u64(vcleq_f64(a.v, b.v)) };
}

inline DoublePair doubles(double first, double second) noexcept
{
    return { vsetq_lane_f64(second, vdupq_n_f64(first), 1) };
}
inline DoublePair bothDoubles(double x) noexcept
{
    return { vdupq_n_f64(x) };
}
inline double first(DoublePair d) noexcept
{
    return vgetq_lane_f64(d.v, 0);
}
inline double second(DoublePair d) noexcept
{
    return vgetq_lane_f64(d.v, 1);
}

// Rounds toward zero, 3.9 to 3 and -3.9 to -3. The conversion makes 64-bit integers and the
// narrowing keeps their low halves, so the whole part must fit in an int.
inline IntPair truncated(DoublePair d) noexcept
{
    return { vmovn_s64(vcvtq_s64_f64(d.v)) };
}
// Widens to 64 bits first, as NEON converts to double from integers of that size. The result is
// exact, so taking it from the value that was truncated leaves the fraction: 3.75 - 3 = 0.75.
inline DoublePair converted(IntPair i) noexcept
{
    return { vcvtq_f64_s64(vmovl_s32(i.v)) };
}
// Rounds to the nearest float, not to a whole number: 2.5 stays 2.5.
inline Pair rounded(DoublePair d) noexcept
{
    return { vcvt_f32_f64(d.v) };
}
inline IntPair operator+(IntPair a, IntPair b) noexcept
{
    return { vadd_s32(a.v, b.v) };
}
inline void store(int* at, IntPair i) noexcept
{
    // Writes two consecutive ints, lane 0 first.
    vst1_s32(at, i.v);
}
} // namespace stereo
