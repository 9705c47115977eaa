// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// "Restore, then compare every value": what each state test ends with, wherever the state went
// (the processor, a host, the app's settings).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ModelParameters.h"

// Each parameter's value as `read` gives it (by its index in the tests' own table; nothing when it
// was not there to read) against `expected`, in host order. `where` says whose value it is.
template <typename Read>
void expectEveryValue(Read&& read, const RealValues& expected, const std::string& where = {}, float tolerance = 0.0f)
{
    for (std::size_t i = 0; i < numParameters; ++i)
    {
        const auto& row = parameterTable[i];
        const std::optional<float> value = read(i);
        if (!value.has_value())
        {
            ADD_FAILURE() << row.id << where << ": no value";
            continue;
        }
        if (tolerance > 0.0f)
            EXPECT_NEAR(*value, expected[i], tolerance) << row.id << where;
        else
            EXPECT_FLOAT_EQ(*value, expected[i]) << row.id << where;
    }
}
