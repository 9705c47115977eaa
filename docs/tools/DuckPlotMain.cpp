// SPDX-License-Identifier: AGPL-3.0-or-later
// oveska-duck-plot: a picture of the ducker at work, for the user guide, measured from renders.
//
//   oveska-duck-plot DRY.wav DUCKED.wav UNDUCKED.wav OUT.svg [--threshold DB] [--title TEXT]
//
// DUCKED is DRY rendered by oveska-render with some settings, UNDUCKED the same with duck=0.
// The dry signal passes the plug-in untouched, so each render minus DRY is its echo alone; and
// the ducker only scales that echo, so the ratio of the two echoes is the gain it applied.
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>
#include <optional>
#include <vector>

namespace
{
constexpr double stepSeconds = 0.01;
constexpr int smoothingSteps = 4;
constexpr float floorDb = -70.0f;
constexpr float deepestDuckDb = -30.0f;

std::optional<juce::AudioBuffer<float>> readStereo(const juce::File& file, double& rate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
        return std::nullopt;
    rate = reader->sampleRate;
    juce::AudioBuffer<float> audio(2, (int)reader->lengthInSamples);
    reader->read(&audio, 0, audio.getNumSamples(), 0, true, true); // a mono file fills both
    return audio;
}

// Per step: the dry signal's peak, each echo's RMS, and the gain between the two echoes.
struct Trace
{
    std::vector<float> dryDb, duckedDb, unduckedDb, gainDb; // gain NaN where there is no echo to measure
};

float toDb(float level)
{
    return level > 0.0f ? juce::jmax(floorDb, 20.0f * std::log10(level)) : floorDb;
}

// Each echo's level is taken over the `smoothing` steps around the point, the voice's peak over
// its own step: the echoes' RMS wants a longer look than a step to read as a level.
Trace measure(const juce::AudioBuffer<float>& dry, const juce::AudioBuffer<float>& ducked,
              const juce::AudioBuffer<float>& unducked, int step, int smoothing)
{
    const int length = std::min(ducked.getNumSamples(), unducked.getNumSamples());
    std::vector<float> dryPeaks;
    std::vector<double> duckedSquares, unduckedSquares;
    for (int start = 0; start + step <= length; start += step)
    {
        float peak = 0.0f;
        double a = 0.0, b = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = start; i < start + step; ++i)
            {
                const auto x = i < dry.getNumSamples() ? dry.getSample(c, i) : 0.0f;
                peak = std::max(peak, std::abs(x));
                a += juce::square((double)(ducked.getSample(c, i) - x));
                b += juce::square((double)(unducked.getSample(c, i) - x));
            }
        dryPeaks.push_back(peak);
        duckedSquares.push_back(a);
        unduckedSquares.push_back(b);
    }

    Trace trace;
    const auto count = (int)dryPeaks.size();
    for (int k = 0; k < count; ++k)
    {
        double a = 0.0, b = 0.0;
        int n = 0;
        for (int j = std::max(0, k - smoothing / 2); j < std::min(count, k - smoothing / 2 + smoothing); ++j, ++n)
        {
            a += duckedSquares[(size_t)j];
            b += unduckedSquares[(size_t)j];
        }
        const auto duckedRms = (float)std::sqrt(a / (2.0 * step * n));
        const auto unduckedRms = (float)std::sqrt(b / (2.0 * step * n));
        trace.dryDb.push_back(toDb(dryPeaks[(size_t)k]));
        trace.duckedDb.push_back(toDb(duckedRms));
        trace.unduckedDb.push_back(toDb(unduckedRms));
        // Below -60 dBFS the echo is too faint to measure a ratio on.
        trace.gainDb.push_back(unduckedRms > 1.0e-3f
                                   ? juce::jlimit(deepestDuckDb, 0.0f, 20.0f * std::log10(duckedRms / unduckedRms))
                                   : std::numeric_limits<float>::quiet_NaN());
    }
    return trace;
}

// ------------------------------------------------------------------------------------------------
// The plug-in's palette, so that the picture sits beside the editor's screenshot.
const char* const background = "#06070d";
const char* const panel = "#0d0f18";
const char* const grid = "#1d2130";
const char* const textDim = "#7a87a3";
const char* const glow = "#a6f0ff";
const char* const soft = "#7fa8ff";
const char* const alert = "#ff5a36";
const char* const dryFill = "#2b3246";

constexpr int width = 960;
constexpr int left = 64, right = 24;
constexpr int plotWidth = width - left - right;

