"""The varnok tool on one and on eight threads against coreutils' basenc, and
the Python module's *_many on eight threads against one, in one run, rounds
interleaved so that every program sees the same machine; then a chart of
throughput against threads and against item size.

    threads_bench.py --tool PATH --module-dir DIR [--rounds 5] [--json FILE] [--chart FILE]

Rows that need eight threads are measured only where this process may run on
at least eight cores; elsewhere they are printed as not measured.
"""

import argparse
import json
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

KEY = "benchmark key"
MIB = 1 << 20
SHORT_ITEMS = 2_000_000
PYTHON_ITEMS = 1_000_000

# (name, measured, target, "at most" or "at least")
TARGETS = [
    ("-T 1, one 64 MiB item, encode / basenc -w0", 1.2, "at most"),
    ("-T 1, one 64 MiB item, basenc -d / decode", 25, "at least"),
    ("-T 1, 2,000,000 items of 6-40 bytes, encode / basenc -w0", 1.25, "at most"),
    ("-T 1, 2,000,000 items of 6-40 bytes, basenc -d / decode", 7, "at least"),
    ("-T 8, one 64 MiB item, encode / basenc -w0", 0.4, "at most"),
    ("-T 8, one 64 MiB item, basenc -d / decode", 40, "at least"),
    ("-T 8, 2,000,000 items of 6-40 bytes, encode / basenc -w0", 0.5, "at most"),
    ("-T 8, 2,000,000 items of 6-40 bytes, basenc -d / decode", 15, "at least"),
    ("Python decode_many, threads=1 / threads=8, 1,000,000 items", 3, "at least"),
    ("Python encode_many, threads=1 / threads=8, 1,000,000 items", 3, "at least"),
]


def cores():
    return len(os.sched_getaffinity(0))


LETTERS = b"abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,-"
TO_LETTERS = bytes(LETTERS[b % len(LETTERS)] for b in range(256))


def text_bytes(rng, size):
    """`size` bytes of letters, digits and punctuation."""
    return rng.randbytes(size).translate(TO_LETTERS)


def short_texts(count, seed=17):
    rng = random.Random(seed)
    pool = text_bytes(rng, 1 << 20)
    texts = []
    for _ in range(count):
        length = rng.randint(6, 40)
        at = rng.randrange(len(pool) - length)
        texts.append(pool[at:at + length])
    return texts


def run(argv, stdin_path, env):
    """Seconds from start to exit, standard output thrown away."""
    with open(stdin_path, "rb") as stdin, open(os.devnull, "wb") as stdout:
        start = time.perf_counter()
        subprocess.run(argv, stdin=stdin, stdout=stdout, env=env, check=True)
        return time.perf_counter() - start


class Files:
    """The inputs, written once: texts one a line, and their cipher texts."""

    def __init__(self, scratch, tool, env):
        self.scratch = scratch
        self.tool = tool
        self.env = env

    def path(self, name):
        return os.path.join(self.scratch, name)

    def write(self, name, lines):
        with open(self.path(name), "wb") as f:
            for line in lines:
                f.write(line)
                f.write(b"\n")
        return self.path(name)

    def cipher_of(self, text_name):
        out = self.path(text_name + ".cipher")
        with open(self.path(text_name), "rb") as stdin, open(out, "wb") as stdout:
            subprocess.run([self.tool, "encode", "--key-env", "VARNOK_BENCH_KEY", "-T", "0"],
                           stdin=stdin, stdout=stdout, env=self.env, check=True)
        return out


def medians(rows, rounds):
    """rows: {label: (argv, stdin)}; the median seconds of each, rounds
    interleaved."""
    times = {label: [] for label in rows}
    for _ in range(rounds):
        for label, (argv, stdin, env) in rows.items():
            times[label].append(run(argv, stdin, env))
    return {label: statistics.median(t) for label, t in times.items()}


