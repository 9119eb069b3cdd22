// What the installer's fuzz targets share: a failed property aborts the run
// (libFuzzer keeps the input), and the installer's entry is left out.
#pragma once
#include <cstdlib>

__attribute__((weak)) int pc_main(int, char **) {
    return 0;
}

inline void check(bool ok) {
    if (!ok)
        std::abort();
}
