#!/usr/bin/env python3
"""Checks the figures of `vek_bench --det`: runs the benchmark's accuracy part over the sample sets,
then reads every SVG it wrote as XML and checks that each DET curve runs monotonely (FMR up, FNMR
down) with the three thresholds marked, that the histograms hold every comparison of the set with
every non-empty bar visible and no threshold label crossed by a threshold line, and that each
figure's title gives the figures of the benchmark's table for that set, named as FNMR at an FMR.
Usage: check_det_figures.py VEK_BENCH DATA_DIR OUT_DIR   (exit 77: no sample data)"""
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

SVG = "{http://www.w3.org/2000/svg}"
HERE = os.path.dirname(os.path.abspath(__file__))


def sample_sets():
    """The sample-set list every tool follows (support/include/support/sample_sets.h)."""
    header = os.path.join(HERE, "..", "..", "support", "include", "support", "sample_sets.h")
    listed = re.search(r"kSampleSets\[kSampleSetCount\] = \{(.*?)\};", open(header).read(), re.S)
    return re.findall(r'"(\w+)"', listed.group(1))


def header_thresholds():
    """The three VEK_THRESHOLD_ constants of the library's header (beside this script's folder)."""
    header = os.path.join(HERE, "..", "include", "vek_algorithm.h")
    return set(re.findall(r"#define VEK_THRESHOLD_FMR_\w+ (\d+)", open(header).read()))


def crossed_labels(name, histogram):
    """Threshold labels that a threshold's dashed line runs through (a 12 px sans-serif character is
    at most about 7 px wide)."""
    lines, labels = [], []
    for group in histogram.iter(f"{SVG}g"):
        if group.get("class") != "threshold":
            continue
        for line in group.iter(f"{SVG}line"):
            if line.get("x1") == line.get("x2"):
                lines.append(float(line.get("x1")))
        for text in group.iter(f"{SVG}text"):
            labels.append((float(text.get("x")), float(text.get("x")) + 7 * len(text.text), text.text))
    return [f"{name}: the line at x {x:.1f} crosses the label \"{text}\""
            for (start, end, text) in labels for x in lines if start <= x <= end]


def main():
    bench, data, out = sys.argv[1:4]
    # The sets present: the benchmark leaves out the absent ones and so does this check.
    present = [name for name in sample_sets() if os.path.isdir(os.path.join(data, name))]
    if not present:
        print(f"no sample data in {data}: skipped")
        return 77
    shutil.rmtree(out, ignore_errors=True)
    run = subprocess.run([bench, "--accuracy-only", "--det", out, data], capture_output=True, text=True)
    if run.returncode != 0:
        print(run.stdout, run.stderr)
        return 1
    table = {}
    for line in run.stdout.splitlines():
        words = line.split()
        if len(words) == 7 and (words[0] in present or words[0] == "pooled"):
            table[words[0]] = words[1:4]  # EER%, FMR100%, FMR1000% as printed
    thresholds = header_thresholds()
    failures = []
    for name in present + ["pooled"]:
        det = ET.parse(os.path.join(out, f"det-{name}.svg")).getroot()
        histogram = ET.parse(os.path.join(out, f"histogram-{name}.svg")).getroot()
        title = det.find(f"{SVG}text").text
        want = "EER {}%, FNMR at FMR 1% {}%, FNMR at FMR 0.1% {}%".format(*table[name])
        if want not in title:
            failures.append(f"{name}: DET title \"{title}\" does not give the table's \"{want}\"")
        line = det.find(f".//{SVG}polyline[@class='det']")
        points = [tuple(map(float, p.split(","))) for p in line.get("points").split()]
        if len(points) < 10:
            failures.append(f"{name}: DET curve of {len(points)} points")
        for (x0, y0), (x1, y1) in zip(points, points[1:]):
            if x1 < x0 or y1 < y0:
                failures.append(f"{name}: DET curve turns back between {x0},{y0} and {x1},{y1}")
                break
        for root, kind in ((det, "DET"), (histogram, "histogram")):
            marked = {g.get("data-threshold") for g in root.iter(f"{SVG}g") if g.get("class") == "threshold"}
            if marked != thresholds:
                failures.append(f"{name}: {kind} marks thresholds {sorted(marked)}, not {sorted(thresholds)}")
        counts = {"genuine": 0, "impostor": 0}
        for rect in histogram.iter(f"{SVG}rect"):
            if rect.get("class") in counts:
                counts[rect.get("class")] += int(rect.get("data-count"))
                # Every bar that holds a comparison can be seen, the impostor tail's single ones too.
                if int(rect.get("data-count")) > 0 and float(rect.get("height")) < 1:
                    failures.append(f"{name}: a bar of {rect.get('data-count')} {rect.get('class')} "
                                    f"from {rect.get('data-from')} is {rect.get('height')} px tall")
        failures += crossed_labels(name, histogram)
        pooled = len(present) if name == "pooled" else 1
        if counts != {"genuine": 280 * pooled, "impostor": 2880 * pooled}:
            failures.append(f"{name}: histograms hold {counts}")
    for failure in failures:
        print("FAILED", failure)
    print(f"{len(present) + 1} DET curves and histograms checked, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