def python_rows(module_dir, rounds, can_eight):
    sys.path.insert(0, module_dir)
    import varnok  # noqa: E402 (the module just built)

    texts = short_texts(PYTHON_ITEMS, seed=5)
    key = KEY.encode()
    ciphers = varnok.encode_many(texts, key)
    times = {}
    for _ in range(rounds):
        for name, call in (("decode_many", lambda t: varnok.decode_many(ciphers, key, threads=t)),
                           ("encode_many", lambda t: varnok.encode_many(texts, key, threads=t))):
            for threads in (1, 8) if can_eight else (1,):
                start = time.perf_counter()
                call(threads)
                times.setdefault((name, threads), []).append(time.perf_counter() - start)
    return {k: statistics.median(v) for k, v in times.items()}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--basenc", default="basenc")
    parser.add_argument("--module-dir")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--json")
    parser.add_argument("--chart")
    args = parser.parse_args()

    n_cores = cores()
    can_eight = n_cores >= 8
    env = dict(os.environ, VARNOK_BENCH_KEY=KEY)
    results = {"cores": n_cores, "rows": [], "medians": {}, "sweep": {}}

    with tempfile.TemporaryDirectory(prefix="varnok-threads-bench-") as scratch:
        files = Files(scratch, args.tool, env)
        rng = random.Random(3)
        big = text_bytes(rng, 64 * MIB)
        big_text = files.write("big", [big])
        del big
        short_text = files.write("short", short_texts(SHORT_ITEMS))
        big_cipher = files.cipher_of("big")
        short_cipher = files.cipher_of("short")

        def tool(mode, threads):
            return [args.tool, mode, "--key-env", "VARNOK_BENCH_KEY", "-T", str(threads)]

        thread_counts = [1, 2, 4, 8] if can_eight else [t for t in (1, 2, 4) if t <= n_cores]
        rows = {}
        for label, text, cipher in (("64MiB", big_text, big_cipher),
                                    ("2M-short", short_text, short_cipher)):
            rows[f"basenc encode {label}"] = ([args.basenc, "--base16", "-w0"], text, env)
            rows[f"basenc decode {label}"] = ([args.basenc, "--base16", "-d"], cipher, env)
            for t in thread_counts:
                rows[f"varnok encode {label} -T {t}"] = (tool("encode", t), text, env)
                rows[f"varnok decode {label} -T {t}"] = (tool("decode", t), cipher, env)
        found = medians(rows, args.rounds)
        results["medians"] = found

        def ratio(a, b):
            return found[a] / found[b] if a in found and b in found else None

        measured = []
        for t in (1, 8):
            for label in ("64MiB", "2M-short"):
                measured.append(ratio(f"varnok encode {label} -T {t}", f"basenc encode {label}"))
                measured.append(ratio(f"basenc decode {label}", f"varnok decode {label} -T {t}"))

        # Throughput against item size: 32 MiB of items of one size each.
        sizes = [8, 32, 128, 512, 4096, 65536, MIB, 32 * MIB]
        sweep_threads = [1, 8] if can_eight else [1]
        sweep = {}
        for size in sizes:
            count = 32 * MIB // size
            line = text_bytes(rng, size)
            text = files.write(f"size{size}", [line] * count)
            cipher = files.cipher_of(f"size{size}")
            sized = {("basenc", "encode", 0): ([args.basenc, "--base16", "-w0"], text, env),
                     ("basenc", "decode", 0): ([args.basenc, "--base16", "-d"], cipher, env)}
            for t in sweep_threads:
                sized[("varnok", "encode", t)] = (tool("encode", t), text, env)
                sized[("varnok", "decode", t)] = (tool("decode", t), cipher, env)
            got = medians(sized, max(1, args.rounds // 2))
            for (program, mode, t), seconds in got.items():
                # Throughput in text bytes a second, the same for both ways.
                sweep.setdefault(f"{program} {mode}" + (f" -T {t}" if t else ""), {})[size] = (
                    count * size / seconds / MIB)
            os.remove(text)
            os.remove(cipher)
        results["sweep"] = sweep
        results["threads"] = {
            f"{label} {mode}": {t: (64 * MIB if label == "64MiB" else os.path.getsize(short_text))
                                / found[f"varnok {mode} {label} -T {t}"] / MIB
                                for t in thread_counts}
            for label in ("64MiB", "2M-short") for mode in ("encode", "decode")}
        results["basenc"] = {
            f"{label} {mode}": (64 * MIB if label == "64MiB" else os.path.getsize(short_text))
            / found[f"basenc {mode} {label}"] / MIB
            for label in ("64MiB", "2M-short") for mode in ("encode", "decode")}

    if args.module_dir:
        py = python_rows(args.module_dir, args.rounds, can_eight)
        results["python"] = {f"{k[0]} threads={k[1]}": v for k, v in py.items()}
        for name in ("decode_many", "encode_many"):
            one, eight = py.get((name, 1)), py.get((name, 8))
            measured.append(one / eight if one and eight else None)
    else:
        measured += [None, None]

    print(f"== the tool and the Python module on threads ({n_cores} cores here)")
    print(f"{'row':62} {'measured':>10}  target")
    for (name, target, bound), value in zip(TARGETS, measured):
        if value is None:
            shown, verdict = "not measured", f"(needs 8 cores; {n_cores} here)" if not can_eight \
                else "(not run)"
        else:
            met = value <= target if bound == "at most" else value >= target
            shown, verdict = f"{value:.2f}x", "met" if met else "missed"
        print(f"{name:62} {shown:>10}  {bound} {target}x, {verdict}")
        results["rows"].append({"row": name, "measured": value, "target": target, "bound": bound})
    print("medians (s):")
    for label, seconds in sorted(results["medians"].items()):
        print(f"  {label:40} {seconds:8.3f}")
    for label, seconds in sorted(results.get("python", {}).items()):
        print(f"  python {label:33} {seconds:8.3f}")

    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)
        print(f"JSON: {args.json}")
    if args.chart:
        chart(results, args.chart)
        print(f"Chart: {args.chart}")


def size_name(size):
    for unit, name in ((MIB, "M"), (1024, "K")):
        if size >= unit and size % unit == 0:
            return f"{size // unit}{name}"
    return str(size)


def chart(results, path):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, (left, right) = plt.subplots(1, 2, figsize=(13, 5.2))
    colours = {"encode": "tab:blue", "decode": "tab:orange"}
    for key, points in results["threads"].items():
        label, mode = key.split()
        xs = sorted(int(t) for t in points)
        left.plot(xs, [points[t] for t in xs], marker="o", color=colours[mode],
                  linestyle="-" if label == "64MiB" else "--", label=f"varnok {mode}, {label}")
    for key, value in results["basenc"].items():
        label, mode = key.split()
        left.axhline(value, color=colours[mode], alpha=0.4,
                     linestyle="-" if label == "64MiB" else "--", linewidth=1)
        left.annotate(f"basenc {mode}, {label}", (1, value), fontsize=7, alpha=0.7,
                      xytext=(2, 2), textcoords="offset points")
    left.set_xscale("log", base=2)
    ticks = sorted({int(t) for points in results["threads"].values() for t in points})
    left.set_xticks(ticks, [str(t) for t in ticks])
    left.set_yscale("log")
    left.set_xlabel("threads (-T)")
    left.set_ylabel("MiB of text a second (start to exit)")
    left.set_title("Throughput against threads")
    left.legend(fontsize=8)
    left.grid(True, which="both", alpha=0.3)

    styles = {"varnok": "-", "basenc": ":"}
    for key, points in results["sweep"].items():
        program, mode = key.split()[:2]
        xs = sorted(int(s) for s in points)
        right.plot(xs, [points[s] for s in xs], marker=".", color=colours[mode],
                   linestyle=styles[program], alpha=0.5 if key.endswith("-T 1") else 1.0,
                   label=key)
    right.set_xscale("log", base=2)
    sizes = sorted({int(size) for points in results["sweep"].values() for size in points})
    right.set_xticks(sizes, [size_name(size) for size in sizes])
    right.set_yscale("log")
    right.set_xlabel("bytes an item (32 MiB of items in all)")
    right.set_ylabel("MiB of text a second (start to exit)")
    right.set_title("Throughput against item size")
    right.legend(fontsize=8)
    right.grid(True, which="both", alpha=0.3)
    fig.suptitle(f"varnok and basenc --base16, start to exit, medians of interleaved runs; "
                 f"{results['cores']} cores", fontsize=11)
    fig.tight_layout()
    fig.savefig(path, dpi=110)


if __name__ == "__main__":
    main()
