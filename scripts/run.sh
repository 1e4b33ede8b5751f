#!/usr/bin/env bash
# Builds everything and runs the main job: makes the demonstration instrument
# and a short MIDI phrase, and renders the phrase through the engine.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
qtx_install_missing
qtx_configure "$QTX_BUILD/release"
qtx_build "$QTX_BUILD/release"

tools="$QTX_BUILD/release/tools"
out="$QTX_BUILD/demo"
mkdir -p "$out"
"$tools/qtx_make_demo_instrument" "$out"
"$tools/qtx_make_demo_midi" "$out/demo.mid"
# The first output pair ("Output 1", pair 0) as a stereo file, and all 16 pairs
# from the variant that reads its samples from the WAV files beside it.
"$tools/qtx_render" "$out/demo-embedded.qtx" "$out/demo.mid" "$out/demo.wav" --pair 0
"$tools/qtx_render" "$out/demo-external.qtx" "$out/demo.mid" "$out/demo-16-pairs.wav"
"$tools/qtx_wavinfo" "$out/demo.wav"
echo "Listen to $out/demo.wav"
