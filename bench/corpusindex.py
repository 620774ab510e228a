"""The corpus beside the checkout and its index: the benches that sweep the
corpus read the files and their passwords from here."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.normpath(os.path.join(HERE, "..", "..", "shared", "corpus"))


def corpus_index(files=(), only=()):
    """The passwords of the corpus files by name, and the files to sweep:
    those given, else every file of the index whose name holds one of the
    texts of only (every file when only is empty)."""
    passwords = {}
    rows = []
    with open(os.path.join(CORPUS, "index.tsv")) as f:
        next(f)
        for line in f:
            parts = line.rstrip("\n").split("\t")
            passwords[parts[0]] = parts[1] if len(parts) > 1 else ""
            if not only or any(o in parts[0] for o in only):
                rows.append(parts[0])
    return passwords, list(files) if files else rows
