// What the Node benchmarks share: the median of repeated runs, and
// reproducible pictures.

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// Milliseconds of one run of `work` (after `prepare`), the median of
// `repetitions` runs after one that warms up.
export function time(repetitions, work, prepare = () => {}) {
  const runs = [];
  for (let i = 0; i <= repetitions; i++) {
    prepare();
    const start = process.hrtime.bigint();
    work();
    const elapsed = Number(process.hrtime.bigint() - start) / 1e6;
    if (i > 0) runs.push(elapsed);
  }
  return median(runs);
}

// `length` bytes of a linear congruential sequence from `seed`.
export function randomBytes(length, seed) {
  const out = new Uint8Array(length);
  let x = seed >>> 0;
  for (let i = 0; i < length; i++) {
    x = (Math.imul(x, 1664525) + 1013904223) >>> 0;
    out[i] = x >>> 24;
  }
  return out;
}
