"""The messages the module gives, as people read them, for the tests to compare with."""


def escaped(data: bytes) -> str:
    """A backslash as two, bytes 0x20..0x7E as they are, any other as \\xHH."""
    return "".join("\\\\" if b == 0x5C else chr(b) if 0x20 <= b <= 0x7E else f"\\x{b:02X}"
                   for b in data)


def seed_pair_message(pair: bytes) -> str:
    return "'$" + escaped(pair) + "' is not a valid integer value"
