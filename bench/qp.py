"""Times a2b_qp and b2a_qp on their fast cores against the scalar reference cores:

    python bench/qp.py [--rounds N]

with the interpreter of an environment that has morlix installed (for example
.venvs/3.9/bin/python). The quoted-printable rows of bench.py on 1 MiB only:
prose with LF and with CR LF line ends and random bytes, and their encodings for
the decoder. The reference cores are reached through a second module object
executed with MORLIX_FORCE_SCALAR=1.
"""
import argparse
import os
import sys

_here = os.path.dirname(os.path.abspath(__file__))
sys.path[:] = [p for p in sys.path if os.path.abspath(p or os.curdir) != os.path.dirname(_here)]

import bench  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--budget", type=float, default=0.05, help="seconds per timed sample")
    args = parser.parse_args()

    scalar = bench.scalar_module()
    rows = [row for row in bench.ROWS if row.label.startswith(("b2a_qp ", "a2b_qp "))]
    print(f"{'row':24} {'bytes in':>9}  {'scalar':>10} {'fast':>10} {'fast rate':>11}  ratio")
    for row in rows:
        row.sizes = (bench.MIB,)
        (cell,) = bench.run_row(row, scalar, args.rounds, args.budget)
        fast = cell["timings"]["morlix"]["median"]
        reference = cell["timings"]["scalar"]["median"]
        print(f"{row.label:24} {cell['input_bytes']:9}  {bench.human_time(reference):>10} "
              f"{bench.human_time(fast):>10} {bench.rate(cell['input_bytes'], fast):>11}  {reference / fast:.1f}x")


if __name__ == "__main__":
    main()
