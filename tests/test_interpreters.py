"""The module in sub-interpreters with their own allocator and their own lock, run
in a child interpreter process each, so that an abort at exit is a failure."""
import os
import subprocess
import sys
import textwrap

import pytest

try:
    # The interpreter's own test helper, which words the configuration for each version.
    from test.support import run_in_subinterp_with_config  # noqa: F401
except ImportError:
    run_in_subinterp_with_config = None
pytestmark = pytest.mark.skipif(
    sys.version_info < (3, 12) or run_in_subinterp_with_config is None,
    reason="interpreters with their own allocator and lock need 3.12 and its test helpers")

ISOLATED = ("use_main_obmalloc=False, allow_fork=True, allow_exec=True, allow_threads=True, "
            "allow_daemon_threads=True, check_multi_interp_extensions=True, gil=2")

# Every function, keyword calls among them, and two errors of the module's own classes.
CALLS = [
    'morlix.a2b_uu(b"#86)C\\n")', 'morlix.b2a_uu(b"Cat", backtick=True)',
    'morlix.a2b_base64("aGk=")', 'morlix.b2a_base64(b"hi", newline=False)',
    'morlix.a2b_hqx(b"3f:")', 'morlix.b2a_hqx(b"ab")',
    'morlix.a2b_hex("4142")', 'morlix.b2a_hex(b"AB", sep=":", bytes_per_sep=1)',
    'morlix.hexlify(data=b"\\x01\\x02", sep=b"-")', 'morlix.unhexlify(b"00ff")',
    'morlix.rlecode_hqx(b"aaaaa")', 'morlix.rledecode_hqx(b"a\\x90\\x05")',
    'morlix.crc_hqx(b"123456789", 0)', 'morlix.crc32(b"123456789")',
    'morlix.a2b_qp(data=b"a=3D_", header=True)', 'morlix.b2a_qp(b"a b\\t", quotetabs=True, header=True)',
    'morlix.b2a_qp(b"x" * 300, istext=False)',
    'morlix.Encoder("base64", wrap=4).encode(b"morlix", final=True)',
    'morlix.Decoder("hex").decode("4142", final=True)',
    'morlix.open(__import__("io").BytesIO(b"bW9ybGl4")).read()',
]

SUBINTERPRETER_CODE = """
import os, warnings
import morlix
warnings.simplefilter("ignore", DeprecationWarning)
results = [eval(call) for call in CALLS]
errors = []
for call in ['morlix.a2b_hex(b"0")', 'morlix.rledecode_hqx(b"\\\\x90")']:
    try:
        eval(call)
    except (morlix.Error, morlix.Incomplete) as error:
        errors.append((type(error).__qualname__, type(error) in (morlix.Error, morlix.Incomplete), str(error)))
os.write(FD, repr((results, errors, id(morlix.Error))).encode())
"""


def run_child(body):
    """Runs `body` in a new interpreter process; its output and exit status."""
    process = subprocess.run([sys.executable, "-c", textwrap.dedent(body)], capture_output=True, timeout=120)
    return process.returncode, process.stdout.decode(), process.stderr.decode()


def test_first_keyword_call_in_an_isolated_interpreter():
    status, out, err = run_child(f"""
        from test.support import run_in_subinterp_with_config
        result = run_in_subinterp_with_config(
            'import morlix; morlix.hexlify(b"a", sep=":")', {ISOLATED.replace("gil=2", "gil=1")})
        print("returned", result)
    """)
    assert (status, out, err) == (0, "returned 0\n", "")


def test_isolated_interpreters_on_threads():
    status, out, err = run_child(f"""
        import ast, os, threading, warnings
        from test.support import run_in_subinterp_with_config
        import morlix
        CALLS = {CALLS!r}
        CODE = {SUBINTERPRETER_CODE!r}
        warnings.simplefilter("ignore", DeprecationWarning)
        expected = [eval(call) for call in CALLS]
        outputs, failures = {{}}, []

        def run(k):
            read_end, write_end = os.pipe()
            code = f"CALLS = {{CALLS!r}}\\nFD = {{write_end}}\\n" + CODE
            status = run_in_subinterp_with_config(code, {ISOLATED})
            os.close(write_end)
            with os.fdopen(read_end, "rb") as reader:
                outputs[k] = reader.read()
            if status != 0:
                failures.append((k, status))

        for round in range(3):
            threads = [threading.Thread(target=run, args=(k,)) for k in range(6)]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
            assert not failures, failures
            ids = set()
            for k, output in outputs.items():
                results, errors, error_id = ast.literal_eval(output.decode())
                assert results == expected, (k, results)
                assert errors == [("Error", True, "Odd-length string"), ("Incomplete", True, "")], errors
                ids.add(error_id)
            assert id(morlix.Error) not in ids  # each has an Error class of its own
        # The main interpreter's module is untouched.
        assert [eval(call) for call in CALLS] == expected
        try:
            morlix.a2b_hex(b"0")
        except morlix.Error as error:
            assert type(error) is morlix.Error
        print("ok")
    """)
    assert (status, out, err) == (0, "ok\n", "")
