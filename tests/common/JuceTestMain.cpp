// SPDX-License-Identifier: AGPL-3.0-or-later
// Test entry point: JUCE's message manager and the GoogleTest runner.
#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <X11/Xlib.h>

#include <cstdio>

#include "../support/Digest.h"

namespace
{
// Without a window manager (as under Xvfb) some requests fail harmlessly, and Xlib's default
// handler would end the whole test program on the first of them.
int logXError(Display*, XErrorEvent* event)
{
    std::fprintf(stderr, "X error %d (request %d) ignored\n", event->error_code, event->request_code);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    XSetErrorHandler(logXError);
    testing::InitGoogleTest(&argc, argv);
    RecordedDigests::takeRecordOption(argc, argv);
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
