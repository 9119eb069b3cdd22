#!/usr/bin/env python3
"""The last lines of make test: one a test layer (the label a test carries)
and how it went in each build, from the layout check's result and ctest's
test lists (--show-only=json-v1) and JUnit results. Exits 1 when anything
failed or did not run.

    testsummary.py RESULTSDIR   (as tools/test.sh leaves it)
"""
import json
import os
import sys
import xml.etree.ElementTree as ET

BUILDS = [("plain", "the normal build"), ("asan", "the sanitizer build")]


def labels(path):
    """Test name -> its labels, from ctest -N --show-only=json-v1."""
    out = {}
    with open(path) as f:
        for t in json.load(f)["tests"]:
            props = {p["name"]: p["value"] for p in t.get("properties", [])}
            out[t["name"]] = props.get("LABELS") or ["(no label)"]
    return out


def outcomes(path):
    """Test name -> passed, failed or skipped, from ctest's JUnit file."""
    out = {}
    for case in ET.parse(path).getroot().iter("testcase"):
        if case.find("failure") is not None or case.get("status") == "fail":
            out[case.get("name")] = "failed"
        elif case.find("skipped") is not None or case.get("status") in ("notrun", "disabled"):
            out[case.get("name")] = "skipped"
        else:
            out[case.get("name")] = "passed"
    return out


def main(results):
    bad = False
    rows = []  # (layer, result, details)
    with open(os.path.join(results, "format")) as f:
        fmt = f.read().strip()
    rows.append(("format", fmt, "the sources as clang-format lays them out" if fmt == "passed"
                 else "make format lays the sources out"))
    bad |= fmt != "passed"

    layers = {}  # layer -> build -> {outcome: [names]}
    counts = {"passed": 0, "failed": 0, "skipped": 0}  # every test of both builds, once each
    for build, _ in BUILDS:
        listed = os.path.join(results, build + ".json")
        if not os.path.exists(listed):
            rows.append(("(" + build + ")", "FAILED", "ctest did not list its tests"))
            bad = True
            continue
        names = labels(listed)
        got = {}
        xml = os.path.join(results, build + ".xml")
        if os.path.exists(xml):
            got = outcomes(xml)
        for name, labs in names.items():
            result = got.get(name, "not run")
            counts["failed" if result == "not run" else result] += 1
            for lab in labs:
                layers.setdefault(lab, {}).setdefault(build, {}).setdefault(result, []).append(name)

    for layer in sorted(layers):
        parts, failed, skipped = [], [], False
        for build, _ in BUILDS:
            r = layers[layer].get(build)
            if not r:
                continue
            total = sum(len(v) for v in r.values())
            text = "%s %d/%d" % (build, len(r.get("passed", [])), total)
            if r.get("skipped"):
                text += " (%d skipped)" % len(r["skipped"])
                skipped = True
            parts.append(text)
            failed += r.get("failed", []) + r.get("not run", [])
        result = "FAILED" if failed else "skipped" if skipped and not any(
            layers[layer].get(b, {}).get("passed") for b, _ in BUILDS) else "passed"
        details = ", ".join(parts)
        if failed:
            shown = ", ".join(failed[:3]) + (" ..." if len(failed) > 3 else "")
            details += "; failed: " + shown
            bad = True
        rows.append((layer, result, details))

    print("== make test, one line a layer (plain: the normal build, asan: the sanitizers)")
    for layer, result, details in rows:
        print("%-10s %-8s %s" % (layer, result, details))
    totals = "%d passed, %d failed" % (counts["passed"], counts["failed"])
    if counts["skipped"]:
        totals += ", %d skipped" % counts["skipped"]
    print("make test: " + ("FAILED" if bad else "every layer passed"))
    print("tests: " + totals)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
