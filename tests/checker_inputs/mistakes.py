"""Mistakes a type checker finds with the morlix stubs: each line marked "mistake"
holds one, every other line is correct."""
# pyright: reportDeprecated=true
import morlix

text: str = morlix.b2a_base64(b"x")  # mistake: the result is bytes
morlix.b2a_hex("text")  # mistake: encoders take a buffer, not a str
morlix.a2b_hex(1234)  # mistake: an int is neither text nor a buffer
morlix.b2a_base64(b"x", False)  # mistake: newline is keyword-only
morlix.crc32(data=b"x")  # mistake: data is positional-only
morlix.b2a_base64url(b"x", True)  # mistake: padding is keyword-only
morlix.crc_hqx(b"x")  # mistake: the start value is required
morlix.b2a_qp(b"x", quote_tabs=True)  # mistake: no such keyword
morlix.a2b_base58(b"x")  # mistake: no such function
morlix.b2a_base85(b"x", True)  # mistake: pad is keyword-only
morlix.b2a_base32(b"x", True)  # mistake: hex is keyword-only
morlix.a2b_ascii85(b"x", wrap=2)  # mistake: wrap is an encoder's keyword
count: int = morlix.__version__  # mistake: the version is a str
morlix.a2b_hqx(b"B@*M:")  # mistake: deprecated
morlix.b2a_hqx(b"abc")  # mistake: deprecated
morlix.rlecode_hqx(b"AAAAAB")  # mistake: deprecated
morlix.rledecode_hqx(b"A\x90\x05B")  # mistake: deprecated
try:
    morlix.a2b_uu(b"#86)C")
except morlix.Error as error:
    morlix.Error.not_there  # mistake: no such attribute
