// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The small value types the echo's arithmetic is written on. The engine and the ducker are
// written once, on these; only they differ by target:
//   Pair        two floats: a stereo frame (left, right), or the two lanes of a recursion
//   Quad        four floats: four consecutive samples of one signal
//   QuadBits    four 32-bit integers: a Quad's bit patterns, for the ducker's log and exp
//   DoublePair  two doubles: the delays and tap positions of two consecutive samples
//   IntPair     two 32-bit integers: the whole parts of a DoublePair
// SSE2 on x86-64, NEON on ARM64 (a float32x2_t holds a stereo frame exactly), and plain C++
// elsewhere or with OVESKA_NO_SIMD defined. Each operation rounds as one IEEE operation does, on
// its own, so all three paths give the same bits; that needs the engine compiled without fused
// multiply-adds (cmake/OveskaEngine.cmake).
//
// Comparisons give masks: every bit of a lane set where true, none where false. mask & x keeps
// x's lanes where the mask is set and gives +0 in the others. min and max take numbers: no lane
// may be NaN, and of two zeros of opposite sign either one may come back. Masks, min and max
// otherwise behave as SSE2's do, which the other paths follow.
//
// Each path also gives pathName, what the engine was built with, and fromMemory(constants): the
// loops' constants as the path reads them best. SSE2 has fewer registers than the ducker has
// constants, and reads each from memory as an operand; the others keep them in registers.
#if !defined(OVESKA_NO_SIMD) && (defined(__SSE2__) || defined(_M_X64))
#include "StereoPairSse2.h"
#elif !defined(OVESKA_NO_SIMD) && defined(__aarch64__) && defined(__ARM_NEON)
#include "StereoPairNeon.h"
#else
#include "StereoPairPlain.h"
#endif
