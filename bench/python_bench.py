"""The Python module's encode_many and decode_many over a million short items,
against the C++ core on the same items in the same run (many_baseline),
rounds interleaved so that both see the same machine.

    python_bench.py --baseline PATH --module-dir DIR [--rounds 9] [--json FILE]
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

ITEMS = 1_000_000
KEY = b"benchmark key"


def write_items(path, items):
    with open(path, "wb") as f:
        for item in items:
            f.write(len(item).to_bytes(4, "little"))
            f.write(item)


def baseline(program, mode, items_file, key_file):
    out = subprocess.run([program, mode, items_file, key_file, "1"], check=True,
                         capture_output=True, text=True).stdout
    return dict((name, float(value)) for name, value in (line.split() for line in out.splitlines()))


def timed(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--baseline", required=True)
    parser.add_argument("--module-dir", required=True)
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--json")
    args = parser.parse_args()
    sys.path.insert(0, args.module_dir)
    import pandas as pd

    import varnok

    # Short items as the migrations meet them: 6 to 40 bytes.
    rng = random.Random(11)
    texts = [bytes(rng.randrange(1, 256) for _ in range(rng.randint(6, 40))) for _ in range(ITEMS)]
    ciphers = varnok.encode_many(texts, KEY)
    series = pd.Series(ciphers)

    times = {name: [] for name in ("encode_many", "decode_many", "decode_many_series",
                                   "core_encode", "core_encode_stream", "core_decode",
                                   "core_decode_stream")}
    with tempfile.TemporaryDirectory() as scratch:
        texts_file = os.path.join(scratch, "texts")
        ciphers_file = os.path.join(scratch, "ciphers")
        key_file = os.path.join(scratch, "key")
        write_items(texts_file, texts)
        write_items(ciphers_file, [c.encode() for c in ciphers])
        with open(key_file, "wb") as f:
            f.write(KEY)
        for _ in range(args.rounds):
            core = baseline(args.baseline, "encode", texts_file, key_file)
            times["core_encode"].append(core["oneshot"])
            times["core_encode_stream"].append(core["stream"])
            times["encode_many"].append(timed(lambda: varnok.encode_many(texts, KEY)))
            core = baseline(args.baseline, "decode", ciphers_file, key_file)
            times["core_decode"].append(core["oneshot"])
            times["core_decode_stream"].append(core["stream"])
            times["decode_many"].append(timed(lambda: varnok.decode_many(ciphers, KEY)))
            times["decode_many_series"].append(timed(lambda: varnok.decode_many(series, KEY)))

    median = {name: statistics.median(values) for name, values in times.items()}
    print(f"\n{'python module, 1,000,000 items of 6-40 bytes':44} {'median ms':>10}")
    for name, value in median.items():
        print(f"{name:44} {value * 1e3:10.1f}")
    figures = [
        ("encode_many / EncodeText per item", median["encode_many"] / median["core_encode"], 2.0),
        ("decode_many / DecodeText per item", median["decode_many"] / median["core_decode"], 2.0),
        ("  encode_many / Encoder reused", median["encode_many"] / median["core_encode_stream"],
         None),
        ("  decode_many / Decoder reused", median["decode_many"] / median["core_decode_stream"],
         None),
        ("  decode_many(Series) / decode_many(list)",
         median["decode_many_series"] / median["decode_many"], None),
    ]
    print(f"\n{'figure':44} {'measured':>9} {'target':>8} {'met':>4}")
    for name, value, target in figures:
        if target is None:
            print(f"{name:44} {value:8.2f}x {'(context)':>9}")
        else:
            print(f"{name:44} {value:8.2f}x {'<= %.1fx' % target:>8} "
                  f"{'yes' if value <= target else 'NO':>4}")
    print(f"(medians of {args.rounds} rounds, wall time; the core's rounds interleaved)")
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"medians_seconds": median,
                       "figures": [{"figure": n, "measured": v, "target": t}
                                   for n, v, t in figures]}, f, indent=2)


if __name__ == "__main__":
    main()
