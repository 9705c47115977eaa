// oveska-render once it is installed: a copy of the tool outside the build folder must find the
// VST3 where `make install` puts it, not the one in the build, and --plugin must still win.
#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>

namespace
{
const juce::File builtTool { OVESKA_RENDER_TOOL };
const juce::File builtModule { OVESKA_VST3_BUNDLE };
const juce::String bakedInstallDir { OVESKA_VST3_INSTALL_DIR };

struct ToolRun
{
    int exitCode = -1;
    juce::String output;
};

// A user's machine in a folder: a home, the tool copied to ~/.local/bin, an input file.
class InstalledRenderTool : public testing::Test
{
protected:
    void SetUp() override
    {
        root = juce::File::getSpecialLocation(juce::File::tempDirectory)
                   .getNonexistentChildFile("oveska-installed-" + juce::String::toHexString(juce::Random().nextInt64()),
                                            "");
        home = root.getChildFile("home");
        tool = home.getChildFile(".local/bin/oveska-render");
        ASSERT_TRUE(tool.getParentDirectory().createDirectory());
        ASSERT_TRUE(builtTool.copyFileTo(tool));
        ASSERT_TRUE(tool.setExecutePermission(true));

        juce::AudioBuffer<float> click(2, 4800);
        click.clear();
        click.setSample(0, 0, 0.5f);
        click.setSample(1, 0, 0.5f);
        input = root.getChildFile("click.wav");
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(input), 48000.0, 2, 32, {}, 0));
        ASSERT_NE(writer, nullptr);
        writer->writeFromAudioSampleBuffer(click, 0, click.getNumSamples());

        const auto* previous = std::getenv("HOME");
        previousHome = previous != nullptr ? previous : "";
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        setenv("HOME", previousHome.toRawUTF8(), 1);
        root.deleteRecursively();
    }

    // Where the copy must look: the folder `make install` was given, else ~/.vst3.
    juce::File expectedModule() const
    {
        const auto dir = bakedInstallDir.isNotEmpty() ? juce::File(bakedInstallDir) : home.getChildFile(".vst3");
        return dir.getChildFile(builtModule.getFileName());
    }

    ToolRun run(juce::StringArray args) const
    {
        args.insert(0, tool.getFullPathName());
        juce::ChildProcess process;
        ToolRun result;
        if (!process.start(args))
            return result;
        result.output = process.readAllProcessOutput();
        if (process.waitForProcessToFinish(60000))
            result.exitCode = (int)process.getExitCode();
        return result;
    }

    juce::File root, home, tool, input;
    juce::String previousHome;
};
} // namespace

TEST_F(InstalledRenderTool, LoadsTheInstalledModuleNotTheBuiltOne)
{
    const auto out = root.getChildFile("out.wav").getFullPathName();
    const auto expected = expectedModule();
    if (!expected.exists())
    {
        // Nothing installed yet: the copy says where it looked.
        const auto missing = run({ input.getFullPathName(), out, "--tail", "0.1" });
        EXPECT_EQ(missing.exitCode, 1);
        EXPECT_TRUE(missing.output.contains("no plug-in module at " + expected.getFullPathName())) << missing.output;
        EXPECT_FALSE(missing.output.contains(builtModule.getFullPathName())) << missing.output;
        // The place make install chose lies outside the scratch home: not ours to fill.
        if (bakedInstallDir.isNotEmpty())
            return;

        // Installed (here as a link to the built bundle): found without --plugin.
        ASSERT_TRUE(expected.getParentDirectory().createDirectory());
        ASSERT_TRUE(builtModule.createSymbolicLink(expected, true));
    }
    const auto installed = run({ input.getFullPathName(), out, "--tail", "0.1" });
    EXPECT_EQ(installed.exitCode, 0) << installed.output;
    EXPECT_TRUE(installed.output.contains(expected.getFullPathName())) << installed.output;
}

TEST_F(InstalledRenderTool, PluginOptionStillChoosesTheModule)
{
    const auto out = root.getChildFile("out.wav");
    const auto result = run(
        { input.getFullPathName(), out.getFullPathName(), "--tail", "0.1", "--plugin", builtModule.getFullPathName() });
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(result.output.contains(builtModule.getFullPathName())) << result.output;
    EXPECT_TRUE(out.existsAsFile());
}

// The factory presets are compiled into the tool: a copy on its own finds them by name.
TEST_F(InstalledRenderTool, FactoryPresetsNeedNothingBesideTheTool)
{
    const auto out = root.getChildFile("out.wav");
    const auto result = run({ input.getFullPathName(), out.getFullPathName(), "--tail", "0.1", "--plugin",
                              builtModule.getFullPathName(), "--preset", "Canyon" });
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(result.output.contains("Preset   Canyon")) << result.output;
    EXPECT_TRUE(result.output.contains("timeMs=1200")) << result.output;
}
