#!/usr/bin/env bash
# Builds everything and runs the main job.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
qtx_install_missing
qtx_configure "$QTX_BUILD/release"
qtx_build "$QTX_BUILD/release"

out="$QTX_BUILD/demo"
mkdir -p "$out"
"$QTX_BUILD/release/tools/qtx_make_demo_wav" "$out/demo.wav"
"$QTX_BUILD/release/tools/qtx_wavinfo" "$out/demo.wav"
