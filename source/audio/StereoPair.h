// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A left/right pair of floats handled as one value, so that the echo's two channels share every
// instruction: two lanes of an SSE2 register where the target has SSE2 (every x86-64), a plain
// pair elsewhere. Only the two lanes are meaningful; with SSE2 the upper two carry whatever the
// last operation left there and are never read.
#if !defined(OVESKA_NO_SIMD) && (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#define OVESKA_STEREO_PAIR_SSE2 1
#include <emmintrin.h>
#else
#define OVESKA_STEREO_PAIR_SSE2 0
#include <cmath>
#endif

namespace stereo
{
#if OVESKA_STEREO_PAIR_SSE2
struct Pair
{
    __m128 v;
};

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

inline Pair both(float x) noexcept
{
    return { _mm_set1_ps(x) };
}
inline Pair pair(float left, float right) noexcept
{
    return { _mm_unpacklo_ps(_mm_set_ss(left), _mm_set_ss(right)) };
}
inline float left(Pair p) noexcept
{
    return _mm_cvtss_f32(p.v);
}
inline float right(Pair p) noexcept
{
    return _mm_cvtss_f32(_mm_shuffle_ps(p.v, p.v, _MM_SHUFFLE(1, 1, 1, 1)));
}

// The pair stored at frame (two consecutive floats) and the one after it.
inline void loadTwoFrames(const float* frame, Pair& first, Pair& second) noexcept
{
    first.v = _mm_loadu_ps(frame);
    second.v = _mm_movehl_ps(first.v, first.v);
}
inline Pair loadFrame(const float* frame) noexcept
{
    return { _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(frame))) };
}
inline void storeFrame(float* frame, Pair p) noexcept
{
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

// Four frames of the host's separate left and right buffers as four pairs, and back.
inline void loadFour(const float* left, const float* right, Pair (&p)[4]) noexcept
{
    const __m128 l = _mm_loadu_ps(left), r = _mm_loadu_ps(right);
    p[0].v = _mm_unpacklo_ps(l, r);
    p[1].v = _mm_movehl_ps(p[0].v, p[0].v);
    p[2].v = _mm_unpackhi_ps(l, r);
    p[3].v = _mm_movehl_ps(p[2].v, p[2].v);
}
inline void storeFour(float* left, float* right, const Pair (&p)[4]) noexcept
{
    const __m128 low = _mm_movelh_ps(p[0].v, p[1].v), high = _mm_movelh_ps(p[2].v, p[3].v);
    _mm_storeu_ps(left, _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_ps(right, _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
}
// Four consecutive values, each in both lanes of its pair.
inline void spreadFour(const float* values, Pair (&p)[4]) noexcept
{
    const __m128 v = _mm_loadu_ps(values);
    p[0].v = _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0));
    p[1].v = _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1));
    p[2].v = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2));
    p[3].v = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
}

// For each of four frames, (left / 2 + right / 2, 0): halves first, so two loud but finite inputs
// cannot overflow the sum.
inline void monoFour(const float* left, const float* right, Pair (&p)[4]) noexcept
{
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 mono = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(left), half), _mm_mul_ps(_mm_loadu_ps(right), half));
    p[0].v = _mm_unpacklo_ps(mono, _mm_setzero_ps());
    p[1].v = _mm_movehl_ps(p[0].v, p[0].v);
    p[2].v = _mm_unpackhi_ps(mono, _mm_setzero_ps());
    p[3].v = _mm_movehl_ps(p[2].v, p[2].v);
}

// Each lane held within [-limit, limit]; a lane must not be NaN.
inline Pair within(Pair p, float limit) noexcept
{
    return { _mm_min_ps(_mm_max_ps(p.v, _mm_set1_ps(-limit)), _mm_set1_ps(limit)) };
}

// Right and left exchanged.
inline Pair swapped(Pair p) noexcept
{
    return { _mm_shuffle_ps(p.v, p.v, _MM_SHUFFLE(2, 3, 0, 1)) };
}
// The left lane kept, the right one 0.
inline Pair leftOnly(Pair p) noexcept
{
    return { _mm_castsi128_ps(_mm_and_si128(_mm_castps_si128(p.v), _mm_set_epi32(0, 0, 0, -1))) };
}
// Each lane as it is where it is a number, 0 where it is infinite or NaN (x - x is 0 only for
// finite x). Branch-free.
inline Pair finiteOrZero(Pair p) noexcept
{
    return { _mm_and_ps(p.v, _mm_cmpeq_ps(_mm_sub_ps(p.v, p.v), _mm_setzero_ps())) };
}
#else
struct Pair
{
    float l, r;
};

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
    for (int i = 0; i < 4; ++i)
        p[i] = { left[i] * 0.5f + right[i] * 0.5f, 0.0f };
}
inline float within(float x, float limit) noexcept
{
    return x < -limit ? -limit : (x > limit ? limit : x);
}
inline Pair within(Pair p, float limit) noexcept
{
    return { within(p.l, limit), within(p.r, limit) };
}
inline Pair swapped(Pair p) noexcept
{
    return { p.r, p.l };
}
inline Pair leftOnly(Pair p) noexcept
{
    return { p.l, 0.0f };
}
inline Pair finiteOrZero(Pair p) noexcept
{
    return { std::isfinite(p.l) ? p.l : 0.0f, std::isfinite(p.r) ? p.r : 0.0f };
}
#endif
} // namespace stereo
