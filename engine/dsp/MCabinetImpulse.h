#pragma once
// The built-in speaker-cabinet impulse response (generated data, 44.1 kHz,
// every value a multiple of 1/32768, silent from sample 4274).

constexpr int kCabinetImpulseLength = 4352;

extern const float kCabinetImpulse[kCabinetImpulseLength];
