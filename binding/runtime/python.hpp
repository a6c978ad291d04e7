// The one include of Python.h, with the shims that let the same code build
// on CPython 3.11 and on the free-threaded 3.13+ / 3.15 interpreters.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

// Critical sections exist from 3.13; before that the GIL already serialises
// access to a dict, so the section is only a block.
#if PY_VERSION_HEX < 0x030D0000
#define Py_BEGIN_CRITICAL_SECTION(op) {
#define Py_END_CRITICAL_SECTION() }
#endif

#if PY_VERSION_HEX >= 0x030D0000
#define WENDREL_HAVE_PYMUTEX 1
#else
#define WENDREL_HAVE_PYMUTEX 0
#endif

#if PY_VERSION_HEX >= 0x030C0000
#define WENDREL_HAVE_RAISED_EXCEPTION 1
#else
#define WENDREL_HAVE_RAISED_EXCEPTION 0
#endif

#define WENDREL_EXPORT extern "C" __attribute__((visibility("default")))
