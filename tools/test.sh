#!/bin/sh
# make test: the layout check, then every layer of tests in the normal build
# and again, all but the DOS ones, under the sanitizers. Every part runs even
# when an earlier one failed, and the last lines say, one a layer, how each
# went (tools/testsummary.py); the exit status is 1 when anything failed.
#   tools/test.sh BUILDDIR JOBS
build=$1 jobs=$2
here=$(cd "$(dirname "$0")" && pwd)
results="$build/test-results"
rm -rf "$results"
mkdir -p "$results"
ctest="ctest --output-on-failure -j $jobs --timeout 300"

echo "== the sources' layout (clang-format)"
if (cd "$here/.." && clang-format --dry-run -Werror $(git ls-files '*.cpp' '*.h')); then
    echo passed > "$results/format"
else
    echo FAILED > "$results/format"
fi

echo "== the tests in $build/cmake"
(cd "$build/cmake" && ctest -N --show-only=json-v1 > "$results/plain.json" &&
    $ctest --output-junit "$results/plain.xml")
echo "== the tests in $build/asan (sanitizers; the DOS ones only run above)"
(cd "$build/asan" && ctest -N -LE dos --show-only=json-v1 > "$results/asan.json" &&
    ASAN_OPTIONS=detect_leaks=1 $ctest -LE dos --output-junit "$results/asan.xml")

# Whether the FreeDOS layer ran, and how to enable it when it did not.
"$here/freedos-files.sh" --status
python3 "$here/testsummary.py" "$results"
