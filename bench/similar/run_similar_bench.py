#!/usr/bin/env python3
"""The similar-photo search against a labelled set made from seed photos.

Builds, under WORK, a set from Debian's opencv-doc sample photographs: each
seed photo with its copies (resized, re-encoded, converted to other formats,
turned and mirrored without loss, turned by EXIF orientation only, metadata
edited, cropped) under one label, and hard negatives under labels of their
own: the other seed photos (among them different shots of the same scene:
stereo pairs, the calibration board series, exposure pairs) and near-uniform
skies and walls, with a few copies of each. Runs `quorvane-scan --similar` on
it and reports recall per transform (copy grouped with its original), pair
precision (pairs grouped that share a label), then speed on generated 12-megapixel JPEGs (photos per
second, warm page cache, no signature cache) and the rescan time of an
unchanged tree with a warm signature cache, with peak memory from
/usr/bin/time.

Usage: run_similar_bench.py QUORVANE_SCAN WORK [--seeds DIR] [--big N]
       [--rescan N] [--repeat N] [--skip-set] [--reuse-set] [--skip-speed]
QUORVANE_SCAN is build/<dir>/cli/quorvane-scan of a build with
-DQUORVANE_BUILD_BENCH=ON: the rescan run starts make_small_photos and
bench_similar_grouping from build/<dir>/bench/similar. See README.md.
Tools: convert-im6.q16 (imagemagick), jpegtran (libjpeg-turbo-progs), cwebp
(webp), heif-enc (libheif-examples), avifenc (libavif-bin), cjxl
(libjxl-tools), exiv2, /usr/bin/time.
"""
import argparse
import glob
import hashlib
import json
import itertools
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

CONVERT = "convert-im6.q16"

# Seeds left out: a copy edited on purpose (error level analysis), whose
# label would be ambiguous.
EXCLUDED_SEEDS = {"ela_modified.jpg"}

# The copies also made of each plain sky and wall.
FLAT_TRANSFORMS = ["resize 50%", "JPEG q70", "PNG", "rotate 90 (jpegtran)"]


def run(cmd, **kw):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def transforms():
    """name -> (output suffix, function(src, dst))."""

    def convert(*args, suffix=".jpg"):
        return suffix, lambda s, d: run([CONVERT, s, *args, d])

    def jpegtran(*args):
        return ".jpg", lambda s, d: run(["jpegtran", "-copy", "all", "-trim", *args,
                                         "-outfile", d, s])

    def exif_orientation(value):
        def make(s, d):
            shutil.copyfile(s, d)
            run(["exiv2", "-M", f"set Exif.Image.Orientation Short {value}", "mo", d])
        return ".jpg", make

    def metadata(s, d):
        shutil.copyfile(s, d)
        run(["exiv2", "-M", "set Exif.Image.Artist Someone Else",
             "-M", "set Exif.Image.ImageDescription Edited in a viewer",
             "-M", "set Xmp.xmp.Rating 5", "-M", "set Iptc.Application2.Keywords holiday",
             "mo", d])

    def via_png(tool_args, suffix):
        def make(s, d):
            png = d + ".src.png"
            run([CONVERT, s, png])
            try:
                run([a.replace("{in}", png).replace("{out}", d) for a in tool_args])
            finally:
                os.remove(png)
        return suffix, make

    def crop(percent):
        keep = 100 - percent
        return convert("-gravity", "center", "-crop", f"{keep}%x{keep}%+0+0", "+repage",
                       "-quality", "92")

    return {
        "resize 50%": convert("-resize", "50%", "-quality", "92"),
        "resize 25%": convert("-resize", "25%", "-quality", "92"),
        "resize 12.5%": convert("-resize", "12.5%", "-quality", "92"),
        "JPEG q90": convert("-quality", "90"),
        "JPEG q70": convert("-quality", "70"),
        "JPEG q50": convert("-quality", "50"),
        "JPEG q30": convert("-quality", "30"),
        "PNG": convert(suffix=".png"),
        "WebP": via_png(["cwebp", "-quiet", "-q", "75", "{in}", "-o", "{out}"], ".webp"),
        "HEIC": via_png(["heif-enc", "-q", "60", "{in}", "-o", "{out}"], ".heic"),
        "AVIF": via_png(["avifenc", "-s", "8", "--min", "20", "--max", "40", "{in}", "{out}"], ".avif"),
        "JXL": via_png(["cjxl", "-d", "1.5", "{in}", "{out}"], ".jxl"),
        "rotate 90 (jpegtran)": jpegtran("-rotate", "90"),
        "rotate 180 (jpegtran)": jpegtran("-rotate", "180"),
        "rotate 270 (jpegtran)": jpegtran("-rotate", "270"),
        "mirror (jpegtran)": jpegtran("-flip", "horizontal"),
        "EXIF orientation 6": exif_orientation(6),
        "EXIF orientation 3": exif_orientation(3),
        "EXIF orientation 8": exif_orientation(8),
        "EXIF orientation 2": exif_orientation(2),
        "metadata edited": (".jpg", metadata),
        "crop 5%": crop(5),
        "crop 10%": crop(10),
    }


