#!/bin/sh
# Compiles every file of installer/ and logdump/ as the DOS build does,
# freestanding and 16-bit, against the platform headers only. Fails when one
# does not compile (a hosted header, the STL, exceptions...).
root=${1:-.}
status=0
for f in "$root"/installer/*.cpp "$root"/logdump/*.cpp; do
    [ -e "$f" ] || continue
    if ! g++ -m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -nostdinc++ \
         -std=c++17 -Wall -Wextra -Werror -I"$root/platform/dos/include" -I"$root" \
         -fsyntax-only "$f"; then
        echo "not portable: $f"
        status=1
    fi
done
exit $status
