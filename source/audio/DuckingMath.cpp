// SPDX-License-Identifier: AGPL-3.0-or-later
#include "DuckingMath.h"

#include "StereoPair.h"

#include <algorithm>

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

// Adding 1.5 * 2^23 rounds a float of magnitude below 2^22 to the nearest whole number, which then
// sits in the low bits of the sum.
constexpr float roundingBias = 12582912.0f;
constexpr int roundingBiasBits = 0x4b400000;

using stereo::Pair;
using stereo::Quad;
using stereo::QuadBits;

// The loops' constants, each in all four lanes.
struct Constants
{
    Quad one, half, root2, log2c0, log2c1, log2c2, exp2c0, exp2c1, exp2c2, exp2c3, exp2c4, bias, lowest, floor;
    QuadBits exponentBias, mantissa, oneBits, scaleBias, magnitude;
};
using stereo::quadBitsOf;
using stereo::quadOf;
constexpr Constants constants { quadOf(1.0f),           quadOf(0.5f),           quadOf(sqrtTwo),
                                quadOf(log2c0),         quadOf(log2c1),         quadOf(log2c2),
                                quadOf(exp2c0),         quadOf(exp2c1),         quadOf(exp2c2),
                                quadOf(exp2c3),         quadOf(exp2c4),         quadOf(roundingBias),
                                quadOf(lowestExponent), quadOf(envelopeFloor),  quadBitsOf(127),
                                quadBitsOf(0x007fffff), quadBitsOf(0x3f800000), quadBitsOf(roundingBiasBits - 127),
                                quadBitsOf(0x7fffffff) };

Quad log2Of(Quad x, const Constants& k) noexcept
{
    using namespace stereo;
    const QuadBits bits = bitsOf(x);
    QuadBits exponent = shiftedRight<23>(bits) - k.exponentBias;
    Quad m = floatsOf((bits & k.mantissa) | k.oneBits);
    const Quad big = m > k.root2;
    m = m - (big & (m * k.half));
    exponent = exponent - bitsOf(big); // a set mask is -1
    const Quad t = (m - k.one) / (m + k.one);
    const Quad t2 = t * t;
    Quad p = k.log2c1 + t2 * k.log2c2;
    p = k.log2c0 + t2 * p;
    return converted(exponent) + t * p;
}

// 2^y for y in [lowestExponent, 0]: 2^n 2^r with n the nearest whole number.
Quad exp2Of(Quad y, const Constants& k) noexcept
{
    using namespace stereo;
    const Quad rounded = y + k.bias;
    const Quad r = y - (rounded - k.bias);
    Quad q = k.exp2c3 + r * k.exp2c4;
    q = k.exp2c2 + r * q;
    q = k.exp2c1 + r * q;
    q = k.exp2c0 + r * q;
    const Quad e = k.one + r * q;
    return e * floatsOf(shiftedLeft<23>(bitsOf(rounded) - k.scaleBias));
}

struct GainComputer
{
    const Constants& k;
    Quad slope, offset, full;

    explicit GainComputer(const ducking::Coefficients& c) noexcept
        : k(stereo::fromMemory(constants))
        , slope(stereo::spread(c.slope))
        , offset(stereo::spread(c.offset))
        , full(stereo::spread(c.fullDuckGain))
    {
    }

    Quad targets(Quad envelopes) const noexcept
    {
        const Quad y = slope * log2Of(envelopes + k.floor, k) + offset;
        // At or below the threshold y >= 0, and 2^0 is exactly 1: no reduction at all.
        const Quad held = min(max(y, k.lowest), stereo::zeros());
        return max(exp2Of(held, k), full);
    }

    // |left / 2 + right / 2| with non-finite inputs as 0; clears allFinite where one was not
    // (x - x is 0 only for finite x).
    Quad detectorInput(Quad l, Quad r, Quad& allFinite) const noexcept
    {
        const Quad zero = stereo::zeros();
        const Quad finiteL = (l - l) == zero;
        const Quad finiteR = (r - r) == zero;
        allFinite = allFinite & (finiteL & finiteR);
        const Quad mono = (l & finiteL) * k.half + (r & finiteR) * k.half;
        return mono & stereo::floatsOf(k.magnitude);
    }
};
} // namespace

