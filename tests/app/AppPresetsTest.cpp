// SPDX-License-Identifier: AGPL-3.0-or-later
// The app's presets: the factory presets from the table land on the values of the VST3's own
// preset files, and .vstpreset files go both ways between the app and the VST3.
#include <gtest/gtest.h>

#include "app/AppPresets.h"
#include "audio/QuentalOveskaProcessor.h"
#include "presets/FactoryPresets.h"
#include "presets/VstPresetFile.h"
#include "support/EveryValue.h"
#include "support/SavedFixtures.h"
#include "support/TestNames.h"

namespace
{
const juce::File vst3PresetFolder { OVESKA_VST3_PRESETS_DIR };

juce::MemoryBlock factoryFile(const FactoryPreset& preset)
{
    juce::MemoryBlock data;
    vst3PresetFolder.getChildFile(juce::String(preset.name) + ".vstpreset").loadFileAsData(data);
    return data;
}

juce::StringArray valuesOf(juce::AudioProcessor& processor)
{
    juce::StringArray values;
    for (auto* parameter : processor.getParameters())
        values.add(dynamic_cast<juce::RangedAudioParameter&>(*parameter).getParameterID() + "="
                   + juce::String(parameter->getValue(), 7));
    return values;
}

class FactoryPresetInTheApp : public testing::TestWithParam<FactoryPreset>
{
};
} // namespace

static void PrintTo(const FactoryPreset& preset, std::ostream* os)
{
    *os << preset.name;
}

// The VST3 made these files: set through its parameters in a host and saved by the SDK's preset
// code. The app, choosing the same preset from its menu, must end up with the same values, and
// must read the files as the VST3 wrote them.
TEST_P(FactoryPresetInTheApp, EqualsTheVst3sOwnPresetFile)
{
    const auto& preset = GetParam();
    const auto file = factoryFile(preset);
    ASSERT_FALSE(file.isEmpty()) << "no " << preset.name << ".vstpreset in " << vst3PresetFolder.getFullPathName();

    QuentalOveskaProcessor chosen;
    EXPECT_EQ(AppPresets::apply(chosen, preset), "");

    QuentalOveskaProcessor loaded;
    const auto reading = VstPresetFile::read(file, AppPresets::oveskaClassId());
    ASSERT_EQ(reading.problem, "");
    loaded.setStateInformation(reading.pluginState.getData(), (int)reading.pluginState.getSize());

    EXPECT_EQ(valuesOf(chosen), valuesOf(loaded));
    EXPECT_NE(valuesOf(chosen), valuesOf(*std::make_unique<QuentalOveskaProcessor>())) << "the preset changed nothing";
}

INSTANTIATE_TEST_SUITE_P(EveryPreset, FactoryPresetInTheApp, testing::ValuesIn(factoryPresets),
                         [](const testing::TestParamInfo<FactoryPreset>& preset)
                         { return testNameFrom(preset.param.name); });

TEST(AppPresetFiles, TheClassIdIsTheOneTheVst3WritesIntoItsPresets)
{
    const auto file = factoryFile(factoryPresets[0]);
    ASSERT_GE(file.getSize(), 40u);
    EXPECT_EQ(juce::String::fromUTF8(static_cast<const char*>(file.getData()) + 8, 32), AppPresets::oveskaClassId());
}

TEST(AppPresetFiles, ASavedPresetLoadsBackWithEveryValue)
{
    QuentalOveskaProcessor source;
    AppPresets::apply(source, *findFactoryPreset("Ducked Drums"));
    source.apvts.getParameter("timeMs")->setValueNotifyingHost(0.123f);

    const juce::TemporaryFile temporary(".vstpreset");
    ASSERT_EQ(AppPresets::save(source, temporary.getFile()), "");

    QuentalOveskaProcessor target;
    ASSERT_EQ(AppPresets::load(target, temporary.getFile()), "");
    EXPECT_EQ(valuesOf(target), valuesOf(source));
}

namespace
{
struct BadFile
{
    const char* name;
    std::function<juce::MemoryBlock(juce::MemoryBlock)> damage; // applied to a good file
    const char* problem; // the start of what the app says
};

juce::MemoryBlock cut(juce::MemoryBlock data, size_t size)
{
    data.setSize(size);
    return data;
}

// The file with `size` bytes of the "Comp" chunk's list entry (the first: its ID, offset and size)
// overwritten from `at` on.
juce::MemoryBlock withStateEntry(juce::MemoryBlock data, size_t at, const void* bytes, size_t size)
{
    auto* file = static_cast<char*>(data.getData());
    const auto listAt = (size_t)juce::ByteOrder::littleEndianInt64(file + 40);
    std::memcpy(file + listAt + 8 + at, bytes, size);
    return data;
}

juce::MemoryBlock withStateSize(juce::MemoryBlock data, juce::int64 size)
{
    const auto littleEndian = juce::ByteOrder::swapIfBigEndian(size);
    return withStateEntry(std::move(data), 12, &littleEndian, sizeof(littleEndian));
}

const BadFile badFiles[] = {
    { "empty", [](juce::MemoryBlock) { return juce::MemoryBlock(); }, "not a VST3 preset" },
    { "another format", [](juce::MemoryBlock) { return juce::MemoryBlock("RIFF....WAVEfmt ", 16); },
      "not a VST3 preset" },
    { "cut in its header", [](juce::MemoryBlock d) { return cut(d, 30); }, "cut short" },
    { "another plug-in's",
      [](juce::MemoryBlock d)
      {
          std::memcpy(static_cast<char*>(d.getData()) + 8, "0123456789ABCDEF0123456789ABCDEF", 32);
          return d;
      },
      "a preset for another plug-in" },
    { "cut in its state", [](juce::MemoryBlock d) { return cut(d, 100); }, "cut short or damaged" },
    { "cut in its chunk list", [](juce::MemoryBlock d) { return cut(d, d.getSize() - 4); }, "cut short" },
    { "without the plug-in's state", [](juce::MemoryBlock d) { return withStateEntry(d, 0, "Info", 4); },
      "no plug-in state in it (no 'Comp' chunk)" },
    { "with its state running past the end", [](juce::MemoryBlock d) { return withStateSize(d, (juce::int64)1 << 40); },
      "cut short or damaged: its \"Comp\" chunk runs past the end of the file" },
    { "with an empty state", [](juce::MemoryBlock d) { return withStateSize(d, 0); },
      "no plug-in state in it (its state is empty)" },
};

void PrintTo(const BadFile& c, std::ostream* os)
{
    *os << c.name;
}

class DamagedPresetFile : public testing::TestWithParam<BadFile>
{
};
} // namespace

