// The demo page: picture in, controls, the tone curve editor, and a live
// preview computed by Corvel in a worker.
import { setUpComparison } from "./compare.js";
import { CurveEditor } from "./curve-editor.js";

const $ = (id) => document.getElementById(id);
const before = $("before");
const after = $("after");
const status = $("status");
const errorAlert = $("alert");

const sliders = ["brightness", "contrast", "gain", "gamma", "inputShadow", "inputHighlight",
  "outputShadow", "outputHighlight", "hue", "saturation"];
const STRAIGHT = [[64, 64], [128, 128], [192, 192]];
// The curve takes part once a point has been moved (curve.active).
const curve = new CurveEditor($("curve"), {
  points: STRAIGHT, onChange: () => render(), list: $("curve-points"), live: $("curve-live"),
});

// Gain and gamma sliders move in hundredths and tenths: every value they
// give is exact.
function sliderValue(id) {
  const input = $(id);
  return Number(input.value) / Number(input.dataset.scale ?? 1);
}

function currentSettings() {
  const tone = {
    brightness: sliderValue("brightness"),
    contrast: sliderValue("contrast"),
    gain: sliderValue("gain"),
    gamma: Number($("gamma").value) / 10,
    inputShadow: sliderValue("inputShadow"),
    inputHighlight: sliderValue("inputHighlight"),
    outputShadow: sliderValue("outputShadow"),
    outputHighlight: sliderValue("outputHighlight"),
  };
  if (curve.active) tone.curve = curve.points.map((p) => [...p]);
  return { tone, hue: sliderValue("hue"), saturation: sliderValue("saturation") };
}

function commandLine(settings) {
  const t = settings.tone;
  const tone = ["corvel tone in.png tone.png"];
  if (t.brightness) tone.push(`--brightness ${t.brightness}`);
  if (t.contrast) tone.push(`--contrast ${t.contrast}`);
  if (t.gain !== 1) tone.push(`--gain ${t.gain}`);
  if (t.gamma !== 1) tone.push(`--gamma ${t.gamma}`);
  if (t.inputShadow !== 0 || t.inputHighlight !== 255) tone.push(`--input-levels ${t.inputShadow}:${t.inputHighlight}`);
  if (t.outputShadow !== 0 || t.outputHighlight !== 255) tone.push(`--output-levels ${t.outputShadow}:${t.outputHighlight}`);
  if (t.curve) tone.push(`--curve ${t.curve.map(([x, y]) => `${x}:${y}`).join(",")}`);
  const lines = [tone.join(" ")];
  if (settings.hue || settings.saturation) {
    lines.push(`corvel hue tone.png out.png --hue ${settings.hue} --saturation ${settings.saturation}`);
  }
  return lines.join("\n");
}

// The worker holds the picture; the page gets the shrunk copy it previews
// on and each preview. One preview is in flight at a time: changes while it
// runs collapse into one more, made with the newest settings.
const worker = new Worker(new URL("./worker.js", import.meta.url), { type: "module" });
let workerReady = false;
// What the worker holds: { token, viewId, name, width, height, note }, or
// null while none is open.
let picture = null;
let tokens = 0;
let waitingOpen = null;
let waitingName = "";
let generation = 0;
let running = null;
let pending = false;
// Timings for the page's benchmark: milliseconds from a change (or an open)
// to its preview on the canvas.
const timings = { open: null, previews: [] };
window.corvelTimings = timings;
let openStarted = null;
let askedWidth = 0;
let changedAt = null;

// Errors go to the alert too, which screen readers announce at once and the
// page shows as an error; other states stay in the polite status line.
function setStatus(state, text) {
  status.dataset.state = state;
  status.textContent = text;
  errorAlert.textContent = state !== "error" ? "" : /^error\b/i.test(text) ? text : `Error: ${text}`;
}

function render() {
  changedAt ??= performance.now();
  if (!workerReady || picture === null) return;
  if (running !== null) {
    pending = true;
    return;
  }
  pending = false;
  const settings = currentSettings();
  running = { generation: ++generation, settings, changedAt };
  changedAt = null;
  setStatus("working", status.textContent);
  worker.postMessage({ type: "settings", generation, viewId: picture.viewId, settings });
  $("command").textContent = commandLine(settings);
}

// The preview canvases' size in device pixels: the preview is made that
// wide (or as wide as the picture, if narrower).
function viewWidth() {
  return Math.max(1, Math.round(before.getBoundingClientRect().width * (window.devicePixelRatio || 1)));
}

function showProgress(done, total) {
  const bar = $("progress");
  bar.hidden = done === null;
  if (done !== null) {
    bar.max = total;
    bar.value = done;
  }
}

function pictureText(data) {
  return `${picture.width} × ${picture.height}` +
    (data.width !== picture.width ? `, previewed at ${data.width} × ${data.height}` : "") +
    ` · preview in ${data.milliseconds.toFixed(1)} ms (wasm${data.simd ? " SIMD128" : ", no SIMD"})` +
    (picture.note ? ` · ${picture.note}` : "");
}

