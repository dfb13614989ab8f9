#!/usr/bin/env bash
# Builds the Windows program build-windows/kestrum.exe on this Debian machine with MinGW-w64
# (cmake/toolchain-mingw64.cmake), installing what that needs first, and only what is missing
# (scripts/packages/windows.txt): the MinGW-w64 compiler with posix threads, Wine (to run the
# Windows tests), Debian's GoogleTest sources (built for Windows by the tests), NSIS (the
# installer) and 7-Zip (to look inside it).
# Arguments: the targets to build (default: kestrum). KESTRUM_WINDOWS_BUILD sets the folder.
set -euo pipefail
cd "$(dirname "$0")/.."

# The packages of scripts/packages/windows.txt and the MP3 decoder header, each only when missing.
bash scripts/setup.sh windows

dir=${KESTRUM_WINDOWS_BUILD:-build-windows}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(kestrum)
cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j"$(nproc)" --target "${targets[@]}"
