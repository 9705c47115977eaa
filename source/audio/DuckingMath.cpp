// SPDX-License-Identifier: AGPL-3.0-or-later
#include "DuckingMath.h"

#include "StereoPair.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// Both recursions pick one of two updates per sample. The attack coefficient is the largest of
// the four, so the right one is the larger step while the value rises and the smaller while it
// falls: a max (detector) or a min (gain) picks it without a branch, and gives exactly the update
// that an if would have chosen.
namespace
{
// log2(m) for m in [sqrt(1/2), sqrt(2)] as t * p(t^2), t = (m-1)/(m+1): a Chebyshev fit of the
// atanh series, within 6e-8.
constexpr float log2c0 = 2.8853904219618323f;
constexpr float log2c1 = 0.9615889466940929f;
constexpr float log2c2 = 0.5957596069010724f;
constexpr float sqrtTwo = 1.4142135623730951f;
// 2^r for r in [-1/2, 1/2] as 1 + r q(r): a Chebyshev fit within 2e-7 relative, exactly 1 at 0.
constexpr float exp2c0 = 0.6931471805599453f;
constexpr float exp2c1 = 0.24022349038020388f;
constexpr float exp2c2 = 0.05550381013796484f;
constexpr float exp2c3 = 0.009666368515384533f;
constexpr float exp2c4 = 0.0013381302537301026f;
// 2^y is only needed for y in [log2(full duck gain) - a margin, 0]: -30 leaves plenty.
constexpr float lowestExponent = -30.0f;
constexpr float envelopeFloor = 1.0e-9f;

#if OVESKA_STEREO_PAIR_SSE2
// Adding 1.5 * 2^23 rounds a float of magnitude below 2^22 to the nearest whole number, which then
// sits in the low bits of the sum.
constexpr float roundingBias = 12582912.0f;
constexpr int roundingBiasBits = 0x4b400000;

struct alignas(16) Splat
{
    float v[4];
};
struct alignas(16) SplatInt
{
    int v[4];
};
constexpr Splat splat(float x) noexcept
{
    return { { x, x, x, x } };
}
constexpr SplatInt splat(int x) noexcept
{
    return { { x, x, x, x } };
}
inline __m128 operator*(const Splat& s) noexcept
{
    return _mm_load_ps(s.v);
}
inline __m128i operator*(const SplatInt& s) noexcept
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(s.v));
}

// The loops' constants as 16-byte values in memory.
struct Constants
{
    Splat one, half, root2, log2c0, log2c1, log2c2, exp2c0, exp2c1, exp2c2, exp2c3, exp2c4, bias, lowest, floor;
    SplatInt exponentBias, mantissa, oneBits, scaleBias, magnitude;
};
constexpr Constants constants { splat(1.0f),           splat(0.5f),          splat(sqrtTwo),
                                splat(log2c0),         splat(log2c1),        splat(log2c2),
                                splat(exp2c0),         splat(exp2c1),        splat(exp2c2),
                                splat(exp2c3),         splat(exp2c4),        splat(roundingBias),
                                splat(lowestExponent), splat(envelopeFloor), splat(127),
                                splat(0x007fffff),     splat(0x3f800000),    splat(roundingBiasBits - 127),
                                splat(0x7fffffff) };

// There are more constants than registers. Knowing their values, the compiler would rebuild them
// inside the loops, two instructions each; reached through a pointer it cannot see through, each
// is one instruction's operand.
const Constants& opaque(const Constants& c) noexcept
{
    const Constants* p = &c;
#if defined(__GNUC__)
    __asm__("" : "+r"(p));
#endif
    return *p;
}

