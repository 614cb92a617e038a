"""Finding the molhost program and running it: an argument vector, never a shell, in a
private temporary directory that is gone when the call returns, however it returns."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
from pathlib import Path


class Error(Exception):
    """molhost did not do what was asked.

    ``lines`` are molhost's own lines on standard error, as it wrote them; ``status`` is its
    exit status (the negative signal number when a signal ended it, None when it could not be
    started); ``output`` is what it wrote on standard output before it stopped; ``argv`` is
    the command that was run.
    """

    def __init__(self, lines, status, output="", argv=()):
        self.lines = list(lines)
        self.status = status
        self.output = output
        self.argv = list(argv)
        text = "\n".join(self.lines) if self.lines else "molhost ended with exit status %s" % status
        super().__init__(text)


# How long molhost has to end its program and remove its own files after SIGTERM, when the
# caller of this module was interrupted, before it is killed.
_STOP_GRACE_SECONDS = 10


def _here():
    return Path(__file__).resolve().parent


def program():
    """The molhost program this module runs, as a path.

    In this order: the one named by the environment variable MOLHOST (a path, or a name looked
    up on PATH); in a source tree (this module at python/molhost/ of the project), that tree's
    build/bin/molhost; installed (this module at PREFIX/lib/python3/dist-packages/molhost/),
    PREFIX/bin/molhost; else molhost on PATH.
    """
    named = os.environ.get("MOLHOST")
    if named:
        found = shutil.which(named)
        if not found:
            raise Error(["molhost: MOLHOST=%s names no program that can be run" % named], None)
        return found
    here = _here()
    root = here.parent.parent
    if (root / "python" / "CMakeLists.txt").is_file() and (root / "host").is_dir():
        built = root / "build" / "bin" / "molhost"
        if os.access(built, os.X_OK) and built.is_file():
            return str(built)
        raise Error(["molhost: %s is not built yet: run 'make demo' (or 'make build') in %s, "
                     "or name a molhost in MOLHOST" % (built, root)], None)
    if here.parent.name in ("dist-packages", "site-packages") and here.parent.parent.parent.name == "lib":
        beside = here.parent.parent.parent.parent / "bin" / "molhost"
        if os.access(beside, os.X_OK) and beside.is_file():
            return str(beside)
    found = shutil.which("molhost")
    if not found:
        raise Error(["molhost: the molhost program was not found on PATH; install it, or name it in MOLHOST"],
                    None)
    return found


def _signal_name(number):
    try:
        return signal.Signals(number).name
    except ValueError:
        return "signal %d" % number


class Run:
    """One run of molhost in a private directory: ``directory`` is where the run may write its
    outputs; everything in it is removed by ``close`` (a ``with`` block does that)."""

    def __init__(self):
        self.directory = tempfile.mkdtemp(prefix="molhost-python-")

    def path(self, name):
        return os.path.join(self.directory, name)

    def close(self):
        shutil.rmtree(self.directory, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __call__(self, command, arguments, files, stdin=None):
        """Runs ``molhost COMMAND ARGUMENTS... -- FILES...`` and gives (stdout text, stderr
        lines) of a run that ended with status 0; raises Error otherwise. The files come after
        "--", so a name that begins with "-" is a file all the same. molhost's own temporary
        files go into this run's directory too (TMPDIR), so nothing of it can stay behind."""
        argv = [program(), command] + list(arguments) + ["--"] + [os.fsdecode(f) for f in files]
        env = dict(os.environ)
        env["TMPDIR"] = self.directory
        if isinstance(stdin, str):
            stdin = stdin.encode()
        try:
            process = subprocess.Popen(argv, stdin=subprocess.DEVNULL if stdin is None else subprocess.PIPE,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        except OSError as e:
            raise Error(["molhost: cannot start %s: %s" % (argv[0], e.strerror or e)], None, argv=argv) from None
        try:
            out, err = process.communicate(stdin)
        except BaseException:
            # Interrupted (Ctrl-C in a notebook reaches only the kernel): molhost ends its
            # program and removes its files on SIGTERM; it is killed only if it does not.
            process.terminate()
            try:
                process.wait(_STOP_GRACE_SECONDS)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
            raise
        output = out.decode(errors="replace")
        lines = err.decode(errors="replace").splitlines()
        if process.returncode != 0:
            if process.returncode < 0:
                lines.append("molhost was ended by %s" % _signal_name(-process.returncode))
            raise Error(lines, process.returncode, output, argv)
        # A run that did its work may still have told something (an alternate location left
        # out, an unusual element): it reaches the user as molhost wrote it.
        if lines:
            sys.stderr.write("\n".join(lines) + "\n")
            sys.stderr.flush()
        return output, lines


def options(given):
    """The command-line options of keyword arguments, one to one: ``rotate_y=30`` is
    ``--rotate-y=30``, True is the flag alone, False and None leave the option out, a list or
    tuple repeats the option once per item, and an item that is itself a list or tuple gives
    that occurrence several values (``--distance 1:3 1:7``). A single value is joined to its
    option by "=" (a one-letter option by nothing: ``j=4`` is ``-j4``), so a value that begins
    with "-" (``rotate_y=-30``, ``title="-x-"``) is never taken for an option."""
    argv = []
    for key, value in given.items():
        if not key or key.startswith("_"):
            raise TypeError("%r is no molhost option" % key)
        name = ("-" if len(key) == 1 else "--") + key.replace("_", "-")
        for item in value if isinstance(value, (list, tuple)) else [value]:
            if item is None or item is False:
                continue
            if item is True:
                argv.append(name)
            elif isinstance(item, (list, tuple)):
                argv.append(name)
                argv.extend(_text(v) for v in item)
            elif len(key) == 1:
                argv.append(name + _text(item))  # "-j4": a short option takes no "="
            else:
                argv.append(name + "=" + _text(item))
    return argv


def _text(value):
    if isinstance(value, bool):
        raise TypeError("%r: a flag cannot be one of several values" % value)
    if isinstance(value, (str, bytes, os.PathLike)):
        return os.fsdecode(value)
    if isinstance(value, (int, float)):
        return str(value)
    raise TypeError("%r (%s) cannot be given to molhost" % (value, type(value).__name__))
