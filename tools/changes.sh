#!/bin/sh
# What an installation changed on a demo's C:, short enough to stay in sight
# under TLSETUP's last screen in a terminal of 25 lines: the new files, one
# line a directory, and the lines of C:\AUTOEXEC.BAT that changed. The whole
# list of what is new goes to a file beside, for a closer look.
#   tools/changes.sh before CDIR STATEDIR   keeps what C: holds now
#   tools/changes.sh after CDIR STATEDIR    says what changed since
set -u
what=$1 c=$2 state=$3

# A path as a person in this directory would type it.
shown() { case $1 in "$PWD"/*) printf '%s' "${1#"$PWD"/}" ;; *) printf '%s' "$1" ;; esac; }
list() { (cd "$c" && find . -mindepth 1 -printf '%P\t%y\n' | LC_ALL=C sort); }
dos() { sed 's|^|C:/|; s|\t.*||' | tr / '\\'; }

if [ "$what" = before ]; then
    mkdir -p "$state"
    list > "$state/c-before.lst"
    cp "$c/AUTOEXEC.BAT" "$state/AUTOEXEC.BEFORE" 2>/dev/null || : > "$state/AUTOEXEC.BEFORE"
    exit 0
fi

list | LC_ALL=C comm -13 "$state/c-before.lst" - > "$state/c-new.lst"
dos < "$state/c-new.lst" > "$state/new-on-C.txt"
n=$(wc -l < "$state/c-new.lst")
if [ "$n" = 0 ]; then
    echo "New on C: nothing."
else
    echo "New on C: $n files and directories (all listed in $(shown "$state/new-on-C.txt")):"
    # One line a directory that got new files: its name (marked when it is
    # new itself), how many, the first of them; a new directory that holds
    # nothing new at all is named alone.
    awk -F '\t' '
    {
        n = split($1, part, "/"); dir = substr($1, 1, length($1) - length(part[n]))
        if ($2 == "d") { key = $1 "/"; if (!(key in seen)) { seen[key] = 1; order[++k] = key }; isnew[key] = 1 }
        else { if (!(dir in seen)) { seen[dir] = 1; order[++k] = dir }; count[dir]++; names[dir] = names[dir] " " part[n] }
    }
    END {
        for (i = 1; i <= k; i++) {
            d = order[i]; name = "C:\\" d; gsub("/", "\\", name)
            if (d in isnew) name = name " (new)"
            if (count[d] > 0) {
                line = sprintf("  %s: %d file%s:%s", name, count[d], count[d] > 1 ? "s" : "", names[d])
            } else {
                inner = 0
                for (j = 1; j <= k; j++) if (j != i && index(order[j], d) == 1) inner = 1
                if (inner) continue
                line = "  " name ", empty"
            }
            if (length(line) > 79) line = substr(line, 1, 76) "..."
            print line
        }
    }' "$state/c-new.lst"
fi

after="$c/AUTOEXEC.BAT"
[ -f "$after" ] || after=/dev/null
tr -d '\r' < "$state/AUTOEXEC.BEFORE" > "$state/autoexec.before"
tr -d '\r' < "$after" > "$state/autoexec.after"
if cmp -s "$state/autoexec.before" "$state/autoexec.after"; then
    echo "C:\\AUTOEXEC.BAT: unchanged."
else
    echo "C:\\AUTOEXEC.BAT, the lines that changed (it was $(shown "$state/AUTOEXEC.BEFORE")):"
    diff "$state/autoexec.before" "$state/autoexec.after" | sed -n 's/^< /  - /p; s/^> /  + /p'
fi
rm -f "$state/autoexec.before" "$state/autoexec.after"
