"""decode_many and encode_many let other threads run while the cipher works."""

import threading
import time

import varnok


def longest_stall(call):
    """Runs call() in another thread and notes how long this thread goes
    without running at a stretch while it runs. Returns (longest stall, the
    call's span)."""
    started = threading.Event()
    returned = threading.Event()
    times = {}

    def work():
        times["start"] = time.perf_counter()
        started.set()
        call()
        times["end"] = time.perf_counter()
        returned.set()

    worker = threading.Thread(target=work)
    worker.start()
    started.wait()
    samples = []
    while not returned.is_set():
        samples.append(time.perf_counter())
    worker.join()
    points = [times["start"], *[t for t in samples if times["start"] < t < times["end"]],
              times["end"]]
    return max(b - a for a, b in zip(points, points[1:])), times["end"] - times["start"]


# One large item, so that the cipher's run is one long stretch. Holding the
# GIL, the call stalls this thread for all of its span (measured: over 95%);
# releasing it, only while the item is copied in and the result built
# (measured: 20-40%).


def test_encode_many_releases_the_gil():
    text = bytes(range(1, 256)) * (1 << 18)  # 64 MiB, about 70 ms of encoding
    stall, span = longest_stall(lambda: varnok.encode_many([text], b"key"))
    assert span > 0.05 and stall < 0.75 * span, (stall, span)


def test_decode_many_releases_the_gil():
    # Pairs that are not hexadecimal take the decoder's slowest path.
    cipher = "00" + "GG" * (1 << 26)
    stall, span = longest_stall(lambda: varnok.decode_many([cipher], b"key"))
    assert span > 0.05 and stall < 0.75 * span, (stall, span)


def test_threads_at_once_give_the_same_results():
    ciphers = varnok.encode_many([b"text %d" % i for i in range(20000)], b"key")
    expected = varnok.decode_many(ciphers, b"key")
    results = [None] * 8

    def run(slot):
        results[slot] = varnok.decode_many(ciphers, b"key")

    threads = [threading.Thread(target=run, args=(i,)) for i in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(r == expected for r in results)
