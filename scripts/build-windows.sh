#!/usr/bin/env bash
# Cross-builds the Windows x64 binaries with MinGW-w64 into build/windows:
# installs the cross toolchain and Wine when missing, builds static Windows
# libjpeg and libpng once from Debian's source packages (kept in
# build/windows-deps), then configures and builds this repository.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

QTX_WIN_BUILD="${QTX_WIN_BUILD:-$QTX_BUILD/windows}"
QTX_WIN_DEPS="${QTX_WIN_DEPS:-$QTX_BUILD/windows-deps}"
QTX_TOOLCHAIN="$QTX_ROOT/cmake/mingw-w64-x86_64.cmake"

qtx_packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 wine googletest xz-utils)
qtx_install_missing

# deb-src lines for the machine's own Debian archive: every configured "deb"
# entry of the release's main suite (by codename or as "stable"), with its
# keyring. Updates, security and other archives are left out.
qtx_debian_source_lines() {
    local codename
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    [ -n "$codename" ] || { echo "cannot tell the Debian release" >&2; return 1; }
    local f
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        awk -v suite="$codename" '
            $1 == "deb" {
                opts = ""; i = 2
                if ($2 ~ /^\[/) { while (i <= NF) { opts = opts (opts ? " " : "") $i; if ($i ~ /\]$/) break; i++ } i++ }
                if ($(i + 1) != suite && $(i + 1) != "stable") next
                line = "deb-src " (opts ? opts " " : "") $i " " $(i + 1)
                for (j = i + 2; j <= NF; j++) line = line " " $j
                print line
            }' "$f"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk -v suite="$codename" '
            function flush(   n, u, m, t, j, k, opt) {
                if (types ~ /(^| )deb( |$)/ && enabled != "no") {
                    opt = (signed ~ /^\//) ? "[signed-by=" signed "] " : ""
                    n = split(uris, u, " ")
                    m = split(suites, t, " ")
                    for (j = 1; j <= m; j++)
                        if (t[j] == suite || t[j] == "stable")
                            for (k = 1; k <= n; k++) print "deb-src " opt u[k] " " t[j] " " components
                }
                types = uris = suites = components = signed = enabled = ""
            }
            /^[ \t]*#/ { next }
            /^[ \t]*$/ { flush(); next }
            /^[A-Za-z-]+:/ {
                key = tolower(substr($0, 1, index($0, ":") - 1))
                value = substr($0, index($0, ":") + 1); gsub(/^[ \t]+|[ \t]+$/, "", value)
                if (key == "types") types = value
                else if (key == "uris") uris = value
                else if (key == "suites") suites = value
                else if (key == "components") components = value
                else if (key == "signed-by") signed = value
                else if (key == "enabled") enabled = tolower(value)
            }
            END { flush() }' "$f"
    done
}

# Upstream tarballs of the Debian source packages, fetched with a private apt
# state so the system's apt settings and lists stay untouched.
qtx_fetch_sources() {
    local apt="$QTX_WIN_DEPS/apt" dest="$1"; shift
    mkdir -p "$apt/sources.list.d" "$apt/state/lists/partial" "$apt/cache/archives/partial" "$dest"
    qtx_debian_source_lines | sort -u > "$apt/sources.list"
    [ -s "$apt/sources.list" ] || { echo "no Debian archive configured in /etc/apt" >&2; return 1; }
    local opts=(-o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts="$apt/sources.list.d"
                -o Dir::State="$apt/state" -o Dir::Cache="$apt/cache" -o APT::Sandbox::User=root
                -o Acquire::Languages=none -qq)
    apt-get "${opts[@]}" update
    (cd "$dest" && apt-get "${opts[@]}" source --download-only "$@" >/dev/null)
}

# Static Windows libjpeg-turbo and libpng, built once per toolchain file.
qtx_build_deps() {
    local install="$QTX_WIN_DEPS/install"
    # Bump the recipe number when the steps below change.
    local stamp="$install/.built-r1-$(sha1sum < "$QTX_TOOLCHAIN" | cut -c1-12)"
    [ -f "$stamp" ] && return 0
    echo "Building Windows libjpeg-turbo and libpng"
    rm -rf "$QTX_WIN_DEPS/src" "$QTX_WIN_DEPS/work" "$install"
    qtx_fetch_sources "$QTX_WIN_DEPS/src" libjpeg-turbo libpng1.6
    mkdir -p "$QTX_WIN_DEPS/work"
    local name tarball dir
    for name in libjpeg-turbo libpng1.6; do
        tarball=$(ls "$QTX_WIN_DEPS/src/${name}_"*.orig.tar.* | head -1)
        dir="$QTX_WIN_DEPS/work/$name"
        mkdir -p "$dir"
        tar -xf "$tarball" -C "$dir" --strip-components=1
    done

    local common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$QTX_TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release
                  -DCMAKE_INSTALL_PREFIX="$install" -DCMAKE_POSITION_INDEPENDENT_CODE=ON)
    cmake -S "$QTX_WIN_DEPS/work/libjpeg-turbo" -B "$QTX_WIN_DEPS/work/libjpeg-turbo/build" "${common[@]}" \
        -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF >/dev/null
    cmake --build "$QTX_WIN_DEPS/work/libjpeg-turbo/build" -j "$QTX_JOBS" --target install >/dev/null
    cmake -S "$QTX_WIN_DEPS/work/libpng1.6" -B "$QTX_WIN_DEPS/work/libpng1.6/build" "${common[@]}" \
        -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF >/dev/null
    cmake --build "$QTX_WIN_DEPS/work/libpng1.6/build" -j "$QTX_JOBS" --target install >/dev/null

    # The framework compiles the decoder with JPEG_INTERNALS, which needs the
    # library's internal header, and looks for the boolean type inside its own
    # namespace, where the Windows jconfig.h skips it once windows.h named one.
    cp "$QTX_WIN_DEPS/work/libjpeg-turbo/jpegint.h" "$install/include/"
    sed -i -e '/^#ifndef __RPCNDR_H__/{N;N;s/^#ifndef __RPCNDR_H__[^\n]*\n\(typedef unsigned char boolean;\)\n#endif/\1/}' \
        "$install/include/jconfig.h"
    grep -q '^typedef unsigned char boolean;' "$install/include/jconfig.h" \
        || { echo "jconfig.h: boolean typedef not found" >&2; return 1; }
    ! grep -q '__RPCNDR_H__' "$install/include/jconfig.h" \
        || { echo "jconfig.h: boolean typedef still conditional" >&2; return 1; }
    touch "$stamp"
}

qtx_build_deps

juce_dir=$(ls -d /usr/lib/*/cmake/JUCE-* 2>/dev/null | head -1)
[ -n "$juce_dir" ] || { echo "JUCE's CMake package is missing" >&2; exit 1; }

qtx_configure "$QTX_WIN_BUILD" -DCMAKE_TOOLCHAIN_FILE="$QTX_TOOLCHAIN" -DJUCE_DIR="$juce_dir" \
    -DQTX_WINDOWS_DEPS="$QTX_WIN_DEPS/install" -DQTX_BUILD_BENCH=OFF "$@"
qtx_build "$QTX_WIN_BUILD"
