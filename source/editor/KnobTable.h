// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "audio/ParameterSet.h"

// The editor's knobs, each written once: the parameter it turns, its caption and tooltip (the
// panel's own Spanish), and the panel it sits in. Each panel lays its knobs out left to right in
// this order.
enum class KnobPanel
{
    echo,
    duck
};

struct KnobEntry
{
    const Params::Row* row;
    const char* caption;
    const char* tooltipUtf8;
    KnobPanel panel;
};

// clang-format off
inline constexpr KnobEntry knobTable[] = {
    { &Params::timeMs,    "TIEMPO (ms)", u8"Tiempo del eco en milisegundos (cuando SYNC está apagado).",           KnobPanel::echo },
    { &Params::feedback,  "FEEDBACK",    u8"Cuántas repeticiones: más alto, más ecos.",                            KnobPanel::echo },
    { &Params::lowCut,    "LOW CUT",     u8"Saca graves de los ecos (cada vuelta un poco más).",                   KnobPanel::echo },
    { &Params::highCut,   "HIGH CUT",    u8"Oscurece los ecos (cada vuelta un poco más).",                         KnobPanel::echo },
    { &Params::wobble,    "WOBBLE",      u8"Temblor de cinta: los ecos se desafinan apenas, como un delay de cinta.", KnobPanel::echo },
    { &Params::duck,      "DUCK",        u8"Cuánto se agachan los ecos mientras suena la señal (hasta 30 dB).",    KnobPanel::duck },
    { &Params::threshold, "UMBRAL",      u8"Desde qué nivel de la señal se empiezan a agachar los ecos.",          KnobPanel::duck },
    { &Params::release,   "RELEASE",     u8"Cuánto tardan los ecos en volver cuando la señal se calla.",           KnobPanel::duck },
    { &Params::mix,       "MIX",         u8"Cuánto eco se suma a la señal.",                                       KnobPanel::duck },
};
// clang-format on

inline constexpr std::size_t numKnobs = sizeof(knobTable) / sizeof(knobTable[0]);

constexpr std::size_t knobsIn(KnobPanel panel) noexcept
{
    std::size_t n = 0;
    for (const auto& knob : knobTable)
        n += knob.panel == panel ? 1 : 0;
    return n;
}

// The knob that turns `row`; numKnobs when none does.
constexpr std::size_t knobIndexOf(const Params::Row& row) noexcept
{
    std::size_t i = 0;
    while (i < numKnobs && knobTable[i].row != &row)
        ++i;
    return i;
}