// A file the app cannot use says why, and leaves every value as it was.
TEST_P(DamagedPresetFile, IsRefusedWithItsReasonAndChangesNothing)
{
    QuentalOveskaProcessor good;
    AppPresets::apply(good, *findFactoryPreset("Canyon"));
    juce::MemoryBlock state;
    good.getStateInformation(state);
    const auto damaged = GetParam().damage(VstPresetFile::write(AppPresets::oveskaClassId(), state));

    const juce::TemporaryFile temporary(".vstpreset");
    // (A file of no bytes is one the framework would rather delete than write.)
    ASSERT_TRUE(damaged.isEmpty() ? temporary.getFile().create().wasOk()
                                  : temporary.getFile().replaceWithData(damaged.getData(), damaged.getSize()));
    QuentalOveskaProcessor processor;
    const auto before = valuesOf(processor);
    const auto problem = AppPresets::load(processor, temporary.getFile());
    EXPECT_TRUE(problem.contains(GetParam().problem)) << problem;
    EXPECT_EQ(valuesOf(processor), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedPresetFile, testing::ValuesIn(badFiles),
                         caseName<testing::TestParamInfo<BadFile>>);

TEST(AppPresetFiles, AMissingFileSaysSo)
{
    QuentalOveskaProcessor processor;
    const auto problem = AppPresets::load(processor, juce::File("/nonexistent/oveska.vstpreset"));
    EXPECT_TRUE(problem.startsWith("cannot read")) << problem;
}

namespace
{
struct SaveCase
{
    const char* name;
    const char* typed; // in a folder that holds "Mine.vstpreset" and "Take 1.5.vstpreset"
    const char* written;
    bool askFirst;
};

const SaveCase saveCases[] = {
    { "a new name", "New", "New.vstpreset", false },
    { "a new name with its extension", "New.vstpreset", "New.vstpreset", false },
    { "a name that exists", "Mine", "Mine.vstpreset", true },
    { "a name that exists, with its extension", "Mine.vstpreset", "Mine.vstpreset", true },
    { "a dot of the name's own is kept", "Take 1.5", "Take 1.5.vstpreset", true },
    { "a dot of a new name's own is kept", "Mine.old", "Mine.old.vstpreset", false },
};

void PrintTo(const SaveCase& c, std::ostream* os)
{
    *os << c.name;
}

class SavingAs : public testing::TestWithParam<SaveCase>
{
};
} // namespace

// A preset that exists is never replaced without the user's yes, however its name was typed.
TEST_P(SavingAs, WritesThePresetFileAndAsksBeforeReplacingOne)
{
    const juce::TemporaryFile folder;
    ASSERT_TRUE(folder.getFile().createDirectory());
    for (const auto* existing : { "Mine.vstpreset", "Take 1.5.vstpreset" })
        ASSERT_TRUE(folder.getFile().getChildFile(existing).replaceWithText("kept"));

    const auto target = AppPresets::saveTarget(folder.getFile().getChildFile(GetParam().typed));
    EXPECT_EQ(target.file, folder.getFile().getChildFile(GetParam().written));
    EXPECT_EQ(target.askFirst, GetParam().askFirst);
    folder.getFile().deleteRecursively();
}

INSTANTIATE_TEST_SUITE_P(Cases, SavingAs, testing::ValuesIn(saveCases), caseName<testing::TestParamInfo<SaveCase>>);

// A preset a host wrote (Ardour, with the VST3 SDK's preset code) loads with every value.
TEST(AppPresetFiles, APresetAHostSavedLoadsWithEveryValue)
{
    QuentalOveskaProcessor processor;
    ASSERT_EQ(AppPresets::load(processor, juce::File(fixtures::path("0.1.0", "Fixture.vstpreset"))), "");
    const auto expected = fixtures::values("0.1.0");
    expectEveryValue([&](std::size_t i) -> std::optional<float>
                     { return processor.apvts.getRawParameterValue(parameterTable[i].id)->load(); },
                     expected);
}
