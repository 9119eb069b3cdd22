#!/bin/sh
# make bench: the host unpacker against Info-ZIP's unzip (see bench.py).
exec /usr/bin/python3 "$(dirname "$0")/bench.py" "$1"
