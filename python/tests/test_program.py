"""Which molhost the module runs: MOLHOST, else the source tree's build, else the installed
program beside the installed module, else PATH. Each case imports the module afresh in a
python3 of its own, as a user's notebook would."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import molhost
from conftest import DEFAULT_PDB, SOURCE

MODULE = Path(molhost.__file__).resolve().parent


def python(code, module_parent, cwd, **env_changes):
    env = {k: v for k, v in os.environ.items() if k != "MOLHOST"}
    env["PYTHONPATH"] = str(module_parent)
    env.update(env_changes)
    return subprocess.run([sys.executable, "-c", code], cwd=cwd, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True)


def copy_module(into):
    shutil.copytree(MODULE, into / "molhost", ignore=shutil.ignore_patterns("__pycache__"))


SHOW = "import molhost; print(molhost.program()); print(molhost.version())"


def test_installed_module_runs_the_molhost_beside_it(program, tmp_path):
    # The staged install as a package would hold it.
    stage = tmp_path / "stage"
    binary_dir = os.environ.get("MOLSUITE_BINARY_DIR")
    if not binary_dir:
        pytest.skip("run by ctest, which names the build (MOLSUITE_BINARY_DIR)")
    done = subprocess.run([os.environ.get("CMAKE_COMMAND", "cmake"), "--install", binary_dir, "--prefix", "/usr"],
                          env=dict(os.environ, DESTDIR=str(stage)), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True)
    assert done.returncode == 0, done.stdout
    packages = stage / "usr" / "lib" / "python3" / "dist-packages"
    assert sorted(p.name for p in (packages / "molhost").iterdir()) == sorted(
        p.name for p in MODULE.iterdir() if p.suffix == ".py")
    beside = stage / "usr" / "bin" / "molhost"
    if not beside.exists():
        beside.parent.mkdir(parents=True, exist_ok=True)
        beside.symlink_to(program)
    run = python(SHOW, packages, tmp_path, PATH="/nonexistent")
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == [str(beside), molhost.version()]


def fake_source_tree(root, built_program=None):
    (root / "python").mkdir(parents=True)
    (root / "host").mkdir()
    (root / "python" / "CMakeLists.txt").write_text("# the module's build rules\n")
    copy_module(root / "python")
    if built_program:
        (root / "build" / "bin").mkdir(parents=True)
        (root / "build" / "bin" / "molhost").symlink_to(built_program)


def test_source_tree_module_runs_its_build(program, tmp_path):
    root = tmp_path / "src"
    fake_source_tree(root, program)
    run = python(SHOW, root / "python", tmp_path, PATH="/nonexistent")
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == [str(root.resolve() / "build" / "bin" / "molhost"), molhost.version()]


def test_source_tree_not_built_says_so(program, tmp_path):
    root = tmp_path / "src"
    fake_source_tree(root)
    # Not built: no other molhost stands in for it, even one on PATH.
    (tmp_path / "bin").mkdir()
    (tmp_path / "bin" / "molhost").symlink_to(program)
    run = python("import molhost; molhost.summary('x.pdb')", root / "python", tmp_path, PATH=str(tmp_path / "bin"))
    assert run.returncode == 1
    assert run.stderr.splitlines()[-1] == (
        "molhost.Error: molhost: %s is not built yet: run 'make demo' (or 'make build') in %s, or name a molhost "
        "in MOLHOST" % (root.resolve() / "build" / "bin" / "molhost", root.resolve()))


def test_molhost_named_by_the_environment_is_looked_up_on_path(program, tmp_path):
    (tmp_path / "bin").mkdir()
    (tmp_path / "bin" / "my-molhost").symlink_to(program)
    copy_module(tmp_path)
    run = python(SHOW, tmp_path, tmp_path, PATH=str(tmp_path / "bin"), MOLHOST="my-molhost")
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == [str(tmp_path / "bin" / "my-molhost"), molhost.version()]


def test_readme_command_in_the_source_tree(program, tmp_path):
    if program != SOURCE / "build" / "bin" / "molhost":
        pytest.skip("the source tree's module runs build/bin/molhost; this run tests another build")
    code = "import molhost; molhost.spacefill(%r).save('d.png')" % os.path.relpath(DEFAULT_PDB, SOURCE)
    run = subprocess.run([sys.executable, "-c", "import os; os.chdir(%r); " % str(SOURCE) +
                          code.replace("'d.png'", repr(str(tmp_path / "d.png")))],
                         env=dict({k: v for k, v in os.environ.items() if k != "MOLHOST"},
                                  PYTHONPATH=str(SOURCE / "python")),
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert run.returncode == 0, run.stderr
    made = subprocess.run([str(program), "spacefill", "data/default.pdb", "--png", str(tmp_path / "demo.png")],
                          cwd=SOURCE, stdout=subprocess.DEVNULL)
    assert made.returncode == 0
    assert (tmp_path / "d.png").read_bytes() == (tmp_path / "demo.png").read_bytes()
