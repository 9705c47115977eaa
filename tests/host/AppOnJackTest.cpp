// SPDX-License-Identifier: AGPL-3.0-or-later
// The app's strip at work, on a private JACK server as most Linux audio setups run: the JACK
// transport's tempo while a timebase master gives one, the app's own tempo typed or tapped in and
// kept for the next run, and a factory preset chosen from the strip sounding as the VST3 does
// with the same preset.
#include "AppSession.h"
#include "AppWindowChecks.h"
#include "presets/FactoryPresets.h"
#include "support/SavedFixtures.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
using namespace appsession;

// Each test: a home whose settings send the app to JACK, and a JACK server of its own.
class AppOnJack : public testing::Test
{
protected:
    void SetUp() override
    {
        home.useJack();
        try
        {
            server = std::make_unique<jacktest::Server>(home.file("jackd.log").getFullPathName().toStdString());
        }
        catch (const std::exception& e)
        {
            FAIL() << "JACK could not start, so the app cannot be tried on it: " << e.what();
        }
    }

    // What the app is started with: the server and the home.
    std::vector<std::string> appEnvironment() const
    {
        auto environment = server->clientEnvironment();
        environment.push_back(home.environment());
        return environment;
    }

    const Home home;
    std::unique_ptr<jacktest::Server> server;
};

// Where the model puts the first echo at the app's defaults ("1/8.") and `bpm`.
int lagAt(int rate, double bpm)
{
    return jackechoes::modelEchoLag(rate, bpm);
}
} // namespace

TEST_F(AppOnJack, FollowsTheTransportsTempo)
{
    const auto rate = server->sampleRate();
    // Impulses at 0.25, 1.75 and 3.25 s at 90 BPM; the master moves to 120 BPM at 4 s, before the
    // impulses at 4.75 and 6.25 s.
    const auto programme = jackechoes::impulseTrain(rate, 7.5);
    const auto report = run(appEnvironment(),
                            [&](appprobe::ShownWindow&)
                            {
                                jacktest::PlayRecord clients(*server, programme.channels, 90.0,
                                                             { { static_cast<int64_t>(4.0 * rate), 120.0 } });
                                clients.rollTransport();
                                const auto recording = playThrough(clients);
                                SCOPED_TRACE("90 BPM, then 120 BPM");
                                expectEchoesAt(recording, programme, rate, lagAt(rate, 90.0), 0, 3);
                                expectEchoesAt(recording, programme, rate, lagAt(rate, 120.0), 3);
                            });
    expectCleanRun(report);
    EXPECT_NEAR(lagAt(rate, 90.0) * 1000.0 / rate, 500.0, 1.0);
    EXPECT_NEAR(lagAt(rate, 120.0) * 1000.0 / rate, 375.0, 1.0);
}

TEST_F(AppOnJack, PlaysItsOwnTempoTypedOrTappedAndKeepsIt)
{
    const auto rate = server->sampleRate();
    const auto programme = jackechoes::impulseTrain(rate, 3.5);
    const auto environment = appEnvironment();
    EXPECT_NEAR(lagAt(rate, 100.0) * 1000.0 / rate, 450.0, 1.0);
    const auto playAt = [&](double bpm)
    {
        jacktest::PlayRecord clients(*server, programme.channels); // no timebase master
        expectEchoesAt(playThrough(clients), programme, rate, lagAt(rate, bpm));
    };

    {
        SCOPED_TRACE("typed from the keyboard: B, the tempo, Return");
        expectCleanRun(run(environment,
                           [&](appprobe::ShownWindow& window)
                           {
                               // Typed once the app is up: it has joined JACK. Before that, on a
                               // loaded machine, the click that gives the strip the keyboard can
                               // come before the strip is there, and the keys go nowhere.
                               {
                                   const jacktest::PlayRecord joined(*server, { {} });
                                   ASSERT_TRUE(joined.waitForPorts(appPorts(), 20000)) << "the app did not join JACK";
                               }
                               keys(window, { "b", "1", "0", "0", "Return" });
                               playAt(100.0);
                           }));
        EXPECT_EQ(home.setting("tempoBpm"), "100.0");
        EXPECT_EQ(home.setting("tempoTapped"), "0");
    }
    {
        SCOPED_TRACE("kept, then tapped with the mouse every 600 ms");
        expectCleanRun(run(environment,
                           [&](appprobe::ShownWindow& window)
                           {
                               playAt(100.0);
                               const auto start = std::chrono::steady_clock::now();
                               // Eight taps: the average of seven gaps evens out a late one.
                               for (int i = 0; i < 8; ++i)
                               {
                                   std::this_thread::sleep_until(start + std::chrono::milliseconds(600 * i));
                                   window.click(tapButtonX, stripY);
                               }
                           }));
        EXPECT_EQ(home.setting("tempoTapped"), "1");
    }
    const auto tapped = home.setting("tempoBpm").getDoubleValue();
    // The tempo is the span from the first tap to the last over seven gaps, and the window system
    // stamps each click when it takes it: on a loaded machine the test's own sleep and the
    // server may each put an end of the span 50 ms or more out, 1 BPM being 42 ms here. The
    // averaging itself is checked exactly by the tap tempo's unit tests; here, that the mouse
    // taps set the tempo, and that it is kept.
    EXPECT_NEAR(tapped, 100.0, 3.0) << "taps 600 ms apart";
    {
        SCOPED_TRACE("the tapped tempo kept; then T from the keyboard");
        expectCleanRun(run(environment,
                           [&](appprobe::ShownWindow& window)
                           {
                               playAt(tapped);
                               // Four quick taps: faster than the fastest tempo, which they set.
                               keys(window, { "t", "t", "t", "t" });
                           }));
        EXPECT_EQ(home.setting("tempoBpm"), "300.0");
        EXPECT_EQ(home.setting("tempoTapped"), "1");
    }
}

