// The demo page: picture in, controls, the tone curve editor, and a live
// preview computed by Corvel in a worker.
import { setUpComparison } from "./compare.js";
import { CurveEditor } from "./curve-editor.js";
import { makeSample } from "./sample.js";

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
const drawCurve = () => curve.draw(curve.table, curve.curveTable);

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

// The worker and the one job it may have in flight; changes while it runs
// collapse into one more job.
const worker = new Worker(new URL("./worker.js", import.meta.url), { type: "module" });
let workerReady = false;
let picture = null;
let generation = 0;
let running = null;
let pending = false;

// Errors go to the alert too, which screen readers announce at once and the
// page shows as an error; other states stay in the polite status line.
function setStatus(state, text) {
  status.dataset.state = state;
  status.textContent = text;
  errorAlert.textContent = state !== "error" ? "" : /^error\b/i.test(text) ? text : `Error: ${text}`;
}

function render() {
  if (!workerReady || picture === null) return;
  if (running !== null) {
    pending = true;
    return;
  }
  pending = false;
  const settings = currentSettings();
  running = { generation: ++generation, settings };
  status.dataset.state = "working";
  worker.postMessage({ type: "settings", generation, settings });
  $("command").textContent = commandLine(settings);
}

worker.onmessage = ({ data }) => {
  if (data.type === "ready") {
    workerReady = true;
    sendPicture();
    return;
  }
  const done = running;
  running = null;
  if (data.type === "error") {
    setStatus("error", `Error: ${data.message}`);
  } else {
    const pixels = new Uint8ClampedArray(data.pixels);
    after.getContext("2d").putImageData(new ImageData(pixels, picture.width, picture.height), 0, 0);
    curve.table = data.table;
    curve.curveTable = data.curveTable;
    drawCurve();
    status.dataset.generation = String(done.generation);
    status.dataset.settings = JSON.stringify(done.settings);
    $("download").disabled = false;
    setStatus(pending ? "working" : "ready",
      `${picture.width} × ${picture.height} · preview in ${data.milliseconds.toFixed(1)} ms ` +
      `(wasm${data.simd ? " SIMD128" : ", no SIMD"})`);
  }
  if (pending) render();
};
worker.onerror = (event) => setStatus("error", `Worker error: ${event.message}`);

// The previews' accessible names say which is which and what was opened.
function namePictures(name) {
  const what = name === "sample" ? "the built-in sample" : name;
  before.setAttribute("aria-label", `Before: ${what} as opened`);
  after.setAttribute("aria-label", `After: ${what} with the settings`);
}

// A new picture: shown as it is, and handed to the worker once.
function usePicture(width, height, pixels, name) {
  namePictures(name);
  for (const canvas of [before, after]) {
    canvas.width = width;
    canvas.height = height;
  }
  before.getContext("2d").putImageData(new ImageData(pixels, width, height), 0, 0);
  // What the canvas holds is what the page shows and Corvel gets.
  const shown = before.getContext("2d").getImageData(0, 0, width, height).data;
  picture = { width, height, name, unsent: shown };
  sendPicture();
}

// Messages that reach the worker before its module has loaded would be lost:
// the picture waits for its "ready".
function sendPicture() {
  if (!workerReady || picture === null || picture.unsent === null) return;
  const { width, height, unsent } = picture;
  picture.unsent = null;
  worker.postMessage({ type: "image", width, height, pixels: unsent.buffer }, [unsent.buffer]);
  render();
}

async function openFile(file) {
  if (!file) return;
  try {
    const bitmap = await createImageBitmap(file, { colorSpaceConversion: "none", premultiplyAlpha: "none" });
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext("2d");
    context.drawImage(bitmap, 0, 0);
    const { data } = context.getImageData(0, 0, bitmap.width, bitmap.height);
    usePicture(bitmap.width, bitmap.height, data, file.name);
  } catch (error) {
    setStatus("error", `Cannot open ${file.name}: ${error.message ?? error}`);
  }
}

function useSample() {
  const sample = makeSample();
  usePicture(sample.width, sample.height, sample.data, "sample");
}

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
  after.toBlob((blob) => {
    const link = document.createElement("a");
    link.href = URL.createObjectURL(blob);
    link.download = `${picture.name.replace(/\.[^.]*$/, "")}-corvel.png`;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }, "image/png");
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
drawCurve();
useSample();
