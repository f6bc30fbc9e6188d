// Marks the routines the host looks up by name.  Everything else is compiled
// with hidden visibility (CMake's preset, R's $(CXX_VISIBILITY)).
#ifndef QUORVEX_EXPORT_H
#define QUORVEX_EXPORT_H

#if defined(_WIN32)
#define QUORVEX_API __declspec(dllexport)
#elif defined(__GNUC__)
#define QUORVEX_API __attribute__((visibility("default")))
#else
#define QUORVEX_API
#endif

#include "quorvex.h"

#endif
