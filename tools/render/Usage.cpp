// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Usage.h"

#include "Licence.h"

#include "ArgumentParser.h"
#include "Renderer.h"

#include <audio/ParameterSet.h>
#include <presets/FactoryPresets.h>

#include <vector>

namespace render
{
namespace
{
// The text itself. Paragraphs are single lines; each form wraps them its own way.
const char* const name = "oveska-render";
// Appears only in the man page's NAME line, after the name and an escaped hyphen. The help and the
// version text do not print it.
const char* const summary = "run audio files through the Oveska ducking delay, as a DAW's offline bounce does";

// Printed by --help and --version, and the man page's COPYRIGHT.
const char* const licence = licenceLine;

// The first form follows "usage: " in the help and the others line up beneath it, so the list must
// never be empty. What the user supplies is written in capitals, because manPage() picks its font
// by letter case.
const std::vector<juce::String> synopsis { "oveska-render [OPTION]... INPUT OUTPUT.wav", "oveska-render --list-presets",
                                           "oveska-render --help | --version" };

// Built on each call because one paragraph takes the echo gap from longestEchoGapSeconds. The -100
// dBFS and the 5 s are typed in, so a change to those limits has to be made here by hand too.
std::vector<juce::String> description()
{
    // The commas between entries separate the paragraphs, while adjacent literals join into one. A
    // dropped comma would silently merge two paragraphs.
    return {
        "Runs INPUT (WAV, AIFF or FLAC) through the Oveska VST3 module, loaded through JUCE's VST3 hosting as a DAW "
        "loads it, and writes OUTPUT as a stereo 32-bit float WAV at the input's sample rate. A mono input is "
        "processed as dual mono; files with more than two channels are refused.",
        "The plug-in starts from its defaults. A factory preset or a .vstpreset file (--preset) is applied first, then "
        "every --set in turn, so a --set changes one value of the preset.",
        "The output runs on while the echoes last: it ends at the last sample above -100 dBFS once "
            + juce::String(longestEchoGapSeconds)
            + " s (the longest echo gap) have stayed below, and never runs past the plug-in's own tail length (5 s). "
              "The output file is replaced only once the render is complete.",
    };
}

// "-h, --help": the short form first, as --help lists it.
juce::String flagsOf(const OptionRow& option)
{
    return option.shortName.isEmpty() ? option.name : option.shortName + ", " + option.name;
}

// A number as the help writes it: whole numbers without decimals.
juce::String numberText(float value)
{
    // The cast cuts off the fraction, so only a whole number survives the comparison: 30.0 gives
    // "30", while 2.5 becomes 2, differs, and is written with its decimals. The value must fit in
    // an int.
    const auto whole = static_cast<int>(value);
    return juce::exactlyEqual(static_cast<float>(whole), value) ? juce::String(whole) : juce::String(value);
}

// A parameter's line of help, its range and choices filled in from the parameter set.
juce::String parameterHelp(const Params::Row& row)
{
    // Stays empty for a parameter without named choices. Help that lacks a placeholder passes
    // through the replacements unchanged.
    juce::StringArray texts;
    for (std::size_t i = 0; i < row.numTexts(); ++i)
        texts.add(row.texts[i]);
    return juce::String(row.help)
        .replace("{range}", numberText(row.start) + " to " + numberText(row.end))
        .replace("{choices}", texts.joinIntoString(", "));
}

// The help prints only the command; the man page puts the text above it as a heading.
struct ExampleDoc
{
    const char* command;
    const char* text;
};

// Each text starts in lower case with a plain ASCII letter, which manPage() capitalises. The
// doubled backslashes are single ones in the string, there to escape spaces for the shell.
const ExampleDoc examples[] = {
    { "oveska-render voice.flac out.wav", "the plug-in's defaults" },
    { "oveska-render vocal.wav out.wav --preset \"Vocal Throw\" --set mix=30", "a factory preset, with less echo" },
    { "oveska-render guitar.wav out.wav --bpm 128 --preset /usr/share/vst3/presets/QuentaLabs/QuentaLabs\\ Oveska/"
      "Dotted\\ Eighth\\ Lead.vstpreset",
      "a preset file from the .deb, at the song's tempo (installed for one user, ~/.vst3/presets/...)" },
    { "oveska-render guitar.wav out.wav --set sync=off --set timeMs=250 --set feedback=60", "values of your own" },
    { "oveska-render click.wav out.wav --set duck=0 --tail 3 --block 64", "a fixed 3 s tail, 64-sample blocks" },
};

// The numbers repeat exitFailure and exitUsage from Renderer.h by hand, so the two must be changed
// together.
const char* const exitStatus
    = "0 on success, 1 when a file, a preset file or the module fails, 2 for a bad command line.";

struct FileDoc
{
    const char* path;
    const char* text;
};

const FileDoc files[] = {
    { "/usr/lib/vst3/QuentaLabs Oveska.vst3", "the module the tool from the .deb loads" },
    { "~/.vst3/QuentaLabs Oveska.vst3", "the module the tool installed for one user (tarball, make install) loads" },
    { "/usr/share/vst3/presets/QuentaLabs/QuentaLabs Oveska/",
      "the factory presets as .vstpreset files, from the .deb" },
    { "~/.vst3/presets/QuentaLabs/QuentaLabs Oveska/", "the factory presets, installed for one user" },
};

// ------------------------------------------------------------------------------------------------
// Wraps a paragraph to `width` columns, every line indented by `indent`.
juce::String wrap(const juce::String& paragraph, int width, int indent)
{
    const auto pad = juce::String::repeatedString(" ", indent);
    juce::String out, line;
    for (const auto& word : juce::StringArray::fromTokens(paragraph, " ", ""))
    {
        // The 1 is the space before the word. With width 79 and indent 22, a line of 50 characters
        // still takes a 6-letter word (22 + 50 + 1 + 6 = 79), but a 7-letter one starts a new
        // line. The check for an empty line keeps an overlong word from leaving a blank line
        // before it; such a word is never split and runs past the width.
        if (line.isNotEmpty() && indent + line.length() + 1 + word.length() > width)
        {
            out << pad << line << "\n";
            line.clear();
        }
        line << (line.isEmpty() ? "" : " ") << word;
    }
    // The loop writes a line only when the next word overflows it, so the last one is still
    // pending here.
    return out + pad + line + "\n";
}

// A wrapped, indented paragraph with `head` in its first line's indent, or above it when too wide.
juce::String hanging(const juce::String& head, const juce::String& wrapped, int indent)
{
    // The 2 keeps at least two spaces between head and text: at indent 22, a head of 20 characters
    // still shares the line and one of 21 goes above. The substring drops the first line's
    // padding, so `wrapped` must have been made with the same indent.
    if (head.length() + 2 <= indent)
        return head.paddedRight(' ', indent) + wrapped.substring(indent);
    return head + "\n" + wrapped;
}

constexpr int helpWidth = 79;
// Passed to both wrap() and hanging(), which must agree on it. It leaves 57 columns for the option
// texts.
constexpr int optionColumn = 22;

// man(7) text: backslashes and hyphens escaped (so options copy as typed), no line starting with
// a control character.
juce::String roff(const juce::String& text)
{
    // Backslashes go first. The other way round, the backslash just added in front of a hyphen
    // would be escaped again and show up in the page.
    auto escaped = text.replace("\\", "\\e").replace("-", "\\-");
    // The \& prints nothing but moves the dot or quote off the start of the line, where man(7)
    // would take it for a request. Only the start of the text is checked, so pass one line at a
    // time.
    if (escaped.startsWithChar('.') || escaped.startsWithChar('\''))
        escaped = "\\&" + escaped;
    return escaped;
}
} // namespace

juce::String usageText()
{
    juce::String out = "usage: " + synopsis[0] + "\n";
    // Seven spaces, the width of "usage: ".
    for (size_t i = 1; i < synopsis.size(); ++i)
        out << "       " << synopsis[i] << "\n";
    for (const auto& paragraph : description())
        out << "\n" << wrap(paragraph, helpWidth, 0);

    out << "\noptions:\n";
    for (const auto& option : optionTable())
    {
        const auto head = "  " + flagsOf(option) + (option.argument.isEmpty() ? "" : " " + option.argument);
        out << hanging(head, wrap(option.help, helpWidth, optionColumn), optionColumn);
    }

    // Joined with spaces so that wrap() can break the list between any two IDs.
    juce::StringArray ids;
    for (const auto* row : Params::all)
        ids.add(row->id);
    out << "\n" << wrap("parameter IDs: " + ids.joinIntoString(" "), helpWidth, 0);
    out << "factory presets: " << factoryPresetNames().size() << ", listed by --list-presets\n";
    // The commands are not wrapped, so each can be copied as one line.
    out << "\nexamples:\n";
    for (const auto& example : examples)
        out << "  " << example.command << "\n";
    out << "\n" << wrap(juce::String("exit status: ") + exitStatus, helpWidth, 0);
    out << "\n" << licence << "\n";
    return out;
}

juce::String versionText(const juce::String& version)
{
    return juce::String(name) + " " + version + "\n" + licence + "\n";
}

juce::String manPage(const juce::String& version)
{
    juce::String out;
    // No hyphenation and a ragged right edge: option names and file names stay whole.
    out << ".TH OVESKA\\-RENDER 1 \"\" \"Oveska " << roff(version) << "\" \"User Commands\"\n"
        << ".nh\n.ad l\n"
        << ".SH NAME\n"
        << name << " \\- " << roff(summary) << "\n"
        << ".SH SYNOPSIS\n";
    for (const auto& line : synopsis)
    {
        // Bold what is typed as it stands, italic what the user supplies.
        juce::StringArray words;
        // The letter test is for words such as "|", which equal their own upper case but are not
        // placeholders. Each word is escaped before the font codes go round it, since roff() would
        // turn those codes into visible text.
        for (const auto& word : juce::StringArray::fromTokens(line, " ", ""))
            words.add(word == word.toUpperCase() && word.containsAnyOf("ABCDEFGHIJKLMNOPQRSTUVWXYZ")
                          ? "\\fI" + roff(word) + "\\fR"
                          : "\\fB" + roff(word) + "\\fR");
        // Without .br the formatter would fill the forms into one running paragraph.
        out << words.joinIntoString(" ") << "\n.br\n";
    }

    out << ".SH DESCRIPTION\n";
    // No wrap() here: the formatter fills the lines to the reader's width.
    for (const auto& paragraph : description())
        out << ".PP\n" << roff(paragraph) << "\n";

    out << ".SH OPTIONS\n";
    for (const auto& option : optionTable())
    {
        juce::StringArray flags;
        for (const auto& flag : { option.shortName, option.name })
            if (flag.isNotEmpty())
                flags.add("\\fB" + roff(flag) + "\\fR");
        // .TP takes the next line as the tag and what follows as its indented text, so the flags
        // and their argument must stay on one line.
        out << ".TP\n"
            << flags.joinIntoString(", ") << (option.argument.isEmpty() ? "" : " \\fI" + roff(option.argument) + "\\fR")
            << "\n"
            << roff(option.help) << "\n";
    }

    out << ".SH PARAMETERS\n"
        << ".PP\n"
        << roff("Every --set names one of these, in its own units:") << "\n";
    // The range is filled in before escaping, so the minus sign of a negative limit is escaped
    // too.
    for (const auto* row : Params::all)
        out << ".TP\n\\fB" << roff(row->id) << "\\fR\n" << roff(parameterHelp(*row)) << "\n";

    out << ".SH FACTORY PRESETS\n";
    for (const auto& preset : factoryPresets)
        out << ".TP\n\\fB" << roff(preset.name) << "\\fR\n" << roff(preset.description) << "\n";

    out << ".SH EXIT STATUS\n" << roff(exitStatus) << "\n";

    out << ".SH FILES\n";
    for (const auto& file : files)
        out << ".TP\n\\fI" << roff(file.path) << "\\fR\n" << roff(file.text) << "\n";

    out << ".SH EXAMPLES\n";
    // .nf keeps the command on its own line as typed, and .RS indents it; .fi and .RE undo both
    // before the next example. `text + 1` skips the first byte, already written in upper case, so
    // a text must not be empty.
    for (const auto& example : examples)
        out << ".PP\n"
            << roff(juce::String(example.text).substring(0, 1).toUpperCase() + (example.text + 1)) << ":\n"
            << ".RS\n.nf\n"
            << roff(example.command) << "\n"
            << ".fi\n.RE\n";

    out << ".SH COPYRIGHT\n" << roff(juce::String("Copyright 2025 QuentaLabs. ") + licence) << "\n";

    // .BR alternates bold and roman and joins its arguments without a space, giving a bold name
    // directly followed by "(1),".
    out << ".SH SEE ALSO\n"
        << ".BR oveska (1),\n"
        << roff("the Oveska user guide: /usr/share/doc/oveska/guide.html, or "
                "~/.local/share/doc/oveska/guide.html when installed for one user.")
        << "\n";
    return out;
}

juce::String presetListText()
{
    // A first pass finds the longest name, so that the second can line up the descriptions two
    // spaces after it: if the longest has 11 characters, every description starts after 13.
    int widest = 0;
    for (const auto& preset : factoryPresets)
        widest = juce::jmax(widest, juce::String(preset.name).length());
    juce::String out;
    for (const auto& preset : factoryPresets)
        out << juce::String(preset.name).paddedRight(' ', widest + 2) << preset.description << "\n";
    return out;
}
} // namespace render
