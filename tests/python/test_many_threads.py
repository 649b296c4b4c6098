"""threads= on the *_many functions: the same results and the same errors
whatever the number of threads, over chunks cut into parts."""

import os
import subprocess
import sys
import textwrap

import pytest

import varnok

KEY = b"secret"


def items():
    """60,000 items over several chunks: short and long texts, missing
    values, and cipher texts damaged in every way a decoder meets."""
    texts = [b"item %d " % i + b"x" * (i % 97) for i in range(60000)]
    ciphers = [varnok.encode(t, KEY) for t in texts[:5000]] + varnok.encode_many(texts[5000:], KEY)
    for i in range(0, len(ciphers), 1009):
        ciphers[i] = "ZZ" + ciphers[i][2:]
    for i in range(3, len(ciphers), 997):
        ciphers[i] = ciphers[i].lower()
    for i in range(5, len(ciphers), 991):
        ciphers[i] += "F"
    for i in range(7, len(ciphers), 5003):
        ciphers[i] = None
    return texts, ciphers


THREADS = (3, 8, 0)


def test_decode_rekey_check_are_the_same_on_any_number_of_threads():
    _, ciphers = items()
    calls = [
        lambda t: varnok.decode_many(ciphers, KEY, errors="none", threads=t),
        lambda t: varnok.decode_many(ciphers, KEY, errors="none", strict=True, threads=t),
        lambda t: varnok.decode_many(ciphers, "secret", codepage="cp1252", errors="none",
                                     threads=t),
        lambda t: [None if c is None else varnok.decode(c, b"new")
                   for c in varnok.rekey_many(ciphers, KEY, b"new", errors="none", threads=t)],
        lambda t: varnok.check_many(ciphers, threads=t),
    ]
    for call in calls:
        one = call(1)
        assert None in one
        for threads in THREADS:
            assert call(threads) == one


def test_the_first_failure_is_raised_whatever_the_threads():
    texts, _ = items()
    good = varnok.encode_many(texts, KEY)
    good[45000] = "Q"
    good[50000] = "R"
    for threads in (1,) + THREADS:
        with pytest.raises(varnok.ConvertError) as raised:
            varnok.decode_many(good, KEY, threads=threads)
        assert str(raised.value) == "'$Q' is not a valid integer value"
        assert raised.value.__notes__ == ["at item 45000"]


def test_encode_comes_back_whatever_the_threads():
    texts, _ = items()
    texts[100] = None
    for threads in (1,) + THREADS:
        ciphers = varnok.encode_many(texts, KEY, threads=threads)
        assert ciphers[100] is None
        assert [len(c) for c in ciphers if c is not None] == [
            2 + 2 * len(t) for t in texts if t is not None]
        back = varnok.decode_many(ciphers, KEY, threads=threads)
        assert back == texts


@pytest.mark.parametrize("threads", [-1, 1025])
def test_a_thread_count_is_zero_to_1024(threads):
    with pytest.raises(ValueError, match="threads must be 0"):
        varnok.decode_many([], KEY, threads=threads)


@pytest.mark.skipif(bool(os.environ.get("VARNOK_SANITIZED")),
                    reason="the sanitizer's run-time takes the address space the test caps")
def test_threads_that_cannot_be_started_are_an_error():
    # In a child with its address space capped, 1024 threads' stacks cannot
    # all be had: a RuntimeError, and the module goes on working.
    script = textwrap.dedent(
        """
        import resource
        import varnok
        soft, hard = resource.getrlimit(resource.RLIMIT_AS)
        with open("/proc/self/statm") as f:
            used = int(f.read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (used + (256 << 20), hard))
        try:
            varnok.decode_many(["00"] * 100, b"", threads=1024)
        except RuntimeError:
            pass
        else:
            raise SystemExit("all 1024 threads started")
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
        assert varnok.decode_many(["00100317"] * 3000, b"", threads=4) == [b"abc"] * 3000
        print("ok")
        """
    )
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0 and done.stdout == "ok\n", done.stderr
