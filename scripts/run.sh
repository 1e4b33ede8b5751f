#!/usr/bin/env bash
# Builds the plug-in and its tools, puts the demonstration instrument in the
# instruments folder beside a copy of the bundle, and renders a short phrase
# through the plug-in with the test host into build/demo/demo.wav.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
qtx_install_missing
qtx_configure "$QTX_BUILD/release"
qtx_build "$QTX_BUILD/release"

release="$QTX_BUILD/release"
demo="$QTX_BUILD/demo"
rm -rf "$demo"
mkdir -p "$demo"
cp -r "$release/processor/QTVWin_artefacts/Release/VST3/QTVWin.vst3" "$demo/"
"$release/tools/qtx_make_demo_instrument" "$demo/QTVWin.instruments"
"$release/tools/qtx_make_demo_midi" "$demo/demo.mid"

# A private settings folder, so a folder stored by an earlier session of the
# plug-in does not replace the demonstration's instruments folder.
export HOME="$demo/home"
mkdir -p "$HOME"

"$release/tools/qtx_host" info "$demo/QTVWin.vst3" | sed -n '1,7p;/^programs:/,$p'
"$release/tools/qtx_host" render "$demo/QTVWin.vst3" "$demo/demo.mid" "$demo/demo.wav" --pair 0 --tail 2
"$release/tools/qtx_wavinfo" "$demo/demo.wav"
