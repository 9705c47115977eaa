// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "ArgumentParser.h"

#include <audio/ParameterSet.h>

#include <ostream>
#include <stdexcept>

namespace render
{
inline constexpr int exitFailure = 1;
inline constexpr int exitUsage = 2;

// A problem the user can act on, reported as one line with its exit status.
struct RenderError : std::runtime_error
{
    RenderError(const juce::String& message, int status = exitFailure)
        : std::runtime_error(message.toStdString())
        , exitStatus(status)
    {
    }

    int exitStatus;
};

// Below this, the output counts as silent when looking for the end of the echoes (-100 dBFS,
// the plug-in's own meter floor, well under the 16-bit noise floor).
inline constexpr float silenceThreshold = 1.0e-5f;

// The longest stretch of silence that can still be followed by an echo: the plug-in's longest
// free time plus 4 ms of wobble, rounded up.
inline constexpr double longestEchoGapSeconds = 2.6;
static_assert(longestEchoGapSeconds >= Params::timeMs.end * 0.001 + 0.004, "an echo may come after the gap");

// An automatic tail never runs longer than this, whatever tail the plug-in reports.
inline constexpr double maxAutomaticTailSeconds = 60.0;

// Runs the whole job: checks the files, loads the module, applies the settings, renders the
// input and its tail, and replaces the output only once it is complete. Reports on `out`;
// throws RenderError on anything the user must fix.
void renderFile(const RenderOptions& options, const juce::File& module, std::ostream& out);
} // namespace render