namespace ducking
{
bool run(const float* left, const float* right, float* wetScale, int count, float wetGain, bool ducking, State& state,
         const Coefficients& c) noexcept
{
    using namespace stereo;
    const GainComputer k(c);
    Quad allFinite = allBitsSet();
    const Quad negatedWet = spread(-wetGain);

    // The two recursions run side by side in one pair: the detector's envelope on the left, the
    // negated gain on the right. Negated, the gain's update has the same form as the envelope's, a
    // max of two steps, with the release coefficient in place of the fall.
    Pair s = pair(state.envelope, -state.gain);
    const Pair up = both(c.attack);
    const Pair down = pair(c.fall, c.release);
    const auto step = [&](Pair in)
    {
        const Pair d = in - s;
        s = s + max(d * up, d * down);
        return s;
    };
    // Four steps, the envelope following x and the negated gain following negatedTargets; returns
    // the four envelopes and sets the four negated gains.
    const auto four = [&](Quad x, Quad negatedTargets, Quad& negatedGains)
    {
        Pair in[4];
        zip(x, negatedTargets, in);
        const Pair out[4] = { step(in[0]), step(in[1]), step(in[2]), step(in[3]) };
        Quad envelopes;
        unzip(out, envelopes, negatedGains);
        return envelopes;
    };

    int i = 0;
    if (!ducking)
    {
        // The target is 1 whatever the envelope.
        const Quad minusOne = spread(-1.0f);
        for (; i + 4 <= count; i += 4)
        {
            Quad gains;
            four(k.detectorInput(loadQuad(left + i), loadQuad(right + i), allFinite), minusOne, gains);
            store(wetScale + i, gains * negatedWet);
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
        const int groups = count / 4;
        const Quad negate = spread(-0.0f);
        // Steps the envelope through group g's inputs and the gain through the targets of group
        // g - lag; returns group g's targets, negated.
        const auto group = [&](int g, Quad following)
        {
            Quad gains;
            const Quad envelopes
                = four(k.detectorInput(loadQuad(left + 4 * g), loadQuad(right + 4 * g), allFinite), following, gains);
            if (g >= lag)
                store(wetScale + 4 * (g - lag), gains * negatedWet);
            return k.targets(envelopes) ^ negate;
        };
        // The targets the gain has still to follow, oldest first, each in a register of its own.
        static_assert(lag == 4, "the loops below follow four pending targets");
        Quad t0 = spreadRight(s), t1 = t0, t2 = t0, t3 = t0;
        int g = 0;
        for (; g + lag <= groups; g += lag)
        {
            t0 = group(g, t0);
            t1 = group(g + 1, t1);
            t2 = group(g + 2, t2);
            t3 = group(g + 3, t3);
        }
        for (; g < groups; ++g)
        {
            const Quad newest = group(g, t0);
            t0 = t1;
            t1 = t2;
            t2 = t3;
            t3 = newest;
        }
        // The gain catches up while the envelope stays where it is.
        const Quad lastEnvelope = spreadLeft(s);
        const auto catchUp = [&](int at, Quad following)
        {
            Quad gains;
            four(lastEnvelope, following, gains);
            store(wetScale + 4 * (at - lag), gains * negatedWet);
        };
        if (groups >= lag)
        {
            catchUp(groups, t0);
            catchUp(groups + 1, t1);
            catchUp(groups + 2, t2);
            catchUp(groups + 3, t3);
        }
        else
        {
            // Fewer groups than the lag: only the newest `groups` targets are real.
            const Quad pending[lag] = { t0, t1, t2, t3 };
            for (int j = 0; j < groups; ++j)
                catchUp(lag + j, pending[lag - groups + j]);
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
        store(x, k.detectorInput(loadQuad(l), loadQuad(r), allFinite));
        for (int j = 0; j < rest; ++j)
        {
            step(pair(x[j], stereo::right(s)));
            const float target = ducking ? firstOf(k.targets(spreadLeft(s))) : 1.0f;
            step(pair(stereo::left(s), -target));
            wetScale[i + j] = stereo::right(s) * -wetGain;
        }
    }
    state.envelope = stereo::left(s);
    state.gain = -stereo::right(s);
    return allSet(allFinite);
}
} // namespace ducking
