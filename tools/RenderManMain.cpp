// SPDX-License-Identifier: AGPL-3.0-or-later
// oveska-render-man: writes the man page of oveska-render, oveska-render(1), from the same text
// that the tool's --help prints.
//
//   oveska-render-man VERSION OUT.1
#include "render/Usage.h"

#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: oveska-render-man VERSION OUT.1" << std::endl;
        return 2;
    }
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(argv[2]));
    if (!out.getParentDirectory().createDirectory()
        || !out.replaceWithText(render::manPage(juce::String::fromUTF8(argv[1])), false, false, "\n"))
    {
        std::cerr << "oveska-render-man: cannot write " << out.getFullPathName() << std::endl;
        return 1;
    }
    return 0;
}
