"""The benchmark harness's own logic, on tiny budgets: no time is asserted."""
import copy
import importlib.util
import os

import pytest

import morlix
from support import FUNCTIONS

BENCH = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "bench", "bench.py")


@pytest.fixture(scope="module")
def bench():
    spec = importlib.util.spec_from_file_location("bench", BENCH)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_rows_name_real_functions(bench):
    # A misspelt name would leave its row "absent" for good.
    for row in bench.ROWS:
        assert set(row.needs) <= set(FUNCTIONS) | {"Encoder", "Decoder"}, row.label
    assert {row.function for row in bench.ROWS} == set(FUNCTIONS) | {"Encoder", "Decoder"}
    labels = [row.label for row in bench.ROWS]
    assert len(labels) == len(set(labels))
    for label, size, contender, _ in bench.TARGETS:
        assert label in labels
        row = next(r for r in bench.ROWS if r.label == label)
        assert size in row.sizes or (row.large and size in bench.LARGE_SIZES), (label, size)
        if contender.startswith("row:"):
            assert contender[4:] in labels
        elif contender.startswith("peers:"):
            assert set(contender[6:].split(",")) <= set(row.peers), label
        elif contender not in ("scalar", "copy floor", "before"):
            assert contender in row.peers, label
    for label, limits in bench.PER_CALL_LIMITS_BY_ROW.items():
        row = next(r for r in bench.ROWS if r.label == label)
        assert set(limits) <= set(row.sizes)


def test_scalar_module_is_forced(bench):
    before = os.environ.get("MORLIX_FORCE_SCALAR")
    assert bench.scalar_module().__dispatch__["isa"] == "reference"
    assert os.environ.get("MORLIX_FORCE_SCALAR") == before


def test_a_row_measures_every_contender(bench):
    row = next(r for r in bench.ROWS if r.label == "b2a_hex sep=':'")
    row.sizes = (16, 1000)
    cells = bench.run_row(row, bench.scalar_module(), rounds=2, budget=1e-4)
    assert [c["size"] for c in cells] == [16, 1000]
    for cell in cells:
        assert set(cell["timings"]) == {"morlix", "scalar", "bytes.hex(':')", "copy floor"}
        assert cell["output_bytes"] == cell["floor_bytes"] == 3 * cell["size"] - 1
        assert all(len(t["samples"]) == 2 and t["median"] > 0 for t in cell["timings"].values())
    verdicts = bench.check_targets([{"label": row.label, "cells": cells}])
    assert any(v["target"].startswith("b2a_hex sep=':' 16 B per call") for v in verdicts)


def test_before_column_and_peers_that_are_missing(bench, monkeypatch):
    # Another library file stands in for the revision before: the row gains its
    # column, and a peer whose module is absent (its name None) drops out.
    monkeypatch.setitem(bench.PEER_NAMES, "anycrc_crc32", None)
    row = copy.copy(next(r for r in bench.ROWS if r.label == "crc32"))
    row.sizes = (64,)
    before = bench.scalar_module()
    cells = bench.run_row(row, bench.scalar_module(), rounds=1, budget=1e-4, before=before)
    (cell,) = cells
    assert "before" in cell["timings"] and "anycrc" not in cell["timings"]
    assert cell["notes"] == []
    assert cell["floor_bytes"] == cell["input_bytes"] == 64
    with pytest.raises(SystemExit):
        bench.before_module(morlix.__file__)


def test_targets_against_before_and_fastest_peer(bench):
    def cell(size, **times):
        return {"size": size, "input_bytes": size, "timings": {k: {"median": v} for k, v in times.items()}}

    results = [{"label": "crc32", "cells": [cell(64, morlix=2.0, isal=1.0, zlib=9.0),
                                             cell(bench.MIB, morlix=1.0, isal=3.0, fastcrc=2.0, before=1.0)]}]
    verdicts = {v["target"]: v for v in bench.check_targets(results)}
    fastest = verdicts["crc32 1 MiB vs peers:isal,fastcrc,anycrc"]
    assert fastest["ratio"] == 2.0 and fastest["met"]
    assert verdicts["crc32 64 B per call vs best peer (isal)"]["factor"] == 2.0
    assert not verdicts["crc32 64 B per call vs best peer (isal)"]["met"]
    # Targets of rows that did not run are not listed; those of a contender that did not run are.
    assert not any(t.startswith("b2a_hex") for t in verdicts)
    assert verdicts["crc32 16 MiB vs peers:isal,fastcrc,anycrc"]["met"] is None
    summary = bench.compare_with_before(results)
    assert summary["median"] == 1.0 and summary["slower"] == []


