"""Base85 against git, which writes it in binary patches: the literal blocks of
`git diff --binary` and `git format-patch --binary` for files git itself committed
decode, line by line, to the deflated files; and a patch whose literal block morlix
wrote is one that `git apply` accepts and applies to the very bytes.

A literal block is "literal SIZE" (the inflated size), then lines of a length
character ("A"-"Z" for 1-26 bytes, "a"-"z" for 27-52) and the Base85 of that many
bytes of zlib data, the last group padded with zero bytes; an empty line ends it."""
import hashlib
import os
import random
import shutil
import subprocess
import zlib

import pytest

import morlix

pytestmark = pytest.mark.skipif(shutil.which("git") is None, reason="git is not installed (Debian package git)")


def _random(n, seed):
    return random.Random(seed).randbytes(n)


# Random bytes deflate to stored blocks, 11 bytes longer than themselves (with
# git's default compression), so sizes 41 + 52k +- 3 put the zlib data around whole
# lines; the rest are empty and short files, a few KiB of random data and data that
# deflates well.
FILES = {f"random-{n}.bin": _random(n, n) for n in
         [1, 2, 3, 4, 5, *range(38, 45), *range(90, 97), *range(142, 149), 4096, 5003]}
FILES.update({
    "empty.bin": b"",
    "zeros.bin": bytes(3000),
    "every-byte.bin": bytes(range(256)) * 20,
    "runs.bin": b"".join(bytes([k % 256]) * (k % 97) for k in range(1000)),
})


def git(repo, *args, data=None):
    env = {name: value for name, value in os.environ.items()
           if not name.startswith("GIT_") and name != "LD_PRELOAD"}
    env.update(GIT_CONFIG_NOSYSTEM="1", GIT_CONFIG_GLOBAL=os.devnull, HOME=str(repo),
               GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@example.org",
               GIT_COMMITTER_NAME="t", GIT_COMMITTER_EMAIL="t@example.org")
    done = subprocess.run(["git", "-C", str(repo), *args], input=data, capture_output=True, env=env)
    assert done.returncode == 0, f"git {args}: exit {done.returncode}: {done.stderr[-500:]!r}"
    return done.stdout


@pytest.fixture(scope="module")
def repo(tmp_path_factory):
    """A repository with a first commit that marks *.bin binary (short random bytes
    without a NUL would pass for text) and a second that adds FILES."""
    path = tmp_path_factory.mktemp("repo")
    git(path, "init", "-q")
    (path / ".gitattributes").write_bytes(b"*.bin binary\n")
    git(path, "add", ".gitattributes")
    git(path, "commit", "-q", "-m", "first")
    for name, data in FILES.items():
        (path / name).write_bytes(data)
    git(path, "add", ".")
    git(path, "commit", "-q", "-m", "binary files")
    return path


LENGTHS = {chr(ord("A") + k): k + 1 for k in range(26)} | {chr(ord("a") + k): k + 27 for k in range(26)}


def literal_blocks(patch):
    """{file name: [(inflated size, [lines of the block]), ...]} of a patch: the
    forward block of each file, then the reverse one."""
    blocks = {}
    name = None
    lines = patch.split(b"\n")
    k = 0
    while k < len(lines):
        line = lines[k]
        if line.startswith(b"diff --git "):
            name = line.split(b" b/", 1)[1].decode()
        elif line.startswith(b"literal "):
            body = []
            k += 1
            while lines[k]:
                body.append(lines[k])
                k += 1
            blocks.setdefault(name, []).append((int(line[len(b"literal "):]), body))
        else:
            assert not line.startswith(b"delta "), f"{name}: a delta block where a new file has a literal one"
        k += 1
    return blocks


def inflate_block(lines):
    """The zlib data of a block's lines, checked line by line: the length character
    matches the Base85 after it, whose padding is zero bytes."""
    deflated = bytearray()
    for line in lines:
        size = LENGTHS[chr(line[0])]
        text = line[1:]
        assert len(text) == (size + 3) // 4 * 5, line
        decoded = morlix.a2b_base85(text)
        assert decoded[size:] == bytes(len(decoded) - size), line
        # morlix writes the same line from the same bytes.
        assert morlix.b2a_base85(decoded[:size], pad=True) == text
        deflated += decoded[:size]
    return zlib.decompress(bytes(deflated))


@pytest.mark.parametrize("command", [
    ["diff", "--binary", "HEAD~", "HEAD"],
    ["format-patch", "--binary", "--stdout", "-1", "HEAD"],
], ids=["diff", "format-patch"])
def test_git_literal_blocks_decode_to_the_files(repo, command):
    blocks = literal_blocks(git(repo, *command))
    assert set(blocks) == set(FILES) - {"empty.bin"}  # an empty file has no binary patch
    for name, found in blocks.items():
        (size, forward), (back_size, back) = found
        assert size == len(FILES[name]) and inflate_block(forward) == FILES[name], name
        assert back_size == 0 and inflate_block(back) == b""
    # The zlib data of the random files ends just short of a whole line, on one, and
    # just past it.
    last = {LENGTHS[chr(found[0][1][-1][0])] for found in blocks.values()}
    assert {49, 50, 51, 52, 1, 2, 3} <= last


def literal_block(data):
    """A literal block of `data` as git writes one, by morlix's encoder."""
    deflated = zlib.compress(data)
    lines = [f"literal {len(data)}".encode()]
    for at in range(0, len(deflated), 52):
        chunk = deflated[at:at + 52]
        lines.append((chr(ord("A") + len(chunk) - 1) if len(chunk) <= 26 else chr(ord("a") + len(chunk) - 27)).encode()
                     + morlix.b2a_base85(chunk, pad=True))
    return b"\n".join(lines) + b"\n\n"


@pytest.mark.parametrize("name", ["random-4096.bin", "random-40.bin", "random-1.bin", "runs.bin"])
def test_git_applies_what_morlix_encodes(repo, tmp_path, name):
    data = FILES[name]
    blob = hashlib.sha1(b"blob %d\0" % len(data) + data).hexdigest()
    target = f"applied-{name}"
    patch = (f"diff --git a/{target} b/{target}\nnew file mode 100644\n"
             f"index {'0' * 40}..{blob}\nGIT binary patch\n").encode()
    patch += literal_block(data) + literal_block(b"")
    patch_file = tmp_path / "patch"
    patch_file.write_bytes(patch)
    git(repo, "apply", "--check", str(patch_file))
    git(repo, "apply", str(patch_file))
    try:
        assert (repo / target).read_bytes() == data
    finally:
        (repo / target).unlink()
