#!/bin/sh
# make bench: DRENNO against its floor and dbview (see bench.py).
exec /usr/bin/python3 "$(dirname "$0")/bench.py" "$1/bin"
