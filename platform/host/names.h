// DOS names on the host: made upper case as DOS makes them, ASCII letters
// only, every other byte left alone. Header only.
#pragma once
#include <string>

namespace hostpc {

inline std::string upper(std::string s) {
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 'a' + 'A');
    return s;
}

} // namespace hostpc
