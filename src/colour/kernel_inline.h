// How the SIMD kernels force their small operations inline: each kernel's
// body is one long chain of vector operations, and a call between them
// would spill every register it holds.
#ifndef CORVEL_COLOUR_KERNEL_INLINE_H
#define CORVEL_COLOUR_KERNEL_INLINE_H

// CORVEL_FORCE_INLINE also marks lambdas, which take no `inline`.
#if defined(__GNUC__)
#define CORVEL_FORCE_INLINE __attribute__((always_inline))
#else
#define CORVEL_FORCE_INLINE
#endif
#define CORVEL_ALWAYS_INLINE inline CORVEL_FORCE_INLINE

#endif
