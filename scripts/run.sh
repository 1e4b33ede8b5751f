#!/usr/bin/env bash
# Builds the plug-in and its tools, puts the demonstration instrument in the
# instruments folder beside a copy of the bundle, renders a short phrase
# through the plug-in with the test host into build/demo/demo.wav, and saves
# a picture of the plug-in's editor, opened by the test host while the phrase
# plays, into build/demo/demo-editor.png.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
qtx_install_missing
qtx_configure "$QTX_BUILD/release"
# Only what this job runs; scripts/test.sh builds the tests and benchmarks.
qtx_build "$QTX_BUILD/release" --target QTVWin_VST3 qtx_host qtx_make_demo_instrument qtx_make_demo_midi qtx_wavinfo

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
# The editor on a virtual display of its own, so the picture is the same
# with or without a desktop.
xvfb-run -a -s "-screen 0 1280x1024x24" "$release/tools/qtx_host" editor "$demo/QTVWin.vst3" \
    "$demo/demo-editor.png" --midi "$demo/demo.mid" --seconds 2
