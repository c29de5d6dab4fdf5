"""What the job tests run: the tool (CORVEL_TOOL), the Python package of the
interpreter that runs pytest, and the npm package (CORVEL_WEB, default web/
of this tree, with its wasm modules in dist/) under Node (CORVEL_NODE,
default node). scripts/checks/90-jobs.sh sets them up and runs the tests;
the fixtures are made afresh each run. Each test counts its comparisons,
printed at the end."""
import os
from pathlib import Path

import pytest

import job_fixtures
from job_counts import COMPARISONS, SAMPLES

SOURCE_ROOT = Path(__file__).resolve().parents[2]


def pytest_terminal_summary(terminalreporter):
    if COMPARISONS:
        terminalreporter.section("comparisons")
        for name, number in sorted(COMPARISONS.items()):
            samples = f"{SAMPLES[name]:10d} samples" if SAMPLES[name] else " " * 18
            terminalreporter.write_line(f"{number:5d} {samples}  {name}")
        terminalreporter.write_line(f"{sum(COMPARISONS.values()):5d} "
                                    f"{sum(SAMPLES.values()):10d} samples  in all")


@pytest.fixture(scope="session")
def tool():
    path = os.environ.get("CORVEL_TOOL")
    if not path or not os.access(path, os.X_OK):
        pytest.fail("CORVEL_TOOL must name the corvel tool to test (scripts/checks/90-jobs.sh "
                    "sets it)")
    return path


@pytest.fixture(scope="session")
def web_package():
    path = Path(os.environ.get("CORVEL_WEB", SOURCE_ROOT / "web"))
    if not (path / "dist" / "corvel.wasm").exists():
        pytest.fail(f"{path}/dist has no wasm modules: build them with web/build-wasm.sh")
    return path


@pytest.fixture(scope="session")
def node():
    return os.environ.get("CORVEL_NODE", "node")


@pytest.fixture(scope="session")
def inputs(tmp_path_factory):
    return job_fixtures.make(tmp_path_factory.mktemp("inputs"))
