#!/bin/sh
# make bench: dospc's bytes a keystroke against a repaint, and its keystroke
# latency (see bench.py).
exec /usr/bin/python3 "$(dirname "$0")/bench.py" "$1"
