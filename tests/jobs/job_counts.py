"""The comparisons the job tests make, counted by kind and printed at the
end of the run (conftest.py)."""
import collections

COMPARISONS = collections.Counter()
SAMPLES = collections.Counter()


def count(what, samples=0):
    """One comparison of what (an image, or a file byte for byte), of so
    many samples."""
    COMPARISONS[what] += 1
    SAMPLES[what] += samples
