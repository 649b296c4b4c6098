"""decode_many in a Dask cluster of two worker processes, over 200,000 rows,
against the same work done here."""

import dask.dataframe as dd
import distributed
import pandas as pd

import varnok

KEY = b"cluster key"
ROWS = 200_000


def decode_partition(part):
    # A Series on the partition's index.
    return varnok.decode_many(part["cipher"], KEY, errors="none").rename("text")


def test_map_partitions_on_a_local_cluster():
    texts = [b"row %d: " % i + bytes([1 + i % 255]) * (i % 40) for i in range(ROWS)]
    ciphers = varnok.encode_many(texts, KEY)
    ciphers[123] = "ZZ" + ciphers[123][2:]  # one unreadable row, None in both runs
    frame = pd.DataFrame({"cipher": ciphers})
    local = varnok.decode_many(frame["cipher"], KEY, errors="none")
    assert local[123] is None and local[0] == texts[0]

    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None,
                                  worker_dashboard_address=None, silence_logs=40) as cluster, \
            distributed.Client(cluster, timeout=60) as client:
        data = dd.from_pandas(frame, npartitions=16)
        data["text"] = data.map_partitions(decode_partition, meta=("text", "object"))
        future = client.compute(data["text"])
        remote = future.result(timeout=240)
        workers = client.run(lambda dask_worker: dask_worker.address)
    assert len(workers) == 2
    assert all(address.startswith("tcp://127.0.0.1:") for address in workers)
    assert remote.sort_index().tolist() == local.tolist()