// The scale runs from highDb to lowDb with a margin inside the panel at each end, so that a line
// resting on either end (no reduction, the deepest one, the floor) stays in sight.
struct Panel
{
    int top, height;
    float highDb, lowDb;
    float marginDb = 2.0f;

    float y(float db) const
    {
        const auto high = highDb + marginDb, low = lowDb - marginDb;
        return (float)top + (high - db) / (high - low) * (float)height;
    }
};

juce::String number(float value)
{
    return juce::String(value, 1);
}

class Svg
{
public:
    void rect(float x, float y, float w, float h, const char* fill)
    {
        body << "<rect x=\"" << number(x) << "\" y=\"" << number(y) << "\" width=\"" << number(w) << "\" height=\""
             << number(h) << "\" fill=\"" << fill << "\"/>\n";
    }

    void line(float x1, float y1, float x2, float y2, const char* stroke, float strokeWidth, const char* dash = "")
    {
        body << "<line x1=\"" << number(x1) << "\" y1=\"" << number(y1) << "\" x2=\"" << number(x2) << "\" y2=\""
             << number(y2) << "\" stroke=\"" << stroke << "\" stroke-width=\"" << number(strokeWidth) << "\"";
        if (*dash != 0)
            body << " stroke-dasharray=\"" << dash << "\"";
        body << "/>\n";
    }

    void text(float x, float y, const juce::String& words, const char* fill, const char* anchor = "start",
              int size = 13, int rotation = 0)
    {
        body << "<text x=\"" << number(x) << "\" y=\"" << number(y) << "\" fill=\"" << fill << "\" font-size=\"" << size
             << "\" text-anchor=\"" << anchor << "\"";
        if (rotation != 0)
            body << " transform=\"rotate(" << rotation << " " << number(x) << " " << number(y) << ")\"";
        body << ">" << words.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;") << "</text>\n";
    }

    // One polyline per unbroken run of values; NaN breaks the line.
    void series(const std::vector<float>& values, const Panel& p, const char* stroke, float strokeWidth,
                const char* dash = "")
    {
        juce::String points;
        const auto flush = [&]
        {
            if (points.isNotEmpty())
            {
                body << "<polyline fill=\"none\" stroke=\"" << stroke << "\" stroke-width=\"" << number(strokeWidth)
                     << "\" stroke-linejoin=\"round\""
                     << (*dash != 0 ? juce::String(" stroke-dasharray=\"") + dash + "\"" : juce::String())
                     << " points=\"" << points.trimEnd() << "\"/>\n";
            }
            points.clear();
        };
        for (size_t i = 0; i < values.size(); ++i)
        {
            if (std::isnan(values[i]))
            {
                flush();
                continue;
            }
            points << number(x(i, values.size())) << "," << number(p.y(values[i])) << " ";
        }
        flush();
    }

    // The area between a series and the bottom of its panel.
    void area(const std::vector<float>& values, const Panel& p, const char* fill)
    {
        juce::String points;
        points << number(x(0, values.size())) << "," << number(p.y(p.lowDb)) << " ";
        for (size_t i = 0; i < values.size(); ++i)
            points << number(x(i, values.size())) << "," << number(p.y(values[i])) << " ";
        points << number(x(values.size() - 1, values.size())) << "," << number(p.y(p.lowDb));
        body << "<polygon fill=\"" << fill << "\" points=\"" << points << "\"/>\n";
    }

    static float x(size_t index, size_t count)
    {
        return (float)left + (float)plotWidth * (float)index / (float)juce::jmax<size_t>(1, count - 1);
    }

    juce::String document(int height) const
    {
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + juce::String(width) + "\" height=\""
            + juce::String(height) + "\" viewBox=\"0 0 " + juce::String(width) + " " + juce::String(height)
            + "\" font-family=\"DejaVu Sans, Verdana, sans-serif\">\n" + body + "</svg>\n";
    }

private:
    juce::String body;
};

void drawPanelFrame(Svg& svg, const Panel& p, float stepDb, const juce::String& unit, double seconds)
{
    svg.rect((float)left, (float)p.top, (float)plotWidth, (float)p.height, panel);
    for (float db = p.highDb; db >= p.lowDb - 0.01f; db -= stepDb)
    {
        svg.line((float)left, p.y(db), (float)(left + plotWidth), p.y(db), grid, 1.0f);
        svg.text((float)left - 8.0f, p.y(db) + 4.0f, juce::String((int)db), textDim, "end", 12);
    }
    for (int s = 0; s <= (int)seconds; ++s)
    {
        const auto xs = (float)left + (float)plotWidth * (float)(s / seconds);
        svg.line(xs, (float)p.top, xs, (float)(p.top + p.height), grid, 1.0f);
    }
    svg.text(20.0f, (float)p.top + (float)p.height / 2.0f, unit, textDim, "middle", 12, -90);
}

