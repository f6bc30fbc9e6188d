// Copies of the lane code compiled for a wider x86 instruction set than the
// library's own, chosen at run time.  QUORVEX_TARGET_COPIES is defined
// where the compiler can build them; the code between
// QUORVEX_TARGET_BEGIN("isa") and QUORVEX_TARGET_END is then compiled for
// that instruction set.  Include the standard headers the copy needs
// before the BEGIN.  Every instruction set's source includes this header,
// the baseline's too.
#ifndef QUORVEX_TARGET_COPY_H
#define QUORVEX_TARGET_COPY_H

// The copies inline nearly everything into a few long routines, where
// GCC's tracking of each variable's location through its assignments wrote
// half of their debug information, and as much again for every copy (about
// 1.3 MB of the installed library's 4.4 with R's -g -O2).  Without it the
// code is the same, byte for byte, and the debug information keeps the
// lines, the functions and the types; a debugger shows fewer variables of
// these routines.  GCC 12 takes the option here without a warning; older
// compilers keep it on.  Include this header right after strict_fp.h, before
// any other: GCC does not inline a function built under other options into
// its caller, so a standard header read before the pragma would change the
// code.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC optimize("no-var-tracking-assignments", "no-var-tracking")
#endif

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

// The standard headers the copies need, read here once, before any
// target pragma: a source includes this header first, then its copies.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

// A wider set's table, `own` (defined between its QUORVEX_TARGET_BEGIN and
// QUORVEX_TARGET_END), published as `name`; null where the compiler could
// not build the copies.
#if defined(QUORVEX_TARGET_COPIES)
#define QUORVEX_PUBLISH_TABLE(name, own) \
    namespace quorvex::pls {             \
    const IsaTable* const name = &own;   \
    }
#else
#define QUORVEX_PUBLISH_TABLE(name, own) \
    namespace quorvex::pls {             \
    const IsaTable* const name = nullptr; \
    }
#endif

#endif