def test_large_cells_time_single_calls(bench, monkeypatch):
    # Shrunk to a few KiB: the large sizes' path, with its first calls kept apart.
    monkeypatch.setattr(bench, "LARGE_SIZES", (4096,))
    row = copy.copy(next(r for r in bench.ROWS if r.label == "b2a_hex"))
    row.sizes = ()
    (cell,) = bench.run_row(row, bench.scalar_module(), rounds=2, budget=1e-4, large=True)
    assert cell["size"] == 4096 and "scalar" not in cell["timings"]
    for timing in cell["timings"].values():
        assert len(timing["samples"]) == 2 * bench.LARGE_CALLS and timing["number"] == 1
        assert timing["first_median"] > 0
    assert cell["notes"][0].startswith("first call of a round")


def test_large_inputs_are_tiled_patterns(bench, monkeypatch):
    monkeypatch.setattr(bench, "PATTERN", 1000)
    small = bench.prose_bytes(1000)
    large = bench.prose_bytes(2500)
    assert len(large) == 2500 and large == (small * 3)[:2500]
    assert bench.runs_bytes(999) == bench.runs_bytes(1000)[:999]


def test_base64_lines_have_their_width(bench):
    for width, end in ((76, b"\n"), (76, b"\r\n"), (64, b"\n")):
        text = bench.base64_lines(10000, width, end)
        lines = text.split(end)
        assert lines[-1] == b"" and {len(line) for line in lines[:-2]} == {width}
        assert abs(len(text) - 10000) < 2 * (width + 2)
        assert morlix.b2a_base64(morlix.a2b_base64(text), newline=False) == b"".join(lines)


def test_inputs_of_decoders_come_from_morlix(bench):
    row = next(r for r in bench.ROWS if r.label == "a2b_hex")
    data = row.make(64)["data"]
    assert len(data) == 64 and morlix.a2b_hex(data) == bytes.fromhex(data)


def test_level_module_is_capped(bench):
    before = os.environ.get("MORLIX_MAX_ISA")
    lowest = morlix.__dispatch__["levels"][0]
    assert bench.level_module(lowest).__dispatch__["isa"] == lowest
    assert os.environ.get("MORLIX_MAX_ISA") == before


def test_simdutf_rows_with_a_stand_in_peer(bench, monkeypatch):
    # A peer made of morlix's own functions in ctypes' calling shape: every level
    # pair this processor runs gets its three rows, each cell timing both, and a
    # peer that answers with other bytes stops the run.
    import ctypes

    peer_module = bench.simdutf_peer

    class StandIn:
        wrong = False

        def __init__(self, path, implementation, directory):
            self.kernel = implementation

        def _put(self, value, out):
            if self.wrong:
                value = value[::-1]
            ctypes.memmove(out, value, len(value))
            return len(value)

        def encode(self, data, n, out):
            return self._put(morlix.b2a_base64(data, newline=False), out)

        def decode(self, data, n, out):
            return self._put(morlix.a2b_base64(data), out)

    monkeypatch.setattr(peer_module, "Peer", StandIn)
    monkeypatch.setattr(peer_module, "SIZES", (300, 4000))
    make = {"random_bytes": bench.random_bytes, "encoded_by": bench.encoded_by, "base64_lines": bench.base64_lines}
    levels = ["portable", "avx2"]
    # The installed module stands in for every level: a cap this processor lacks would
    # only warn.
    rows, targets, notes = peer_module.run("unused", levels, lambda level: morlix, make, bench.measure_cell,
                                           rounds=1, budget=1e-4)
    assert [row["label"] for row in rows] == [f"{job} | avx2~haswell" for job in peer_module.JOBS]
    assert any(note.startswith("ssse3~westmere: morlix has no ssse3") for note in notes)
    for row in rows:
        assert [cell["size"] for cell in row["cells"]] == [300, 4000]
        assert all(set(cell["timings"]) == {"morlix", "simdutf"} for cell in row["cells"])
    assert {t[0] for t in targets} == {row["label"] for row in rows}
    assert {v["target"] for v in bench.check_targets(rows, targets)} == {
        f"{label} {bench.human_size(n)} vs simdutf" for label, n, _, _ in targets}
    StandIn.wrong = True
    with pytest.raises(SystemExit):
        peer_module.run("unused", levels, lambda level: morlix, make, bench.measure_cell, rounds=1, budget=1e-4)
