// SPDX-License-Identifier: AGPL-3.0-or-later
// oveska-render once it is installed: a copy of the tool outside the build folder carries no path
// of the build, so it must find the VST3 where `make install` or a package put it, and --plugin
// must still win. Each case lays out a machine in a folder whose name has a space, a % and a
// non-ASCII letter, as users' folders do.
#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>

#include "support/ProgramRun.h"

namespace
{
const juce::File builtTool { OVESKA_RENDER_TOOL };
const juce::File builtModule { OVESKA_VST3_BUNDLE };
const juce::String bundleName = builtModule.getFileName();

struct LayoutCase
{
    const char* name;
    const char* toolFolder; // where the tool is copied, from the machine's root
    std::vector<const char*> moduleFolders; // where a module is installed
    const char* note; // the note beside the tool, "@ROOT@" for the root; none if null
    const char* expectedFolder; // the module that must load; null: none is found; "@BUILT@": the built one
    std::vector<const char*> extraArguments = {}; // "@BUILT@" for the built module's path
    std::vector<const char*> shown = {}; // lines of what it prints, besides the module's
};

// Everything under the root; HOME is root/home.
const LayoutCase layouts[] = {
    { "a package's tool loads the package's module before the user's",
      "usr/bin",
      { "usr/lib/vst3", "home/.vst3" },
      nullptr,
      "usr/lib/vst3" },
    { "a tool in ~/.local/bin loads ~/.vst3", "home/.local/bin", { "home/.vst3" }, nullptr, "home/.vst3" },
    { "make install's note names a folder of its own",
      "opt/my plugins/bin",
      { "opt/my plugins/vst3", "home/.vst3", "opt/my plugins/lib/vst3" },
      "@ROOT@/opt/my plugins/vst3/QuentaLabs Oveska.vst3\n",
      "opt/my plugins/vst3" },
    { "a relative note counts from the tool's folder",
      "tree/bin",
      { "tree/plug-ins", "home/.vst3" },
      "../plug-ins/QuentaLabs Oveska.vst3",
      "tree/plug-ins" },
    { "a note naming a removed module falls through to ~/.vst3",
      "home/.local/bin",
      { "home/.vst3" },
      "@ROOT@/gone/QuentaLabs Oveska.vst3\n",
      "home/.vst3" },
    { "nothing installed: the tool says where it looked", "home/.local/bin", {}, nullptr, nullptr },
    { "--plugin still chooses the module",
      "home/.local/bin",
      { "home/.vst3" },
      nullptr,
      "@BUILT@",
      { "--plugin", "@BUILT@" } },
    // The factory presets are compiled into the tool: a copy on its own finds them by name.
    { "factory presets need nothing beside the tool",
      "home/.local/bin",
      {},
      nullptr,
      "@BUILT@",
      { "--plugin", "@BUILT@", "--preset", "Canyon" },
      { "Preset   Canyon", "timeMs=1200" } },
};

void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

bool installedSystemWide()
{
    for (const auto* dir : { "/usr/lib/vst3", "/usr/local/lib/vst3" })
        if (juce::File(dir).getChildFile(bundleName).exists())
            return true;
    return false;
}

class InstalledMachine : public testing::Test
{
protected:
    void SetUp() override
    {
        root = scratch.file(juce::String::fromUTF8("my plugins %\xc3\xbc"));
        home = root.getChildFile("home");
        ASSERT_TRUE(home.createDirectory());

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

    void TearDown() override { setenv("HOME", previousHome.toRawUTF8(), 1); }

    // A copy of the tool, not a link: a link would lead back to the build's note.
    juce::File installTool(const juce::String& folder) const
    {
        const auto tool = root.getChildFile(folder).getChildFile("oveska-render");
        EXPECT_TRUE(tool.getParentDirectory().createDirectory());
        EXPECT_TRUE(builtTool.copyFileTo(tool));
        EXPECT_TRUE(tool.setExecutePermission(true));
        return tool;
    }

    // Installed as a link to the built bundle: the same module, without copying it each time.
    juce::File installModule(const juce::String& folder) const
    {
        const auto module = root.getChildFile(folder).getChildFile(bundleName);
        EXPECT_TRUE(module.getParentDirectory().createDirectory());
        EXPECT_TRUE(builtModule.createSymbolicLink(module, true));
        return module;
    }

    ProgramRun run(const juce::File& tool, juce::StringArray args) const
    {
        args.insert(0, tool.getFullPathName());
        return runBuiltProgram(args);
    }

    const TemporaryFolder scratch { "oveska-installed" };
    juce::File root, home, input;
    juce::String previousHome;
};

class InstalledRenderTool : public InstalledMachine, public testing::WithParamInterface<LayoutCase>
{
};
} // namespace

TEST_P(InstalledRenderTool, FindsTheModuleWhereItWasInstalled)
{
    const auto& layout = GetParam();
    if (layout.expectedFolder == nullptr && installedSystemWide())
        GTEST_SKIP() << "a module is installed system-wide on this machine, so the tool would find it";

    const auto tool = installTool(layout.toolFolder);
    for (const auto* folder : layout.moduleFolders)
        installModule(folder);
    if (layout.note != nullptr)
    {
        const auto note = juce::String::fromUTF8(layout.note).replace("@ROOT@", root.getFullPathName());
        ASSERT_TRUE(tool.getSiblingFile("oveska-render.plugin").replaceWithText(note, false, false, "\n"));
    }

    const auto out = root.getChildFile("out.wav");
    juce::StringArray arguments { input.getFullPathName(), out.getFullPathName(), "--tail", "0.1" };
    for (const auto* argument : layout.extraArguments)
        arguments.add(juce::String::fromUTF8(argument).replace("@BUILT@", builtModule.getFullPathName()));
    const auto result = run(tool, arguments);
    const bool builtChosen = layout.expectedFolder != nullptr && juce::String(layout.expectedFolder) == "@BUILT@";
    if (!builtChosen)
    {
        EXPECT_FALSE(result.output.contains(builtModule.getFullPathName())) << result.output;
    }
    if (layout.expectedFolder == nullptr)
    {
        EXPECT_EQ(result.exitCode, 1) << result.output;
        for (const auto& place : { home.getChildFile(".vst3"), tool.getParentDirectory().getSiblingFile("lib/vst3") })
            EXPECT_TRUE(result.output.contains(place.getChildFile(bundleName).getFullPathName())) << result.output;
        EXPECT_FALSE(out.exists());
        return;
    }
    const auto expected = builtChosen ? builtModule : root.getChildFile(layout.expectedFolder).getChildFile(bundleName);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(result.output.contains("Plug-in  ")) << result.output;
    EXPECT_TRUE(result.output.contains(", " + expected.getFullPathName() + "\n")) << result.output;
    for (const auto* line : layout.shown)
        EXPECT_TRUE(result.output.contains(line)) << line << "\n" << result.output;
    EXPECT_TRUE(out.existsAsFile());
}

INSTANTIATE_TEST_SUITE_P(Layouts, InstalledRenderTool, testing::ValuesIn(layouts),
                         [](const testing::TestParamInfo<LayoutCase>& testCase)
                         {
                             juce::String name;
                             for (auto c : juce::String(testCase.param.name))
                                 if (juce::CharacterFunctions::isLetterOrDigit(c))
                                     name << juce::String::charToString(c);
                             return name.toStdString();
                         });