__m128 log2Of(__m128 x, const Constants& k) noexcept
{
    const __m128i bits = _mm_castps_si128(x);
    __m128i exponent = _mm_sub_epi32(_mm_srli_epi32(bits, 23), *k.exponentBias);
    __m128 m = _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(bits, *k.mantissa), *k.oneBits));
    const __m128 big = _mm_cmpgt_ps(m, *k.root2);
    m = _mm_sub_ps(m, _mm_and_ps(big, _mm_mul_ps(m, *k.half)));
    exponent = _mm_sub_epi32(exponent, _mm_castps_si128(big)); // a true mask is -1
    const __m128 one = *k.one;
    const __m128 t = _mm_div_ps(_mm_sub_ps(m, one), _mm_add_ps(m, one));
    const __m128 t2 = _mm_mul_ps(t, t);
    __m128 p = _mm_add_ps(*k.log2c1, _mm_mul_ps(t2, *k.log2c2));
    p = _mm_add_ps(*k.log2c0, _mm_mul_ps(t2, p));
    return _mm_add_ps(_mm_cvtepi32_ps(exponent), _mm_mul_ps(t, p));
}

// 2^y for y in [lowestExponent, 0]: 2^n 2^r with n the nearest whole number.
__m128 exp2Of(__m128 y, const Constants& k) noexcept
{
    const __m128 rounded = _mm_add_ps(y, *k.bias);
    const __m128 r = _mm_sub_ps(y, _mm_sub_ps(rounded, *k.bias));
    __m128 q = _mm_add_ps(*k.exp2c3, _mm_mul_ps(r, *k.exp2c4));
    q = _mm_add_ps(*k.exp2c2, _mm_mul_ps(r, q));
    q = _mm_add_ps(*k.exp2c1, _mm_mul_ps(r, q));
    q = _mm_add_ps(*k.exp2c0, _mm_mul_ps(r, q));
    const __m128 e = _mm_add_ps(*k.one, _mm_mul_ps(r, q));
    const __m128i scaleBits = _mm_slli_epi32(_mm_sub_epi32(_mm_castps_si128(rounded), *k.scaleBias), 23);
    return _mm_mul_ps(e, _mm_castsi128_ps(scaleBits));
}

struct Simd
{
    const Constants& k;
    __m128 slope, offset, full;

    explicit Simd(const ducking::Coefficients& c) noexcept
        : k(opaque(constants))
        , slope(_mm_set1_ps(c.slope))
        , offset(_mm_set1_ps(c.offset))
        , full(_mm_set1_ps(c.fullDuckGain))
    {
    }

    __m128 targets(__m128 envelopes) const noexcept
    {
        const __m128 y = _mm_add_ps(_mm_mul_ps(slope, log2Of(_mm_add_ps(envelopes, *k.floor), k)), offset);
        // At or below the threshold y >= 0, and 2^0 is exactly 1: no reduction at all.
        const __m128 held = _mm_min_ps(_mm_max_ps(y, *k.lowest), _mm_setzero_ps());
        return _mm_max_ps(exp2Of(held, k), full);
    }

    // |left / 2 + right / 2| with non-finite inputs as 0; clears allFinite where one was not.
    __m128 detectorInput(__m128 l, __m128 r, __m128& allFinite) const noexcept
    {
        const __m128 zero = _mm_setzero_ps();
        const __m128 finiteL = _mm_cmpeq_ps(_mm_sub_ps(l, l), zero);
        const __m128 finiteR = _mm_cmpeq_ps(_mm_sub_ps(r, r), zero);
        allFinite = _mm_and_ps(allFinite, _mm_and_ps(finiteL, finiteR));
        const __m128 half = *k.half;
        const __m128 mono
            = _mm_add_ps(_mm_mul_ps(_mm_and_ps(l, finiteL), half), _mm_mul_ps(_mm_and_ps(r, finiteR), half));
        return _mm_and_ps(mono, _mm_castsi128_ps(*k.magnitude));
    }
};