namespace
{
std::vector<std::vector<float>> readWav(const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer((int)reader->numChannels, (int)reader->lengthInSamples);
    reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, true);
    std::vector<std::vector<float>> channels;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        channels.emplace_back(buffer.getReadPointer(c), buffer.getReadPointer(c) + buffer.getNumSamples());
    return channels;
}

bool writeWav(const juce::File& file, const std::vector<std::vector<float>>& channels, int rate)
{
    juce::AudioBuffer<float> buffer(2, (int)channels[0].size());
    for (int c = 0; c < 2; ++c)
        buffer.copyFrom(c, 0, channels[(size_t)c].data(), buffer.getNumSamples());
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(file.createOutputStream().release(), rate, 2, 32, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
}
} // namespace

// Chosen with the keyboard (Down through the list), as the sixth preset.
TEST_F(AppOnJack, AFactoryPresetSoundsAsTheVst3WithThatPreset)
{
    const char* const presetName = "Wide Ping-Pong";
    ASSERT_STREQ(factoryPresets[5].name, presetName);
    const auto rate = server->sampleRate();
    const auto programme = jackechoes::impulseTrain(rate, 4.0);

    // The VST3, hosted by the render tool as a DAW hosts it, with its own preset file.
    const auto input = home.file("programme.wav"), reference = home.file("vst3.wav");
    ASSERT_TRUE(writeWav(input, programme.channels, rate));
    const auto render = runBuiltProgram(
        { OVESKA_RENDER_TOOL, "--preset",
          juce::File(OVESKA_VST3_PRESETS_DIR).getChildFile(juce::String(presetName) + ".vstpreset").getFullPathName(),
          input.getFullPathName(), reference.getFullPathName() });
    ASSERT_EQ(render.exitCode, 0) << render.output;
    const auto vst3 = readWav(reference);
    ASSERT_EQ(vst3.size(), 2u);

    std::vector<std::vector<float>> app;
    expectCleanRun(run(appEnvironment(),
                       [&](appprobe::ShownWindow& window)
                       {
                           // The click that keys() makes on the strip puts the keyboard on its
                           // first control, the preset menu; the arrows step through the presets.
                           keys(window, { "Down", "Down", "Down", "Down", "Down", "Down" });
                           // The delay glides to the preset's time: let it land first.
                           std::this_thread::sleep_for(std::chrono::milliseconds(2500));
                           jacktest::PlayRecord clients(*server, programme.channels);
                           app = playThrough(clients);
                       }));
    ASSERT_EQ(app.size(), 2u);

    // The app played from wherever JACK's cycle was: line up on the first impulse.
    const auto first = std::find_if(app[0].begin(), app[0].end(), [&](float s) { return s > 0.8f * programme.level; });
    ASSERT_NE(first, app[0].end());
    const auto offset = (first - app[0].begin()) - programme.impulses[0];
    ASSERT_GE(offset, 0);
    float worst = 0.0f;
    size_t worstAt = 0;
    for (int c = 0; c < 2; ++c)
        for (size_t i = (size_t)programme.impulses[0];
             i + (size_t)offset < app[(size_t)c].size() && i < vst3[(size_t)c].size(); ++i)
        {
            const auto d = std::abs(app[(size_t)c][i + (size_t)offset] - vst3[(size_t)c][i]);
            if (d > worst)
            {
                worst = d;
                worstAt = i;
            }
        }
    const auto lagOf = [&](const std::vector<float>& channel, size_t from)
    {
        return jackechoes::echoesIn(std::vector<float>(channel.begin() + (long)from, channel.end()), programme.level,
                                    rate);
    };
    const auto appEchoes = lagOf(app[0], (size_t)offset), vst3Echoes = lagOf(vst3[0], 0);
    EXPECT_LT(worst, 1.0e-5f) << "at " << worstAt << " of " << programme.channels[0].size() << "; first echoes at "
                              << (appEchoes.empty() ? -1 : appEchoes[0].lag) << " (app) and "
                              << (vst3Echoes.empty() ? -1 : vst3Echoes[0].lag) << " (VST3) samples";

    // The strip shows the preset chosen (and keeps it for the next run) until a control moves.
    EXPECT_EQ(home.setting("presetName"), presetName);
    expectCleanRun(run(appEnvironment(),
                       [&](appprobe::ShownWindow& window)
                       {
                           const auto origin = appwindow::findEditor(window.capture(), window.width(), window.height(),
                                                                     appwindow::referenceEditor(true));
                           ASSERT_TRUE(origin.has_value());
                           window.click(origin->x + appwindow::pingPongCentre().x,
                                        origin->y + appwindow::pingPongCentre().y);
                           std::this_thread::sleep_for(std::chrono::milliseconds(500));
                       }));
    EXPECT_EQ(home.setting("presetName"), "") << "still shown after PING-PONG was switched off";
}