function save(blob, name) {
  const link = document.createElement("a");
  link.href = URL.createObjectURL(blob);
  link.download = `${name.replace(/\.[^.]*$/, "")}-corvel.png`;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

const handlers = {
  ready() {
    workerReady = true;
    if (waitingOpen) worker.postMessage(waitingOpen);
    waitingOpen = null;
  },
  // A picture opened, or its shrunk copy remade for a new size.
  picture(data) {
    if (data.token !== tokens) return;
    const { width, height, pixels } = data.view;
    for (const canvas of [before, after]) {
      canvas.width = width;
      canvas.height = height;
    }
    before.getContext("2d").putImageData(new ImageData(new Uint8ClampedArray(pixels), width, height), 0, 0);
    const first = picture === null;
    if (first) namePictures(data.name);
    timings.decode = data.decodeMs;
    timings.shrink = data.shrinkMs;
    picture = { token: data.token, viewId: data.viewId, name: data.name, width: data.width, height: data.height,
      note: data.note };
    if (first) $("download").disabled = false;
    if (running) pending = true;
    else render();
  },
  preview(data) {
    const done = running;
    running = null;
    if (picture !== null && data.viewId === picture.viewId) {
      const pixels = new Uint8ClampedArray(data.pixels);
      after.getContext("2d").putImageData(new ImageData(pixels, data.width, data.height), 0, 0);
      const now = performance.now();
      if (openStarted !== null) {
        timings.open = now - openStarted;
        openStarted = null;
      } else if (done.changedAt !== null) {
        timings.previews.push(now - done.changedAt);
      }
      curve.draw(data.table, data.curveTable);
      status.dataset.generation = String(done.generation);
      status.dataset.settings = JSON.stringify(done.settings);
      setStatus(pending ? "working" : "ready", pictureText(data));
    } else {
      pending = true;
    }
    if (pending) render();
  },
  stale() {
    running = null;
    if (pending) render();
  },
  progress(data) {
    if (data.token !== tokens) return;
    showProgress(data.done, data.total);
    setStatus("working", `Saving ${picture.name}: ${Math.floor((100 * data.done) / data.total)}% of the rows`);
  },
  saved(data) {
    showProgress(null);
    if (data.token !== tokens) return;
    $("download").disabled = false;
    save(data.blob, data.name);
    setStatus("ready", `Saved ${picture.width} × ${picture.height} as PNG`);
  },
  error(data) {
    if (data.during === "preview") running = null;
    if (data.during === "open") {
      if (data.token !== tokens) return;
      for (const canvas of [before, after]) canvas.getContext("2d").clearRect(0, 0, canvas.width, canvas.height);
    }
    if (data.during === "download") {
      showProgress(null);
      if (data.token !== tokens) return;
      $("download").disabled = false;
    }
    setStatus("error", data.during === "open" ? `Cannot open ${waitingName}: ${data.message}`
      : `Error: ${data.message}`);
  },
};
worker.onmessage = ({ data }) => handlers[data.type](data);
worker.onerror = (event) => setStatus("error", `Worker error: ${event.message}`);

// The previews' accessible names say which is which and what was opened.
function namePictures(name) {
  const what = name === "sample" ? "the built-in sample" : name;
  before.setAttribute("aria-label", `Before: ${what} as opened`);
  after.setAttribute("aria-label", `After: ${what} with the settings`);
}

// A new picture: the worker decodes it (or makes the sample) and answers
// with its shrunk copy; until then there is nothing to preview or save.
function openPicture(file, name) {
  const token = ++tokens;
  picture = null;
  waitingName = name;
  $("download").disabled = true;
  showProgress(null);
  openStarted = performance.now();
  setStatus("loading", `Opening ${name}…`);
  askedWidth = viewWidth();
  const message = { type: "open", token, file, sample: file === null, viewWidth: askedWidth };
  if (workerReady) worker.postMessage(message);
  else waitingOpen = message;
}

function openFile(file) {
  if (file) openPicture(file, file.name);
}

function useSample() {
  openPicture(null, "the sample");
}

// The preview follows the canvases' shown size.
new ResizeObserver(() => {
  const width = viewWidth();
  if (picture === null || width === askedWidth) return;
  askedWidth = width;
  worker.postMessage({ type: "view", width });
}).observe(before);

$("reset-curve").addEventListener("click", () => {
  curve.reset(STRAIGHT);
  render();
});

for (const id of sliders) {
  const input = $(id);
  const output = document.querySelector(`output[for="${id}"]`);
  const show = () => {
    const v = sliderValue(id);
    output.textContent = id === "gain" ? v.toFixed(2) : id === "gamma" ? v.toFixed(1) : String(v);
  };
  input.addEventListener("input", () => {
    show();
    render();
  });
  show();
}

// The file input stays hidden; a real button opens its chooser, by mouse or key.
$("open").addEventListener("click", () => $("file").click());
$("file").addEventListener("change", (event) => openFile(event.target.files[0]));
$("sample").addEventListener("click", useSample);
$("download").addEventListener("click", () => {
  if (picture === null) return;
  // One download at a time: each holds a full-size copy while it runs.
  $("download").disabled = true;
  setStatus("working", `Saving ${picture.name}…`);
  showProgress(0, picture.height);
  worker.postMessage({ type: "download", token: picture.token, settings: currentSettings() });
});
document.addEventListener("dragover", (event) => {
  event.preventDefault();
  $("views").classList.add("dropping");
});
document.addEventListener("dragleave", () => $("views").classList.remove("dropping"));
document.addEventListener("drop", (event) => {
  event.preventDefault();
  $("views").classList.remove("dropping");
  openFile(event.dataTransfer.files[0]);
});

setUpComparison($("views"), $("divider"));
curve.draw();
useSample();