def build_set(seeds_dir, root):
    """Returns {path: (label, transform or None)}."""
    if os.path.isdir(root):
        shutil.rmtree(root)
    os.makedirs(root)
    labels = {}
    seen = {}
    seeds = []
    for path in sorted(glob.glob(os.path.join(seeds_dir, "*.jpg"))):
        name = os.path.basename(path)
        digest = hashlib.sha256(open(path, "rb").read()).hexdigest()
        if name in EXCLUDED_SEEDS or digest in seen:
            continue
        seen[digest] = name
        seeds.append(path)
    table = transforms()
    for i, seed in enumerate(seeds):
        label = f"seed:{os.path.basename(seed)}"
        folder = os.path.join(root, f"s{i:02d}")
        os.makedirs(folder)
        original = os.path.join(folder, "original.jpg")
        shutil.copyfile(seed, original)
        labels[original] = (label, None)
        for t, (suffix, make) in table.items():
            dst = os.path.join(folder, re.sub(r"[^A-Za-z0-9]+", "_", t).strip("_") + suffix)
            try:
                make(original, dst)
            except subprocess.CalledProcessError as e:
                print(f"warning: {t} of {seed} failed: {e}", file=sys.stderr)
                continue
            labels[dst] = (label, t)
    # Near-uniform skies and walls: each its own picture.
    negatives = os.path.join(root, "uniform")
    os.makedirs(negatives)
    made = []
    for k in range(6):
        made.append((f"plasma{k}.jpg", ["-seed", str(k + 1), "-size", "1024x768",
                                        "plasma:fractal", "-blur", "0x12", "-modulate",
                                        "100,20"]))
    for k, (a, b) in enumerate([("skyblue", "white"), ("lightblue", "lightsteelblue"),
                                ("gray80", "gray70"), ("beige", "wheat"),
                                ("white", "gray90"), ("navy", "royalblue")]):
        made.append((f"gradient{k}.jpg", ["-seed", str(100 + k), "-size", "1024x768",
                                          f"gradient:{a}-{b}", "-attenuate", "0.4",
                                          "+noise", "Gaussian"]))
    for k in range(4):
        made.append((f"wall{k}.jpg", ["-seed", str(200 + k), "-size", "1024x768",
                                      f"xc:gray{60 + 5 * k}", "-attenuate", "0.6",
                                      "+noise", "Gaussian", "-blur", "0x1"]))
    for name, args in made:
        dst = os.path.join(negatives, name)
        run([CONVERT, *args, "-quality", "90", dst])
        labels[dst] = (f"uniform:{name}", None)
        # Copies of a plain photo must find it, and only it.
        for t in FLAT_TRANSFORMS:
            suffix, make = table[t]
            copy = os.path.join(negatives, re.sub(r"[^A-Za-z0-9]+", "_", f"{name} {t}") + suffix)
            make(dst, copy)
            labels[copy] = (f"uniform:{name}", f"plain: {t}")
    with open(os.path.join(root, "..", "labels.json"), "w") as f:
        json.dump(labels, f)
    return labels


def scan(scan_bin, folder, config_home, extra=()):
    env = dict(os.environ, XDG_CONFIG_HOME=config_home)
    cmd = ["/usr/bin/time", "-f", "%e %M %U %S", scan_bin, "--similar", "--quiet",
           "--max-results", "0", "--formats",
           "*.jpg;*.jpeg;*.png;*.webp;*.heic;*.avif;*.jxl;*.pgm;", *extra, folder]
    p = subprocess.run(cmd, env=env, capture_output=True, text=True, check=True)
    lines = p.stderr.strip().splitlines()
    seconds, peak_kb, user, system = lines[-1].split()
    summary = next((l for l in lines if l.startswith("photos ")), "")
    scan.cpu_seconds = float(user) + float(system)
    return p.stdout, summary, float(seconds), int(peak_kb)


def parse_groups(report):
    groups, current = [], None
    for line in report.splitlines():
        if line.startswith("Duplicate Group: "):
            current = []
            groups.append(current)
        elif line.startswith("    ") and current is not None:
            current.append(line[4:])
    return groups


