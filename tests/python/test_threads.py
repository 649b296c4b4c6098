"""decode_many and encode_many let other threads run while the cipher works."""

import threading
import time

import varnok


def longest_stall(call, items):
    """Runs call(iterable) in another thread and, from when the call has read
    its last item until it returns, notes how long this thread goes without
    running at a stretch. Returns (longest stall, that span)."""
    read = threading.Event()
    returned = threading.Event()
    times = {}

    def gen():
        yield from items
        times["read"] = time.perf_counter()
        read.set()

    def work():
        call(gen())
        times["returned"] = time.perf_counter()
        returned.set()

    worker = threading.Thread(target=work)
    worker.start()
    read.wait()
    samples = []
    while not returned.is_set():
        samples.append(time.perf_counter())
    worker.join()
    points = [times["read"], *[t for t in samples if times["read"] < t < times["returned"]],
              times["returned"]]
    return max(b - a for a, b in zip(points, points[1:])), times["returned"] - times["read"]


# Holding the GIL, a call stalls this thread for all of the span (measured:
# 95-99%); releasing it, only while the results are built (20-40%).


def test_encode_many_releases_the_gil():
    # About 0.15 s of encoding; the results are built with the GIL held.
    text = bytes(range(1, 256)) * 4112
    stall, span = longest_stall(lambda it: varnok.encode_many(it, b"key"), [text] * 128)
    assert span > 0.05 and stall < 0.75 * span, (stall, span)


def test_decode_many_releases_the_gil():
    # Pairs that are not hexadecimal take the decoder's slowest path.
    cipher = "00" + "GG" * (1 << 20)
    stall, span = longest_stall(lambda it: varnok.decode_many(it, b"key"), [cipher] * 128)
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
