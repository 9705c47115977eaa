// SPDX-License-Identifier: AGPL-3.0-or-later
// oveska-icon: makes the standalone app's icon from the dog emblem. Icon themes want square
// pictures at fixed sizes; the emblem is taller than wide, so it is centred on a clear square.
#include <juce_graphics/juce_graphics.h>

#include <iostream>

int main(int argc, char** argv)
{
    const auto size = argc == 4 ? juce::String(argv[3]).getIntValue() : 0;
    if (argc != 4 || size < 16 || size > 1024)
    {
        std::cerr << "usage: oveska-icon EMBLEM.png OUT.png SIZE (16 to 1024)" << std::endl;
        return 2;
    }
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto source = juce::ImageFileFormat::loadFrom(cwd.getChildFile(juce::String::fromUTF8(argv[1])));
    if (!source.isValid())
    {
        std::cerr << "oveska-icon: cannot read " << argv[1] << std::endl;
        return 1;
    }
    juce::Image icon { juce::Image::ARGB, size, size, true, juce::SoftwareImageType {} };
    {
        juce::Graphics g { icon };
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        // A small margin, as other apps' icons have.
        const auto area = juce::Rectangle<float>(0.0f, 0.0f, (float)size, (float)size).reduced((float)size / 32.0f);
        g.drawImage(source, area, juce::RectanglePlacement::centred);
    }
    const auto out = cwd.getChildFile(juce::String::fromUTF8(argv[2]));
    out.deleteFile();
    juce::FileOutputStream stream { out };
    juce::PNGImageFormat png;
    if (!stream.openedOk() || !png.writeImageToStream(icon, stream))
    {
        std::cerr << "oveska-icon: cannot write " << argv[2] << std::endl;
        return 1;
    }
    return 0;
}
