// Key scripts: a text of keystrokes, each character its own key except line
// ends (ignored) and {...} names ({Enter}, {F1}, {Shift-Tab}, {0x3B},
// {AltHeld}, {Swap A}; the names of platform/common/keytable.h, in any case), turned into key-queue
// items (pcstate.h: a plain code, KEY_EXT | scan code, KEY_ALTHELD, KEY_SWAP | letter). Used by the
// in-process tests and by dospc --keys.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hostpc {

// Appends the items of script to out. On a bad script returns false, leaves
// out as it was and puts a message naming the fault and its place ("line 2,
// column 7: unknown key name {F13}") in error.
bool parsekeyscript(const std::string &script, std::vector<uint32_t> &out, std::string &error);

} // namespace hostpc
