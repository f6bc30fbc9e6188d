// Copies of the lane code compiled for a wider x86 instruction set than the
// library's own, chosen at run time.  QUORVEX_TARGET_COPIES is defined
// where the compiler can build them; the code between
// QUORVEX_TARGET_BEGIN("isa") and QUORVEX_TARGET_END is then compiled for
// that instruction set.  Include the standard headers the copy needs
// before the BEGIN.
#ifndef QUORVEX_TARGET_COPY_H
#define QUORVEX_TARGET_COPY_H

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define QUORVEX_TARGET_COPIES 1
#define QUORVEX_PRAGMA(x) _Pragma(#x)
#if defined(__clang__)
#define QUORVEX_TARGET_BEGIN(isa) \
    QUORVEX_PRAGMA(clang attribute push(__attribute__((target(isa))), apply_to = function))
#define QUORVEX_TARGET_END QUORVEX_PRAGMA(clang attribute pop)
#else
#define QUORVEX_TARGET_BEGIN(isa) QUORVEX_PRAGMA(GCC push_options) QUORVEX_PRAGMA(GCC target(isa))
#define QUORVEX_TARGET_END QUORVEX_PRAGMA(GCC pop_options)
#endif
#endif

#endif