def quality_table(scan_bin, work, seeds_dir, reuse):
    root = os.path.join(work, "set")
    t0 = time.time()
    saved = os.path.join(work, "labels.json")
    if reuse and os.path.exists(saved):
        labels = {p: tuple(v) for p, v in json.load(open(saved)).items()}
    else:
        labels = build_set(seeds_dir, root)
        print(f"set: {len(labels)} photos built in {time.time() - t0:.0f} s", file=sys.stderr)
    config = os.path.join(work, "config-set")
    shutil.rmtree(config, ignore_errors=True)
    report, summary, seconds, peak = scan(scan_bin, root, config)
    groups = parse_groups(report)
    group_of = {}
    for g, members in enumerate(groups):
        for m in members:
            group_of[m] = g

    # Recall: the copy in its original's group.
    per = {}
    originals = {lab: p for p, (lab, t) in labels.items() if t is None}
    for path, (label, t) in labels.items():
        if t is None:
            continue
        orig = originals[label]
        hit = path in group_of and group_of.get(orig) == group_of[path]
        n, h = per.get(t, (0, 0))
        per[t] = (n + 1, h + int(hit))
    # Pair precision over every pair grouped together.
    grouped_pairs = true_pairs = 0
    false_pairs = []
    for members in groups:
        for a, b in itertools.combinations(members, 2):
            grouped_pairs += 1
            if labels.get(a, ("?",))[0] == labels.get(b, ("!",))[0]:
                true_pairs += 1
            else:
                false_pairs.append((a, b))
    print(f"\n{summary}; {seconds:.1f} s, peak {peak / 1024:.0f} MB\n")
    print("| transform | copies | found | recall | target |")
    print("|---|---:|---:|---:|---:|")
    for t in [*transforms(), *(f"plain: {t}" for t in FLAT_TRANSFORMS)]:
        n, h = per.get(t, (0, 0))
        target = 0.80 if t.startswith("crop") else 0.98
        rec = h / n if n else float("nan")
        mark = "" if rec >= target else " **below**"
        print(f"| {t} | {n} | {h} | {rec:.3f}{mark} | {target:.2f} |")
    precision = true_pairs / grouped_pairs if grouped_pairs else 1.0
    print(f"\npair precision: {true_pairs}/{grouped_pairs} = {precision:.4f} (target 0.999)")
    # False pairs by the two pictures they join.
    joined = {}
    for a, b in false_pairs:
        key = tuple(sorted((labels.get(a, ("?",))[0], labels.get(b, ("?",))[0])))
        joined[key] = joined.get(key, 0) + 1
    for (la, lb), n in sorted(joined.items(), key=lambda kv: -kv[1]):
        print(f"  {n} false pairs join {la} and {lb}")


def speed(scan_bin, work, seeds_dir, big, rescan, repeat):
    if big == 0:
        return rescan_time(scan_bin, work, rescan, repeat)
    # 12-megapixel JPEGs: seeds enlarged to 4240x2832 with grain, so that their
    # entropy is that of a camera's photo, each made once and copied with one
    # changed comment so every file is its own.
    big_dir = os.path.join(work, "big")
    if not os.path.isdir(big_dir) or len(os.listdir(big_dir)) != big:
        shutil.rmtree(big_dir, ignore_errors=True)
        os.makedirs(big_dir)
        seeds = sorted(glob.glob(os.path.join(seeds_dir, "*.jpg")))[:12]
        bases = []
        for i, s in enumerate(seeds):
            dst = os.path.join(work, f"big-base{i}.jpg")
            run([CONVERT, s, "-resize", "4240x2832!", "-attenuate", "0.5", "+noise",
                 "Gaussian", "-quality", "90", dst])
            bases.append(dst)
        for k in range(big):
            data = open(bases[k % len(bases)], "rb").read()
            # A COM segment after SOI makes each file's bytes its own.
            com = b"\xff\xfe" + (len(b"%08d" % k) + 2).to_bytes(2, "big") + b"%08d" % k
            open(os.path.join(big_dir, f"p{k:05d}.jpg"), "wb").write(data[:2] + com + data[2:])
    mp = 4240 * 2832 / 1e6
    cold_cfg = os.path.join(work, "config-none")
    scan(scan_bin, big_dir, cold_cfg, ["--no-cache"])  # page cache warm
    rates = []
    cpu_rates = []
    peaks = []
    for _ in range(repeat):
        _, summary, seconds, peak = scan(scan_bin, big_dir, cold_cfg, ["--no-cache"])
        rates.append(big / seconds)
        cpu_rates.append(big / scan.cpu_seconds)
        peaks.append(peak)
    # The same files through djpeg at 1/8 scale to grayscale, one after the
    # other: the least any decoder of these files has to do, as a baseline on
    # a machine that others share.
    djpeg_rates = []
    files = sorted(glob.glob(os.path.join(big_dir, "*.jpg")))
    for _ in range(repeat):
        t0 = time.time()
        for f in files:
            run(["djpeg", "-scale", "1/8", "-grayscale", "-outfile", os.devnull, f])
        djpeg_rates.append(big / (time.time() - t0))
    print(f"\n{big} JPEGs of {mp:.1f} MP, decoded and signed (no signature cache), "
          f"{repeat} runs: median {statistics.median(rates):.1f} photos/s wall "
          f"(runs {', '.join(f'{r:.1f}' for r in rates)}), "
          f"{statistics.median(cpu_rates):.1f} photos per processor second "
          f"(so {2 * statistics.median(cpu_rates):.1f}/s on two free cores), "
          f"peak {max(peaks) / 1024:.0f} MB (target 60 photos/s); baseline djpeg -scale 1/8 "
          f"-grayscale one file after another: median {statistics.median(djpeg_rates):.1f} "
          f"photos/s, ratio {statistics.median(rates) / statistics.median(djpeg_rates):.2f}")

    rescan_time(scan_bin, work, rescan, repeat)


