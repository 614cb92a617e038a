"""docs/python.md runs as it stands, with the outputs it shows."""

import doctest
import os

from conftest import SOURCE


def test_notebook_example_in_the_docs(work):
    # The repository's data/ and tests/ where the example reads them; what it writes stays here.
    for name in ("data", "tests"):
        os.symlink(SOURCE / name, work / name)
    result = doctest.testfile(str(SOURCE / "docs" / "python.md"), module_relative=False,
                              optionflags=doctest.ELLIPSIS, encoding="utf-8")
    assert result.attempted > 20
    assert result.failed == 0
