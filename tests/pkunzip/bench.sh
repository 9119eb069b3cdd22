#!/bin/sh
# make bench: the DOS unpacker against a plain 32 KiB-block copy of the same
# bytes, in one DOSBox run (see bench.py).
exec /usr/bin/python3 "$(dirname "$0")/bench.py" "$1"