def collect_time(scan_bin, folder, config_home):
    """Wall seconds of the walk alone (quorvane-scan --collect-only)."""
    env = dict(os.environ, XDG_CONFIG_HOME=config_home)
    t0 = time.time()
    subprocess.run([scan_bin, "--collect-only", "--quiet", "--formats", "*.jpg;", folder],
                   env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.time() - t0


def rescan_time(scan_bin, work, rescan, repeat):
    # Rescan: many small photos, each a different picture (copies of one
    # picture would all fall in one group, whose members are all compared
    # with each other), made by make_small_photos (160x120 JPEGs, a gradient
    # sky and a dozen shapes placed by the photo's number), signed once, then
    # scanned again unchanged.
    tools = os.path.join(os.path.dirname(os.path.dirname(scan_bin)), "bench", "similar")
    small_dir = os.path.join(work, "many")
    made = os.path.join(work, "many.count")
    if not (os.path.exists(made) and open(made).read() == str(rescan)):
        shutil.rmtree(small_dir, ignore_errors=True)
        t0 = time.time()
        run([os.path.join(tools, "make_small_photos"), small_dir, str(rescan)])
        open(made, "w").write(str(rescan))
        print(f"{rescan} small photos made in {time.time() - t0:.0f} s", file=sys.stderr)
    cfg = os.path.join(work, "config-rescan")
    shutil.rmtree(cfg, ignore_errors=True)
    _, first, first_s, first_peak = scan(scan_bin, small_dir, cfg)
    times = []
    cpus = []
    walks = []
    summary = ""
    peak = 0
    for _ in range(repeat):
        walks.append(collect_time(scan_bin, small_dir, cfg))
        _, summary, seconds, p = scan(scan_bin, small_dir, cfg)
        times.append(seconds)
        cpus.append(scan.cpu_seconds)
        peak = max(peak, p)
    # Grouping alone, on the signatures the cache now holds.
    out = subprocess.run([os.path.join(tools, "bench_similar_grouping"), "--cache",
                          os.path.join(cfg, "Quorvane", "similar-cache.sqlite"), str(repeat)],
                         check=True, capture_output=True, text=True).stdout
    grouping = int(re.search(r"grouping ms: median (\d+)", out).group(1)) / 1000
    med = statistics.median(times)
    walk = statistics.median(walks)
    scale = 100000 / rescan
    print(f"\nrescan of {rescan} unchanged photos: first run {first_s:.1f} s ({first}), "
          f"peak {first_peak / 1024:.0f} MB; warm rescan median {med:.2f} s "
          f"(runs {', '.join(f'{t:.2f}' for t in times)}; {summary}), peak {peak / 1024:.0f} MB "
          f"(target 1024 MB at 100,000); of it walk {walk:.2f} s (--collect-only), grouping "
          f"{grouping:.2f} s (bench_similar_grouping --cache), cache lookups and the rest "
          f"{max(0.0, med - walk - grouping):.2f} s; scaled to 100,000: {med * scale:.1f} s "
          f"(target 10 s); processor time median {statistics.median(cpus):.2f} s, scaled "
          f"{statistics.median(cpus) * scale:.1f} s")


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("scan_bin")
    ap.add_argument("work")
    ap.add_argument("--seeds", default="/usr/share/doc/opencv-doc/examples/data")
    ap.add_argument("--big", type=int, default=200, help="12-MP JPEGs for the speed run")
    ap.add_argument("--rescan", type=int, default=100000, help="photos for the rescan run")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--skip-set", action="store_true")
    ap.add_argument("--reuse-set", action="store_true", help="the set WORK holds from a run before")
    ap.add_argument("--skip-speed", action="store_true")
    args = ap.parse_args()
    scan_bin = os.path.abspath(args.scan_bin)
    os.makedirs(args.work, exist_ok=True)
    if not args.skip_set:
        quality_table(scan_bin, args.work, args.seeds, args.reuse_set)
    if not args.skip_speed:
        speed(scan_bin, args.work, args.seeds, args.big, args.rescan, args.repeat)


if __name__ == "__main__":
    main()
