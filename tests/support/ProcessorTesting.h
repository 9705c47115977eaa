// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "audio/QuentalOveskaProcessor.h"

// Sets a parameter to a value in its own units, the way a host does (through its normalised value).
inline void setValue(QuentalOveskaProcessor& p, const juce::String& id, float realValue)
{
    auto* param = p.apvts.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(realValue));
}
