#!/bin/sh
# make bench: dospc's bytes a keystroke against a repaint, and the unpacker
# against Info-ZIP's unzip (see bench.py).
exec /usr/bin/python3 "$(dirname "$0")/bench.py" "$1"
