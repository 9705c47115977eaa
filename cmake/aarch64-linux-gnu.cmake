# SPDX-License-Identifier: AGPL-3.0-or-later
# 64-bit ARM Linux, cross-compiled on Debian: its cross compiler (crossbuild-essential-arm64) and
# the arm64 libraries installed beside the machine's own through multiarch (scripts/setup-arm64),
# found through the cross pkg-config. Every program of ours that the build or the tests run
# (JUCE's LV2 and VST3 helpers, the preset makers, the man page writer, the test programs) runs
# under qemu-aarch64 with those libraries. JUCE builds its juceaide for the build machine itself.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "pkg-config for the arm64 libraries")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /)
