// What the installer's fuzz targets share: a failed property aborts the run
// (libFuzzer keeps the input).
#pragma once
#include <cstdlib>

inline void check(bool ok) {
    if (!ok)
        std::abort();
}
