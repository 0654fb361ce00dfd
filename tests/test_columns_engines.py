"""The column functions with the engines that hand them columns: pyarrow, Polars,
DuckDB, nanoarrow, NumPy, pandas and a Dask cluster of two processes. Each test
skips where its package is missing; .ci/run installs them into a venv of their own
and runs this file there (marker `engines`), and once more where nanoarrow is the
only Arrow library."""
import random

import pytest

import morlix

pytestmark = pytest.mark.engines


def values_sample(count=500, seed=1):
    rng = random.Random(seed)
    values = [bytes(rng.randrange(256) for _ in range(rng.randrange(0, 40))) for _ in range(count)]
    for i in rng.sample(range(count), count // 10):
        values[i] = None
    return values


def b64(v):
    return None if v is None else morlix.b2a_base64(v, newline=False).decode()


def test_pyarrow_layouts_slices_and_chunks():
    pa = pytest.importorskip("pyarrow")
    values = values_sample()
    want = [b64(v) for v in values]
    for type in (pa.binary(), pa.large_binary(), pa.binary_view()):
        array = pa.array(values, type)
        assert pa.array(morlix.encode_column(array, "base64")).to_pylist() == want, type
        assert pa.array(morlix.encode_column(array.slice(17, 300), "base64")).to_pylist() == want[17:317]
        chunked = pa.chunked_array([array.slice(0, 100), array.slice(100, 0), array.slice(100)])
        result = morlix.encode_column(chunked, "base64")
        assert pa.chunked_array(result).to_pylist() == want
    strings = pa.array(want, pa.string())
    for type in (pa.string(), pa.large_string(), pa.string_view()):
        decoded = morlix.decode_column(strings.cast(type), "base64")
        assert pa.array(decoded).type == pa.binary()
        assert pa.array(decoded).to_pylist() == values
    fixed = pa.array([b"abcd", None, b"\0\1\2\3"], pa.binary(4))
    assert pa.array(morlix.encode_column(fixed, "z85")).to_pylist() == [
        morlix.b2a_z85(b"abcd").decode(), None, morlix.b2a_z85(b"\0\1\2\3").decode()]
    # A requested type is honoured where it fits.
    encoded = morlix.encode_column(pa.array(values, pa.binary()), "base64")
    assert pa.array(encoded, type=pa.string_view()).type == pa.string_view()
    assert pa.array(encoded, type=pa.large_string()).to_pylist() == want
    crcs = pa.array(morlix.crc_column(pa.array(values), "crc32"))
    assert crcs.type == pa.uint32()
    assert crcs.to_pylist() == [None if v is None else morlix.crc32(v) for v in values]
    with pytest.raises(TypeError, match="not Arrow type 'l'"):
        morlix.encode_column(pa.array([1, 2]), "hex")
    with pytest.raises(morlix.Error, match="value 1: Non-hexadecimal digit found") as caught:
        morlix.decode_column(pa.array(["00", "0g", "zz"]), "hex")
    assert caught.value.index == 1
    assert pa.array(morlix.decode_column(pa.array(["00", "0g", None]), "hex", errors="null")).to_pylist() == [
        b"\0", None, None]


def test_pyarrow_stream_that_raises_mid_stream():
    pa = pytest.importorskip("pyarrow")
    schema = pa.schema([("x", pa.binary())])

    def batches():
        yield pa.record_batch([pa.array([b"a"])], schema=schema)
        raise OSError("the disk went away")

    reader = pa.RecordBatchReader.from_batches(schema, batches())
    with pytest.raises(RuntimeError, match="the disk went away"):
        morlix.encode_column(reader, "hex")
    table = pa.table({"x": pa.array([b"a", None, b"bc"])})
    assert morlix.encode_column(table, "hex").to_pylist() == ["61", None, "6263"]
    with pytest.raises(TypeError, match="one column"):
        morlix.encode_column(pa.table({"x": [b"a"], "y": [b"b"]}), "hex")


def test_polars_series_in_and_out():
    pl = pytest.importorskip("polars")
    values = values_sample()
    series = pl.Series("data", values, dtype=pl.Binary)
    encoded = pl.Series(morlix.encode_column(series, "base64"))
    assert encoded.to_list() == [b64(v) for v in values]
    # Polars exports views; a slice of one still decodes to the same values.
    assert pl.Series(morlix.decode_column(encoded.slice(5, 200), "base64")).to_list() == values[5:205]
    hexed = pl.Series(morlix.encode_column(series, "hex"))
    assert hexed.to_list() == [None if v is None else v.hex() for v in values]
    frame = pl.DataFrame({"data": values})
    assert pl.Series(morlix.encode_column(frame, "hex")).to_list() == hexed.to_list()


def test_duckdb_relations_in_and_out():
    duckdb = pytest.importorskip("duckdb")
    connection = duckdb.connect()
    relation = connection.sql("select case when i % 7 = 0 then null else printf('%x', i) end as h "
                              "from range(1000) t(i)")
    encoded = morlix.encode_column(relation, "base32")
    want = [None if i % 7 == 0 else morlix.b2a_base32(b"%x" % i).decode() for i in range(1000)]
    assert encoded.to_pylist() == want
    decoded = morlix.decode_column(encoded, "base32")
    # DuckDB scans a result by its name, through the Arrow stream it exports.
    rows = connection.sql("select * from decoded").fetchall()
    assert [r[0] for r in rows] == [None if i % 7 == 0 else b"%x" % i for i in range(1000)]


def test_nanoarrow_arrays_in_and_out():
    na = pytest.importorskip("nanoarrow")
    values = values_sample(200)
    array = na.c_array(values, na.binary())
    encoded = morlix.encode_column(array, "z85", errors="null")
    want = [None if v is None or len(v) % 4 else morlix.b2a_z85(v).decode() for v in values]
    assert na.Array(encoded).to_pylist() == want
    assert na.Array(morlix.decode_column(encoded, "z85")).to_pylist() == [
        None if v is None or len(v) % 4 else v for v in values]


def test_without_pyarrow():
    # Run by .ci/run in a venv with nanoarrow and no pyarrow: nothing here needs it.
    try:
        import pyarrow  # noqa: F401
    except ImportError:
        pass
    else:
        pytest.skip("pyarrow is installed here")
    na = pytest.importorskip("nanoarrow")
    from nanoarrow.c_array_stream import CArrayStream

    chunks = [na.c_array([b"ab", None], na.binary()), na.c_array([b"c"], na.binary())]
    stream = CArrayStream.from_c_arrays(chunks, na.c_schema(na.binary()))
    encoded = morlix.encode_column(stream, "ascii85")
    want = [morlix.b2a_ascii85(b"ab").decode(), None, morlix.b2a_ascii85(b"c").decode()]
    assert na.Array(encoded).to_pylist() == encoded.to_pylist() == want
    assert na.Array(morlix.decode_column(encoded, "ascii85")).to_pylist() == [b"ab", None, b"c"]


def test_numpy_fixed_width_in_and_out():
    np = pytest.importorskip("numpy")
    digests = np.array([bytes(range(k, k + 16)) for k in range(100)], dtype="S16")
    encoded = morlix.encode_column(digests, "hex")
    assert isinstance(encoded, np.ndarray) and encoded.dtype == np.dtype("S32")
    assert encoded.tolist() == [d.hex().encode() for d in digests.tolist()]
    assert (morlix.decode_column(encoded, "hex") == digests).all()
    grid = np.arange(60, dtype=np.uint8).reshape(10, 6)
    b32 = morlix.encode_column(grid, "base32")
    assert b32.shape == (10, 16) and b32.dtype == np.uint8
    assert bytes(b32[3]) == morlix.b2a_base32(bytes(grid[3]))
    # "S" values end at their first trailing NUL, as NumPy reads them.
    short = np.array([b"a", b"abc"], dtype="S3")
    assert morlix.encode_column(short, "base64").tolist() == [b"YQ==", b"YWJj"]
    crcs = morlix.crc_column(digests, "crc32")
    assert crcs.dtype == np.uint32 and crcs.tolist() == [morlix.crc32(d) for d in digests.tolist()]


def test_pandas_series():
    pd = pytest.importorskip("pandas")
    pytest.importorskip("pyarrow")
    series = pd.Series(["aGk=", None, "YQ=="], dtype="string[pyarrow]")
    if not hasattr(series, "__arrow_c_stream__"):
        pytest.skip("this pandas exports no Arrow stream")
    assert morlix.decode_column(series, "base64").to_pylist() == [b"hi", None, b"a"]


def _encode_partition(series):
    import pandas as pd
    import pyarrow as pa

    import morlix

    encoded = morlix.encode_column(pa.array(series, pa.binary()), "base64", threads=2)
    return pd.Series(pa.array(encoded).to_numpy(zero_copy_only=False), index=series.index)


def test_dask_cluster_of_two_processes():
    dd = pytest.importorskip("dask.dataframe")
    distributed = pytest.importorskip("distributed")
    pd = pytest.importorskip("pandas")
    pytest.importorskip("pyarrow")
    values = [b"row %d" % i for i in range(4000)]
    frame = dd.from_pandas(pd.DataFrame({"data": pd.Series(values, dtype=object)}), npartitions=8)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        encoded = frame["data"].map_partitions(_encode_partition, meta=("data", object))
        got = client.compute(encoded).result()
    assert got.tolist() == [b64(v) for v in values]
