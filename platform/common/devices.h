// The names DOS keeps for its devices: a file name whose base (the part
// before any extension) is one of them names the device, in every
// directory. Header only, portable: the unpacker's name check on both
// machines and the emulated PC's drives read the same table.
#pragma once
#include <cstddef>

namespace dosdevices {

inline const char *const NAMES[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2",
                                    "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};

// The device whose name is base[0..len), upper case; nullptr when none.
inline const char *named(const char *base, size_t len) {
    for (const char *d : NAMES) {
        size_t i = 0;
        while (i < len && d[i] && d[i] == base[i])
            i++;
        if (i == len && !d[i])
            return d;
    }
    return nullptr;
}

} // namespace dosdevices