juce::String plot(const Trace& trace, double seconds, float thresholdDb, const juce::String& title)
{
    Svg svg;
    const int height = 560;
    svg.rect(0, 0, (float)width, (float)height, background);
    svg.text((float)left, 28.0f, title, glow, "start", 16);

    const Panel levels { 64, 260, 0.0f, floorDb };
    drawPanelFrame(svg, levels, 10.0f, "dBFS", seconds);
    svg.area(trace.dryDb, levels, dryFill);
    svg.series(trace.unduckedDb, levels, soft, 1.5f, "5,4");
    svg.series(trace.duckedDb, levels, glow, 2.0f);
    svg.line((float)left, levels.y(thresholdDb), (float)(left + plotWidth), levels.y(thresholdDb), alert, 1.5f, "8,5");
    svg.text((float)(left + plotWidth) - 6.0f, levels.y(thresholdDb) - 6.0f,
             "UMBRAL " + juce::String(thresholdDb, 1) + " dB", alert, "end", 12);

    const Panel gain { 372, 130, 0.0f, deepestDuckDb };
    drawPanelFrame(svg, gain, 10.0f, "dB", seconds);
    svg.series(trace.gainDb, gain, glow, 2.0f);
    // Above the panel: inside, the line at 0 dB would run through it.
    svg.text((float)left, (float)gain.top - 8.0f, "gain reduction on the echoes (the AGACHADO readout)", textDim,
             "start", 12);

    for (int s = 0; s <= (int)seconds; ++s)
        svg.text((float)left + (float)plotWidth * (float)(s / seconds), (float)(gain.top + gain.height + 18),
                 juce::String(s) + " s", textDim, "middle", 12);

    // Legend, under the time axis.
    const float ly = (float)height - 22.0f;
    svg.rect((float)left, ly - 10.0f, 22.0f, 12.0f, dryFill);
    svg.text((float)left + 30.0f, ly, "the voice (dry, peak level)", textDim);
    svg.line((float)left + 230.0f, ly - 4.0f, (float)left + 252.0f, ly - 4.0f, soft, 1.5f, "5,4");
    svg.text((float)left + 260.0f, ly, "echoes without ducking", textDim);
    svg.line((float)left + 440.0f, ly - 4.0f, (float)left + 462.0f, ly - 4.0f, glow, 2.0f);
    svg.text((float)left + 470.0f, ly, "echoes as you hear them", textDim);
    return svg.document(height);
}
} // namespace

int main(int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));
    float thresholdDb = -30.0f;
    juce::String title = "Ducking, measured";
    juce::StringArray files;
    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--threshold" && i + 1 < args.size())
            thresholdDb = args[++i].getFloatValue();
        else if (args[i] == "--title" && i + 1 < args.size())
            title = args[++i];
        else
            files.add(args[i]);
    }
    if (files.size() != 4)
    {
        std::cerr << "usage: oveska-duck-plot DRY.wav DUCKED.wav UNDUCKED.wav OUT.svg [--threshold DB] [--title TEXT]"
                  << std::endl;
        return 2;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    double rates[3] = {};
    std::optional<juce::AudioBuffer<float>> audio[3];
    for (int k = 0; k < 3; ++k)
        if (!(audio[k] = readStereo(cwd.getChildFile(files[k]), rates[k])))
        {
            std::cerr << "oveska-duck-plot: cannot read " << files[k] << std::endl;
            return 1;
        }
    if (!juce::exactlyEqual(rates[0], rates[1]) || !juce::exactlyEqual(rates[0], rates[2]))
    {
        std::cerr << "oveska-duck-plot: the three files must share one sample rate" << std::endl;
        return 1;
    }

    const auto step = juce::roundToInt(stepSeconds * rates[0]);
    const auto trace = measure(*audio[0], *audio[1], *audio[2], step, smoothingSteps);
    const auto seconds = (double)(trace.dryDb.size() * (size_t)step) / rates[0];
    const auto out = cwd.getChildFile(files[3]);
    if (!out.replaceWithText(plot(trace, seconds, thresholdDb, title), false, false, "\n"))
    {
        std::cerr << "oveska-duck-plot: cannot write " << out.getFullPathName() << std::endl;
        return 1;
    }
    return 0;
}
