// The before/after comparison: one preview where "before" shows left of a
// divider and "after" right of it. A press or a touch anywhere on the
// preview moves the divider there and drags it; the divider itself is a
// slider for the keyboard (arrows by 1 %, Shift or Page Up/Down by 10 %,
// Home and End to either side).
export function setUpComparison(box, divider) {
  let split = 50;
  const show = (value) => {
    split = Math.min(100, Math.max(0, Math.round(value)));
    box.style.setProperty("--split", `${split}%`);
    divider.setAttribute("aria-valuenow", String(split));
    divider.setAttribute("aria-valuetext", `${split}% before, ${100 - split}% after`);
  };
  const fromPointer = (event) => {
    const rect = box.getBoundingClientRect();
    show((100 * (event.clientX - rect.left)) / rect.width);
  };
  let dragging = null;
  box.addEventListener("pointerdown", (event) => {
    if (event.button !== 0) return;
    dragging = event.pointerId;
    box.setPointerCapture(event.pointerId);
    fromPointer(event);
    // A press on the preview leaves the keys to the divider.
    divider.focus({ preventScroll: true });
    event.preventDefault();
  });
  box.addEventListener("pointermove", (event) => {
    if (event.pointerId === dragging) fromPointer(event);
  });
  const stop = (event) => {
    if (event.pointerId === dragging) dragging = null;
  };
  box.addEventListener("pointerup", stop);
  box.addEventListener("pointercancel", stop);
  divider.addEventListener("keydown", (event) => {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    const step = event.shiftKey ? 10 : 1;
    const moves = {
      ArrowLeft: split - step, ArrowDown: split - step, ArrowRight: split + step, ArrowUp: split + step,
      PageDown: split - 10, PageUp: split + 10, Home: 0, End: 100,
    };
    if (!(event.key in moves)) return;
    show(moves[event.key]);
    event.preventDefault();
  });
  show(split);
  return { get split() { return split; }, show };
}
