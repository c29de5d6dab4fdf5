"""The Dask recipe of the README on a LocalCluster of two worker processes:
a chunked dask.array through map_blocks and a folder of images through
dask.bag, each equal byte for byte to the result in one process."""
import os
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

import corvel

da = pytest.importorskip("dask.array")
db = pytest.importorskip("dask.bag")
distributed = pytest.importorskip("dask.distributed")


# The recipe's two functions, as the README gives them.
def adjust_block(block, hue, saturation):
    # Blocks may be shared with other tasks: write into a new array.
    return corvel.adjust_hue_saturation(block, hue, saturation, out=np.empty_like(block))


def adjust_file(path, out_dir, hue, saturation):
    # One thread a file: the workers run files side by side.
    target = Path(out_dir) / Path(path).name
    corvel.hue_file(path, target, hue, saturation, threads=1)
    return str(target)


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True,
                                  host="127.0.0.1", dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        workers = client.scheduler_info()["workers"]
        pids = set(client.run(os.getpid).values())
        assert len(workers) == 2 and len(pids) == 2 and os.getpid() not in pids
        yield client


def test_map_blocks_over_a_chunked_array(client):
    image = np.random.default_rng(11).integers(0, 256, (3000, 2500, 3), dtype=np.uint8)
    chunked = da.from_array(image, chunks=(700, 1000, 3))
    result = chunked.map_blocks(adjust_block, 120, -30, dtype=np.uint8).compute()
    expected = corvel.adjust_hue_saturation(image.copy(), 120, -30)
    assert result.dtype == np.uint8 and np.array_equal(result, expected)
    assert np.array_equal(chunked.compute(), image)  # the input blocks are left as they were


def test_bag_over_a_folder(client, tmp_path):
    rng = np.random.default_rng(12)
    source, target = tmp_path / "in", tmp_path / "out"
    source.mkdir()
    target.mkdir()
    originals = {}
    for k in range(12):
        pixels = rng.integers(0, 256, (90 + k, 120, 3), dtype=np.uint8)
        Image.fromarray(pixels).save(source / f"image{k:02}.png")
        originals[f"image{k:02}.png"] = pixels

    paths = sorted(str(p) for p in source.glob("*.png"))
    written = db.from_sequence(paths, npartitions=4) \
        .map(adjust_file, str(target), -45, 25).compute()

    assert sorted(Path(p).name for p in written) == sorted(originals)
    for name, pixels in originals.items():
        expected = corvel.adjust_hue_saturation(pixels.copy(), -45, 25)
        assert np.array_equal(np.asarray(Image.open(target / name)), expected)
