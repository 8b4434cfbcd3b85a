#pragma once
// How the hot loops of the bit-column evaluators are compiled.

// The hot loops are compiled three times and the best one for the running
// processor is chosen when the program loads: for x86-64-v3 (AVX2), for
// x86-64-v2 (the popcount instruction) and for the plain x86-64 baseline. The shipped
// build therefore runs on every x86-64 without any -march flag.
// The helpers they call are forced inline, so that each copy gets them
// compiled for its own instruction set (popcount included).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__ELF__)
#define SPHERE3D_CLONES \
  __attribute__((target_clones("arch=x86-64-v3", "arch=x86-64-v2", "default")))
#else
#define SPHERE3D_CLONES
#endif
#if defined(__GNUC__)
#define SPHERE3D_INLINE inline __attribute__((always_inline))
#else
#define SPHERE3D_INLINE inline
#endif

// For one word per column (sizes up to 64) the drawing and the counting pass
// also have AVX2 forms, taken when the processor reports AVX2 at run time.
#if defined(__x86_64__) && defined(__GNUC__)
#define SPHERE3D_HAVE_AVX2 1
#define SPHERE3D_AVX2 __attribute__((target("avx2")))
#include <immintrin.h>
#else
#define SPHERE3D_HAVE_AVX2 0
#endif

