# SPDX-License-Identifier: AGPL-3.0-or-later
# How the engine and its literal model are built, here and in the ARM64 build of their tests.
set(OVESKA_ROOT_FOR_CHECKS "${CMAKE_CURRENT_LIST_DIR}/..")

# Every multiply and every add rounded on its own, never fused into one multiply-add, on every
# target. x86-64's baseline has no fused multiply-add, so there this changes nothing; on ARM64,
# GCC fuses wherever it can and clang within an expression. The engine and the model are written
# differently and would fuse in different places, each rounding apart from the other and from
# x86-64, and the low cut's rounding at high rates already sits at the model's tolerance. Applied
# to the engine, to the model, and to every program that compiles their sources.
set(OVESKA_ENGINE_FP_OPTIONS -ffp-contract=off)

# The engine's own tests (its edge cases and its comparisons with the model, each of which must also
# give the sound recorded bit for bit in tests/unit/engine.digests) as a program of their own, with
# the engine compiled for PATH: "plain" as targets without SSE2 or NEON build it, or the target's
# vector path ("SSE2" or "NEON"), which the program checks it got. ROOT is the project's source
# folder; GTest::gtest and GTest::gtest_main must exist. The tests are listed as PATH.<test>.
function(oveska_add_engine_tests root name path)
    add_library(${name}_code STATIC
        "${root}/source/audio/DelayEngine.cpp"
        "${root}/source/audio/DuckingMath.cpp"
        "${root}/source/audio/EngineParams.cpp"
        "${root}/tests/support/EngineOracle.cpp")
    if(path STREQUAL "plain")
        target_compile_definitions(${name}_code PUBLIC OVESKA_NO_SIMD=1)
    endif()
    target_compile_options(${name}_code PRIVATE ${OVESKA_ENGINE_FP_OPTIONS})
    target_include_directories(${name}_code PUBLIC "${root}/tests" "${root}/source")
    oveska_add_fused_multiply_add_check(${path}.no_fused_multiply_adds ${name}_code)

    add_executable(${name}
        "${root}/tests/support/TestSignals.cpp"
        "${root}/tests/unit/DelayEngineOracleTest.cpp"
        "${root}/tests/unit/DelayEngineTest.cpp")
    target_compile_definitions(${name} PRIVATE OVESKA_EXPECTED_PATH="${path}"
                                               OVESKA_ENGINE_DIGESTS="${root}/tests/unit/engine.digests"
                                               OVESKA_HAND_TYPED_PRESETS="${root}/tests/support/factory-presets.txt")
    # The tests' own arithmetic too: the random parameters of the automated runs, for one, are a
    # multiply and an add that would fuse on ARM64 and give other parameters there.
    target_compile_options(${name} PRIVATE ${OVESKA_ENGINE_FP_OPTIONS})
    target_link_libraries(${name} PRIVATE ${name}_code GTest::gtest GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${path}." PROPERTIES LABELS unit)
endfunction()

# A test that the library TARGET holds no fused multiply-add instruction, which the options above
# keep out (the compiler's own disassembler, so for the target's instruction set).
function(oveska_add_fused_multiply_add_check test target)
    add_test(NAME ${test} COMMAND "${OVESKA_ROOT_FOR_CHECKS}/tests/unit/check-no-fused-multiply-add"
                                  "${CMAKE_OBJDUMP}" $<TARGET_FILE:${target}>)
    set_tests_properties(${test} PROPERTIES LABELS unit)
endfunction()

# What the engine's vector path is on this target, as StereoPair.h picks it.
function(oveska_engine_path out_var)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
        set(${out_var} SSE2 PARENT_SCOPE)
    elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
        set(${out_var} NEON PARENT_SCOPE)
    else()
        set(${out_var} plain PARENT_SCOPE)
    endif()
endfunction()