#else
float log2Of(float x) noexcept
{
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    int exponent = static_cast<int>(bits >> 23) - 127;
    bits = (bits & 0x007fffffu) | 0x3f800000u;
    float m;
    std::memcpy(&m, &bits, sizeof m);
    if (m > sqrtTwo)
    {
        m *= 0.5f;
        ++exponent;
    }
    const float t = (m - 1.0f) / (m + 1.0f);
    const float t2 = t * t;
    return static_cast<float>(exponent) + t * (log2c0 + t2 * (log2c1 + t2 * log2c2));
}

float exp2Of(float y) noexcept
{
    const float whole = std::nearbyint(y);
    const float r = y - whole;
    const float e = 1.0f + r * (exp2c0 + r * (exp2c1 + r * (exp2c2 + r * (exp2c3 + r * exp2c4))));
    const auto scaleBits = static_cast<std::uint32_t>(static_cast<int>(whole) + 127) << 23;
    float scale;
    std::memcpy(&scale, &scaleBits, sizeof scale);
    return e * scale;
}

float targetOf(float envelope, const ducking::Coefficients& c) noexcept
{
    const float y = c.slope * log2Of(envelope + envelopeFloor) + c.offset;
    return std::max(exp2Of(std::clamp(y, lowestExponent, 0.0f)), c.fullDuckGain);
}
#endif
} // namespace

