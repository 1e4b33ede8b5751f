#pragma once
// Diode-pair clipping curve: entry k is the y solving
// y + 0.02 sinh (y / 0.026) = (k - 5000) / 1000, inputs -5..+5 in steps of
// 0.001 (thermal voltage 26 mV, series term 0.02).

constexpr int kShaperTableSize = 10001;

extern float kShaperTable[kShaperTableSize];

/** Solves the table; idempotent and safe from any thread. It is also done at
    static initialisation, so the table is ready before any engine exists. */
void fillShaperTable();
