# SPDX-License-Identifier: AGPL-3.0-or-later
# How the engine and its literal model are built, here and in the ARM64 build of their tests.

# Every multiply and every add rounded on its own, never fused into one multiply-add, on every
# target. x86-64's baseline has no fused multiply-add, so there this changes nothing; on ARM64,
# GCC fuses wherever it can and clang within an expression. The engine and the model are written
# differently and would fuse in different places, each rounding apart from the other and from
# x86-64, and the low cut's rounding at high rates already sits at the model's tolerance. Applied
# to the engine, to the model, and to every program that compiles their sources.
set(OVESKA_ENGINE_FP_OPTIONS -ffp-contract=off)

# The engine's plain path, as targets without SSE2 build it, against the same model and edge
# cases: a program of its own, since the engine class is the same one compiled another way.
# ROOT is the project's source folder; GTest::gtest and GTest::gtest_main must exist.
function(oveska_add_scalar_engine_tests root)
    add_executable(oveska_scalar_engine_tests
        "${root}/source/audio/DelayEngine.cpp"
        "${root}/source/audio/DuckingMath.cpp"
        "${root}/source/audio/EngineParams.cpp"
        "${root}/tests/support/EngineOracle.cpp"
        "${root}/tests/support/TestSignals.cpp"
        "${root}/tests/unit/DelayEngineOracleTest.cpp"
        "${root}/tests/unit/DelayEngineTest.cpp")
    target_compile_definitions(oveska_scalar_engine_tests PRIVATE OVESKA_NO_SIMD=1)
    target_compile_options(oveska_scalar_engine_tests PRIVATE ${OVESKA_ENGINE_FP_OPTIONS})
    target_include_directories(oveska_scalar_engine_tests PRIVATE "${root}/tests" "${root}/source")
    target_link_libraries(oveska_scalar_engine_tests PRIVATE GTest::gtest GTest::gtest_main)
    gtest_discover_tests(oveska_scalar_engine_tests DISCOVERY_MODE PRE_TEST TEST_PREFIX "scalar."
                         PROPERTIES LABELS unit)
endfunction()
