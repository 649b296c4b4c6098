"""Ctrl-C ends a long *_many call soon, at any thread count, for a list or a
Series, and leaves no thread of it running."""

import os
import signal
import threading
import time

import pandas as pd
import pytest

import varnok

KEY = b"key"
COUNT = 3_000_000


@pytest.fixture(scope="module")
def texts():
    return [b"item %d" % i for i in range(COUNT)]


@pytest.fixture(scope="module")
def ciphers(texts):
    return varnok.encode_many(texts, KEY, threads=4)


CALLS = {
    "encode_many": lambda items, threads: varnok.encode_many(items, KEY, threads=threads),
    "decode_many": lambda items, threads: varnok.decode_many(items, KEY, threads=threads),
    "check_many": lambda items, threads: varnok.check_many(items, threads=threads),
}


def threads_running():
    return len(os.listdir("/proc/self/task"))


def interrupted_after(seconds, call):
    """How long call() ran when SIGINT came after `seconds`; it must raise
    KeyboardInterrupt."""
    timer = threading.Timer(seconds, os.kill, (os.getpid(), signal.SIGINT))
    start = time.monotonic()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            call()
        return time.monotonic() - start
    finally:
        timer.cancel()
        timer.join()


@pytest.mark.parametrize("given", ["list", "series"])
@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("name", CALLS)
def test_ctrl_c_ends_the_call_between_chunks(name, threads, given, texts, ciphers):
    items = texts if name == "encode_many" else ciphers
    if given == "series":
        items = pd.Series(items, dtype=object)
    call = CALLS[name]
    before = threads_running()
    start = time.monotonic()
    call(items, threads)
    whole = time.monotonic() - start
    # Raised within a chunk or two of the signal, not at the end.
    took = interrupted_after(whole / 10, lambda: call(items, threads))
    assert took < whole / 2, (took, whole)
    assert threads_running() == before
    # The next call runs as if nothing had happened.
    again = varnok.encode_many([b"a", b"b"], KEY, threads=threads)
    assert varnok.decode_many(again, KEY, threads=threads) == [b"a", b"b"]
