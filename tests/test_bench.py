"""The benchmark harness's own logic, on tiny budgets: no time is asserted."""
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
        assert set(row.needs) <= set(FUNCTIONS), row.label
    assert {row.function for row in bench.ROWS} == set(FUNCTIONS)
    labels = [row.label for row in bench.ROWS]
    assert len(labels) == len(set(labels))
    for label, _, contender, _ in bench.TARGETS:
        assert label in labels
        if contender.startswith("row:"):
            assert contender[4:] in labels
        elif contender not in ("scalar", "copy floor"):
            row = next(r for r in bench.ROWS if r.label == label)
            # A peer that is not installed here leaves its target unmeasured.
            assert contender in row.peers or (contender == "crcmod xmodem" and bench.xmodem is None)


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


def test_inputs_of_decoders_come_from_morlix(bench):
    row = next(r for r in bench.ROWS if r.label == "a2b_hex")
    data = row.make(64)["data"]
    assert len(data) == 64 and morlix.a2b_hex(data) == bytes.fromhex(data)
