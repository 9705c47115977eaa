// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cctype>
#include <string>

// A readable case description turned into a GoogleTest-safe name.
inline std::string testNameFrom(const char* text)
{
    std::string name;
    for (; *text != 0; ++text)
        name += std::isalnum(static_cast<unsigned char>(*text)) ? *text : '_';
    return name;
}

template <typename ParamInfo> std::string caseName(const ParamInfo& param)
{
    return testNameFrom(param.param.name);
}
