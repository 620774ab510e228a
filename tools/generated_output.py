"""Writing or checking the committed output of a table generator.

Every generator under tools/ renders its table as text and either writes it
to the committed file or, with --check, compares it with that file, so that a
test can show the committed table is what the generator makes.
"""

import sys


def write_or_check(text, out_path, check):
    """Writes text to out_path, or with check compares them; returns the exit code."""
    if check:
        try:
            with open(out_path, "r", encoding="ascii") as f:
                current = f.read()
        except OSError:
            current = None
        if current != text:
            print("%s is not what the generator makes" % out_path, file=sys.stderr)
            return 1
        return 0
    with open(out_path, "w", encoding="ascii", newline="\n") as f:
        f.write(text)
    return 0
