// Which vector instructions the build may use. SSE2 is the baseline of x86-64 and
// needs no test; AVX2 code is compiled for its own functions only (GCC and clang) and
// chosen at run time where the processor has it. Every other target, the 32-bit
// Windows build among them, has the plain C++ loops alone.
#pragma once

#if defined(__x86_64__) || defined(_M_X64)
#define YOMEL_X86_VECTORS 1
#include <emmintrin.h>
#if defined(__GNUC__) || defined(__clang__)
#define YOMEL_AVX2 1
#define YOMEL_AVX2_TARGET __attribute__((target("avx2")))
#include <immintrin.h>
#else
#define YOMEL_AVX2 0
#endif
#else
#define YOMEL_X86_VECTORS 0
#define YOMEL_AVX2 0
#endif
