#pragma once
// QV_SSE2: the SSE2 paths are taken where the compiler targets SSE2, unless
// QV_NO_SIMD asks for the scalar fallbacks (which the tests build too, so
// that a target without SSE2 still gets code that was compiled and run).
// Test QV_SSE2, never __SSE2__, so that the scalar build is scalar.

#if defined(__SSE2__) && !defined(QV_NO_SIMD)
#define QV_SSE2 1
#include <emmintrin.h>
#else
#define QV_SSE2 0
#endif
