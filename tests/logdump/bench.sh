#!/bin/sh
# make bench: host DRENNO against its floor, and its peak memory (bench.py);
# DRENNO.EXE in DOSBox against a floor .COM (dosbench.py).
here=$(dirname "$0")
/usr/bin/python3 "$here/bench.py" "$1"; a=$?
/usr/bin/python3 "$here/dosbench.py" "$1"; b=$?
[ $a -eq 0 ] && [ $b -eq 0 ]
