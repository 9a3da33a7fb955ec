/*
 * Sets vectorPaths during static initialization, so the processor data is initialized explicitly
 * before AVX2 is tested.
 */
#include "base/ascii_runs.h"

VectorPaths widestVectorPaths() {
#if YOMEL_AVX2
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return VectorPaths::Avx2;
#endif
#if YOMEL_X86_VECTORS
  return VectorPaths::Sse2;
#else
  return VectorPaths::Scalar;
#endif
}

VectorPaths vectorPaths = widestVectorPaths();
