"""Every call releases the GIL: calls in other threads run during it (the
file jobs for the whole job), and concurrent calls on different arrays give
the bytes of one thread."""
import atexit
import shutil
import sys
import tempfile
import threading
import time
from pathlib import Path
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest
from PIL import Image

import corvel
from corvel import ToneSettings

IMAGES = [np.random.default_rng(seed).integers(0, 256, (1024, 2048, 3), dtype=np.uint8)
          for seed in range(4)]
TABLE = corvel.mapping_table(ToneSettings(gamma=2.2))
FILES = Path(tempfile.mkdtemp(prefix="corvel-threads-"))
atexit.register(shutil.rmtree, FILES, True)


def tone_file(image):
    """The file job on a PNG of the image (written once), into a file of its own."""
    k = next(i for i, known in enumerate(IMAGES) if known is image)
    src = FILES / f"in{k}.png"
    if not src.exists():
        Image.fromarray(image).save(src, compress_level=0)
    corvel.tone_file(src, FILES / f"out{k}.png", ToneSettings(gamma=2.2), compression=1,
                     threads=1)


CALLS = {
    "adjust_hue_saturation": lambda image: corvel.adjust_hue_saturation(
        image, 40, -10, out=np.empty_like(image)),
    "apply_table": lambda image: corvel.apply_table(image, TABLE),
    "mapping_table": lambda image: corvel.mapping_table(
        ToneSettings(gamma=2.2, curve_points=[(64, 40), (192, 220)]), 65536, 65536),
    "tone_image": lambda image: corvel.tone_image(image, ToneSettings(gamma=2.2), 16),
    "hue_image": lambda image: corvel.hue_image(image, 40, -10, threads=1),
    "tone_file": tone_file,
}


@pytest.fixture
def no_preemption():
    """With a switch interval of minutes, a thread that holds the GIL keeps
    it until it blocks or a call releases it: threads can then run at the
    same time only inside calls that release it."""
    previous = sys.getswitchinterval()
    sys.setswitchinterval(300.0)
    yield
    sys.setswitchinterval(previous)


@pytest.mark.parametrize("name", CALLS)
def test_calls_overlap_in_time(name, no_preemption):
    call = CALLS[name]
    start = threading.Barrier(len(IMAGES))
    spans = [None] * len(IMAGES)

    def work(k):
        call(IMAGES[k])  # once before the span: a first call may set up its input file
        start.wait()
        # Repeated calls for a span of at least 0.2 s, so that a thread that
        # is woken late still finds the others busy.
        begin = time.perf_counter()
        while time.perf_counter() - begin < 0.2:
            call(IMAGES[k])
        spans[k] = (begin, time.perf_counter())

    threads = [threading.Thread(target=work, args=(k,)) for k in range(len(IMAGES))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    # Held, the GIL would run the threads one after the other: no two spans
    # could overlap.
    latest_begin = max(b for b, _ in spans)
    earliest_end = min(e for _, e in spans)
    assert latest_begin < earliest_end, spans


def test_concurrent_calls_give_the_bytes_of_one_thread():
    expected_hue = [CALLS["adjust_hue_saturation"](image) for image in IMAGES]
    expected_table = [TABLE.astype(np.uint8)[image] for image in IMAGES]
    with ThreadPoolExecutor(8) as pool:
        hue = list(pool.map(CALLS["adjust_hue_saturation"], IMAGES * 3))
        table = list(pool.map(CALLS["apply_table"], IMAGES * 3))
        # Bands of rows of one image, in place, as the README shows.
        image = IMAGES[0].copy()
        bands = [image[y:y + 100] for y in range(0, image.shape[0], 100)]
        list(pool.map(lambda band: corvel.adjust_hue_saturation(band, 40, -10), bands))
    for k, (h, t) in enumerate(zip(hue, table)):
        assert np.array_equal(h, expected_hue[k % 4]) and np.array_equal(t, expected_table[k % 4])
    assert np.array_equal(image, expected_hue[0])