// Started on ALSA, the user picks JACK in the Audio/MIDI settings while the app runs, then ALSA
// again. On JACK it joins the server and follows the transport's tempo, and the strip shows
// JACK's tempo; back on ALSA it leaves the server, and the strip shows the app's own tempo as it
// did before.
TEST_F(AppOnJack, FollowsTheDeviceTypeChosenWhileItRuns)
{
    home.useDevice("ALSA", Home::alsaDeviceName);
    auto environment = appEnvironment();
    environment.push_back(home.alsaWithADevice());
    const auto rate = server->sampleRate();
    const auto programme = jackechoes::impulseTrain(rate, 3.5);
    const auto appOnJack = [&]
    {
        const jacktest::PlayRecord look(*server, { {} });
        return !look.portsOf(jackClientName).empty();
    };

    expectCleanRun(run(environment,
                       [&](appprobe::ShownWindow& window)
                       {
                           EXPECT_FALSE(appOnJack()) << "on JACK before JACK was chosen";
                           const auto ownTempo = tempoShown(window);

                           SCOPED_TRACE("JACK picked");
                           chooseDeviceType(window, otherDeviceType, appOnJack);
                           {
                               jacktest::PlayRecord clients(*server, programme.channels, 90.0);
                               clients.rollTransport();
                               expectEchoesAt(playThrough(clients), programme, rate, lagAt(rate, 90.0));
                               EXPECT_NE(tempoShown(window), ownTempo) << "the strip does not show JACK's tempo";
                           }

                           SCOPED_TRACE("ALSA picked again");
                           chooseDeviceType(window, otherDeviceType, [&] { return !appOnJack(); });
                           EXPECT_TRUE(eventually([&] { return tempoShown(window) == ownTempo; }, 5000))
                               << "the strip does not show the app's own tempo";
                       }));
    EXPECT_TRUE(home.setting("audioSetup").contains("deviceType=\"ALSA\"")) << home.setting("audioSetup");
}

// Options, "Reset to default state", from the 0.1.0 fixture's values (a free time, SYNC off): the
// window shows the defaults, and the echoes, synced again, follow the tempo that plays: JACK's
// transport's, then the app's own once no timebase master is left.
TEST_F(AppOnJack, ResetToDefaultStatePutsEveryValueBackAndFollowsTheTempoInUse)
{
    const auto fixture = juce::parseXML(juce::File(fixtures::path("0.1.0", "QuentaLabs Oveska.settings")));
    ASSERT_NE(fixture, nullptr);
    auto* state = fixture->getChildByAttribute("name", "filterState");
    ASSERT_NE(state, nullptr);
    home.useDevice("JACK", "system",
                   "  " + state->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader()) + "\n");
    const auto rate = server->sampleRate();
    const auto programme = jackechoes::impulseTrain(rate, 3.5);
    const auto defaults = appwindow::referenceEditor(false);

    expectCleanRun(
        run(appEnvironment(),
            [&](appprobe::ShownWindow& window)
            {
                ASSERT_FALSE(appwindow::showsEditor(window.capture(), window.width(), window.height(), defaults))
                    << "the fixture's values were not restored to begin with";
                // The strip shows the app's own tempo before any timebase master exists.
                const auto ownTempo = tempoShown(window);
                chooseOption(window, resetFromLast);
                const auto showsDefaults = [&]
                { return appwindow::showsEditor(window.capture(), window.width(), window.height(), defaults); };
                EXPECT_TRUE(eventually([&] { return static_cast<bool>(showsDefaults()); }, 5000))
                    << showsDefaults().message();
                {
                    SCOPED_TRACE("JACK's tempo");
                    jacktest::PlayRecord clients(*server, programme.channels, 90.0);
                    clients.rollTransport();
                    expectEchoesAt(playThrough(clients), programme, rate, lagAt(rate, 90.0));
                }
                // The app holds JACK's tempo for a moment across a transport's gap: until the
                // strip shows its own again.
                EXPECT_TRUE(eventually([&] { return tempoShown(window) == ownTempo; }, 5000))
                    << "the strip still shows JACK's tempo";
                {
                    SCOPED_TRACE("the app's own tempo");
                    jacktest::PlayRecord clients(*server, programme.channels);
                    expectEchoesAt(playThrough(clients), programme, rate, lagAt(rate, 120.0));
                }
            }));
}
