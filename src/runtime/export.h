// Attributes of the exported entry points.
#ifndef CORVEL_RUNTIME_EXPORT_H
#define CORVEL_RUNTIME_EXPORT_H

// Hosts built with other compilers call 32-bit x86 code with the stack
// aligned to 4 bytes only, while GCC assumes 16 for SSE spills: realign on
// entry.
#if defined(__i386__) && defined(__GNUC__)
#define CORVEL_REALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define CORVEL_REALIGN_STACK
#endif

#endif
