#!/usr/bin/env bash
# Builds the Windows x64 binaries (scripts/build-windows.sh) and runs their
# checks under Wine on a virtual display (Xvfb): the engine's unit tests and,
# when the plug-in is built, the checks of the Windows plug-in, and the
# plug-in's editor opened in a window by the Windows test host, whose picture
# goes to build/snapshots/windows-host-editor-demo.png.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

QTX_WIN_BUILD="${QTX_WIN_BUILD:-$QTX_BUILD/windows}"
export QTX_WIN_BUILD
if [ -z "${QTX_WINE_ON_XVFB:-}" ]; then
    bash "$QTX_ROOT/scripts/build-windows.sh"
    # --build-only: the binaries, no checks (.ci/run builds them early).
    [ "${1:-}" = "--build-only" ] && exit 0
    # Under Wine every window, even the framework's hidden message window,
    # needs an X display: the checks run on a virtual one.
    QTX_WINE_ON_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "${BASH_SOURCE[0]}" "$@"
fi

# A prefix of the build's own, initialised once; its server is kept running
# through the tests (each test starts a Wine process) and stopped at the end.
export WINEPREFIX="$QTX_WIN_BUILD/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=/usr/lib/wine/wineserver
"$wineserver" -k 2>/dev/null || true   # one left behind by an interrupted run
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Initialising the Wine prefix"
    "$wine" wineboot --init >/dev/null 2>&1
    "$wineserver" -w   # the registry is written when the server ends
fi
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null || true' EXIT
# Wine's own background processes start with the first program and keep its
# output streams: let that be one that writes nowhere, so test runs whose
# output is read end when their program does.
"$wine" wineboot </dev/null >/dev/null 2>&1

# The plug-in's settings file from an earlier run would change what it lists
# (the bundle in the host tests keeps the user's real settings folder).
rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/"Tarrow Sampler Player"

summary="$QTX_WIN_BUILD/test-summary.log"
failed=0
# Each test program's output reaches ctest through scripts/wine-test.sh, so
# a Wine background process it starts cannot hold a test open.
(cd "$QTX_WIN_BUILD" && ctest --output-on-failure -j "$QTX_JOBS" --timeout 300 2>&1) \
    | tee "$summary" || failed=1

# The editor in a window of the Windows test host, with the demonstration
# instrument beside a copy of the bundle, while audio plays; the picture must
# have the player's size (680 x 350, read from the PNG header) and not be
# blank (a one-colour picture of that size compresses to a few hundred bytes).
editor_check() {
    local dir="$QTX_WIN_BUILD/editor-run" bundle="$QTX_WIN_BUILD/processor/QTVWin_artefacts/Release/VST3/QTVWin.vst3"
    [ -d "$bundle" ] && [ -f "$QTX_WIN_BUILD/tools/qtx_host.exe" ] || { echo "no Windows bundle or host"; return 1; }
    rm -rf "$dir" "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/"Tarrow Sampler Player"
    mkdir -p "$dir"
    cp -r "$bundle" "$dir/"
    "$wine" "$QTX_WIN_BUILD/tools/qtx_make_demo_instrument.exe" "Z:$dir/QTVWin.instruments" >/dev/null || return 1
    timeout 120 "$wine" "$QTX_WIN_BUILD/tools/qtx_host.exe" editor "Z:$dir/QTVWin.vst3" "Z:$dir/editor.png" \
        --seconds 2 </dev/null || return 1
    local size
    size=$(od -An -tu1 -j16 -N8 "$dir/editor.png" | awk '{ print $3 * 256 + $4 "x" $7 * 256 + $8 }')
    echo "picture: $size, $(stat -c %s "$dir/editor.png") bytes"
    [ "$size" = "680x350" ] && [ "$(stat -c %s "$dir/editor.png")" -gt 10000 ] || return 1
    mkdir -p "$QTX_BUILD/snapshots"
    cp "$dir/editor.png" "$QTX_BUILD/snapshots/windows-host-editor-demo.png"
}
echo
echo "== the editor in a window of the Windows test host"
editor_failed=0
editor_check 2>&1 | tee -a "$summary" || editor_failed=1

read -r passed failures < <(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\2 \1/p' "$summary" \
    | awk '{ p += $1 - $2; f += $2 } END { print p + 0, f + 0 }')
[ "$failed" -ne 0 ] && [ "$failures" -eq 0 ] && failures=1   # failed outside the counted tests
if [ "$editor_failed" -eq 0 ]; then passed=$((passed + 1)); else failures=$((failures + 1)); failed=1; fi
echo
echo "Windows: $passed passed, $failures failed"
[ "$failed" -eq 0 ]