namespace ducking
{
#if OVESKA_STEREO_PAIR_SSE2
bool run(const float* left, const float* right, float* wetScale, int count, float wetGain, bool ducking, State& state,
         const Coefficients& c) noexcept
{
    const Simd k(c);
    __m128 allFinite = _mm_castsi128_ps(_mm_set1_epi32(-1));
    const __m128 negate = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(0x80000000u)));
    const __m128 negatedWet = _mm_set1_ps(-wetGain);

    // The two recursions run side by side in one register: lane 0 the detector's envelope, lane 1
    // the negated gain. Negated, the gain's update has the same form as the envelope's, a max of
    // two steps, with the release coefficient in place of the fall.
    __m128 s = _mm_setr_ps(state.envelope, -state.gain, 0.0f, 0.0f);
    const __m128 up = _mm_setr_ps(c.attack, c.attack, 0.0f, 0.0f);
    const __m128 down = _mm_setr_ps(c.fall, c.release, 0.0f, 0.0f);
    const auto step = [&](__m128 in)
    {
        const __m128 d = _mm_sub_ps(in, s);
        s = _mm_add_ps(s, _mm_max_ps(_mm_mul_ps(d, up), _mm_mul_ps(d, down)));
        return s;
    };
    // Four steps, the envelope following x and the negated gain following negatedTargets; returns
    // the four envelopes and sets the four negated gains.
    const auto four = [&](__m128 x, __m128 negatedTargets, __m128& negatedGains)
    {
        const __m128 low = _mm_unpacklo_ps(x, negatedTargets), high = _mm_unpackhi_ps(x, negatedTargets);
        const __m128 s0 = step(low), s1 = step(_mm_movehl_ps(low, low)), s2 = step(high),
                     s3 = step(_mm_movehl_ps(high, high));
        const __m128 a = _mm_unpacklo_ps(s0, s1), b = _mm_unpacklo_ps(s2, s3);
        negatedGains = _mm_movehl_ps(b, a);
        return _mm_movelh_ps(a, b);
    };
    const auto negatedGain = [&] { return _mm_shuffle_ps(s, s, _MM_SHUFFLE(1, 1, 1, 1)); };
    const auto envelope = [&] { return _mm_shuffle_ps(s, s, _MM_SHUFFLE(0, 0, 0, 0)); };

    int i = 0;
    if (!ducking)
    {
        // The target is 1 whatever the envelope.
        const __m128 minusOne = _mm_set1_ps(-1.0f);
        for (; i + 4 <= count; i += 4)
        {
            __m128 gains;
            four(k.detectorInput(_mm_loadu_ps(left + i), _mm_loadu_ps(right + i), allFinite), minusOne, gains);
            _mm_storeu_ps(wetScale + i, _mm_mul_ps(gains, negatedWet));
        }
    }
    else if (count >= 4)
    {
        // The targets come from the envelopes, and a target takes several times as long to work
        // out as a group of steps. So the gain runs lag groups behind the envelope, by which time
        // its targets are ready; were it one group behind, both recursions would wait for every
        // target. A step that gets its own lane's value back leaves that lane as it is: that is
        // how the gain waits at the start and the envelope at the end.
        constexpr int lag = 4;
        __m128 pending[lag]; // the negated targets the gain has still to follow, by group modulo lag
        for (auto& target : pending)
            target = negatedGain();
        const int groups = count / 4;
        const auto group = [&](int g, __m128& target)
        {
            __m128 gains;
            const __m128 envelopes = four(
                k.detectorInput(_mm_loadu_ps(left + 4 * g), _mm_loadu_ps(right + 4 * g), allFinite), target, gains);
            if (g >= lag)
                _mm_storeu_ps(wetScale + 4 * (g - lag), _mm_mul_ps(gains, negatedWet));
            target = _mm_xor_ps(k.targets(envelopes), negate);
        };
        int g = 0;
        // lag groups at a time, so that each pending target has a register of its own
        static_assert(lag == 4, "the loop below follows four pending targets");
        for (; g + lag <= groups; g += lag)
        {
            group(g, pending[0]);
            group(g + 1, pending[1]);
            group(g + 2, pending[2]);
            group(g + 3, pending[3]);
        }
        for (; g < groups; ++g)
            group(g, pending[g % lag]);
        // The gain catches up while the envelope stays where it is.
        const __m128 lastEnvelope = envelope();
        for (g = std::max(groups, lag); g < groups + lag; ++g)
        {
            __m128 gains;
            four(lastEnvelope, pending[g % lag], gains);
            _mm_storeu_ps(wetScale + 4 * (g - lag), _mm_mul_ps(gains, negatedWet));
        }
        i = 4 * groups;
    }

    if (i < count)
    {
        // The last one to three samples, one step at a time.
        float l[4] = {}, r[4] = {}, x[4];
        const int rest = count - i;
        std::copy_n(left + i, rest, l);
        std::copy_n(right + i, rest, r);
        _mm_storeu_ps(x, k.detectorInput(_mm_loadu_ps(l), _mm_loadu_ps(r), allFinite));
        for (int j = 0; j < rest; ++j)
        {
            step(_mm_unpacklo_ps(_mm_set1_ps(x[j]), negatedGain()));
            const __m128 target = ducking ? k.targets(envelope()) : _mm_set1_ps(1.0f);
            step(_mm_unpacklo_ps(envelope(), _mm_xor_ps(target, negate)));
            _mm_store_ss(wetScale + i + j, _mm_mul_ss(negatedGain(), negatedWet));
        }
    }
    state.envelope = _mm_cvtss_f32(s);
    state.gain = -_mm_cvtss_f32(negatedGain());
    return _mm_movemask_ps(allFinite) == 0xf;
}
#else
bool run(const float* left, const float* right, float* wetScale, int count, float wetGain, bool ducking, State& state,
         const Coefficients& c) noexcept
{
    bool allFinite = true;
    float env = state.envelope, gain = state.gain;
    for (int i = 0; i < count; ++i)
    {
        const bool finiteL = std::isfinite(left[i]), finiteR = std::isfinite(right[i]);
        allFinite = allFinite && finiteL && finiteR;
        const float x = std::abs((finiteL ? left[i] : 0.0f) * 0.5f + (finiteR ? right[i] : 0.0f) * 0.5f);
        const float envStep = x - env;
        env += std::max(envStep * c.attack, envStep * c.fall);
        const float gainStep = (ducking ? targetOf(env, c) : 1.0f) - gain;
        gain += std::min(gainStep * c.attack, gainStep * c.release);
        wetScale[i] = gain * wetGain;
    }
    state.envelope = env;
    state.gain = gain;
    return allFinite;
}
#endif
} // namespace ducking
