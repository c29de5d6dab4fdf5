// The demo page: picture in, controls, the tone curve editor, and a live
// preview computed by Corvel in a worker.
import { makeSample } from "./sample.js";

const $ = (id) => document.getElementById(id);
const before = $("before");
const after = $("after");
const curveCanvas = $("curve");
const status = $("status");

const sliders = ["brightness", "contrast", "gain", "gamma", "inputShadow", "inputHighlight",
  "outputShadow", "outputHighlight", "hue", "saturation"];
const STRAIGHT = [[64, 64], [128, 128], [192, 192]];
// The curve takes part once a point has been moved.
const curve = { points: STRAIGHT.map((p) => [...p]), active: false, table: null };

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

function setStatus(state, text) {
  status.dataset.state = state;
  status.textContent = text;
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

// A new picture: shown as it is, and handed to the worker once.
function usePicture(width, height, pixels, name) {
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

// The tone curve editor: the plot shows levels 0..255 on both axes, the
// table Corvel made for the current settings and the control points.
const PLOT = 4;
const toCanvas = ([x, y]) => [PLOT + x + 0.5, PLOT + 255 - y + 0.5];

function drawCurve() {
  const context = curveCanvas.getContext("2d");
  context.clearRect(0, 0, curveCanvas.width, curveCanvas.height);
  context.fillStyle = "#fafafa";
  context.fillRect(PLOT, PLOT, 256, 256);
  context.strokeStyle = "#e2e2e2";
  context.lineWidth = 1;
  for (let v = 0; v <= 256; v += 64) {
    context.beginPath();
    context.moveTo(PLOT + v, PLOT);
    context.lineTo(PLOT + v, PLOT + 256);
    context.moveTo(PLOT, PLOT + v);
    context.lineTo(PLOT + 256, PLOT + v);
    context.stroke();
  }
  context.strokeStyle = "#bbb";
  context.setLineDash([4, 4]);
  context.beginPath();
  context.moveTo(...toCanvas([0, 0]));
  context.lineTo(...toCanvas([255, 255]));
  context.stroke();
  context.setLineDash([]);
  // The whole tone table in blue; the curve through the points in orange.
  const plot = (table, colour, width) => {
    context.strokeStyle = colour;
    context.lineWidth = width;
    context.beginPath();
    table.forEach((level, i) => context[i === 0 ? "moveTo" : "lineTo"](...toCanvas([i, level])));
    context.stroke();
  };
  if (curve.table) plot(curve.table, "#1c6fd1", 2);
  if (curve.active && curve.curveTable) plot(curve.curveTable, "#d1531c", 1.5);
  for (const point of curve.points) {
    context.beginPath();
    context.arc(...toCanvas(point), 5, 0, 2 * Math.PI);
    context.fillStyle = curve.active ? "#d1531c" : "#fff";
    context.strokeStyle = "#d1531c";
    context.lineWidth = 2;
    context.fill();
    context.stroke();
  }
  $("curve-points").textContent = curve.active
    ? `Points: ${curve.points.map(([x, y]) => `${x}:${y}`).join(", ")}`
    : "No curve";
}

let dragged = -1;
function plotLevel(event) {
  const box = curveCanvas.getBoundingClientRect();
  const x = ((event.clientX - box.left) * curveCanvas.width) / box.width - PLOT;
  const y = 255 - (((event.clientY - box.top) * curveCanvas.height) / box.height - PLOT);
  return [x, y];
}
curveCanvas.addEventListener("pointerdown", (event) => {
  const [x, y] = plotLevel(event);
  let best = 10;
  dragged = -1;
  curve.points.forEach(([px, py], i) => {
    const distance = Math.hypot(px - x, py - y);
    if (distance < best) {
      best = distance;
      dragged = i;
    }
  });
  if (dragged >= 0) curveCanvas.setPointerCapture(event.pointerId);
});
curveCanvas.addEventListener("pointermove", (event) => {
  if (dragged < 0) return;
  const [x, y] = plotLevel(event);
  // A point stays between its neighbours, so that X values stay distinct.
  const low = dragged > 0 ? curve.points[dragged - 1][0] + 1 : 1;
  const high = dragged < curve.points.length - 1 ? curve.points[dragged + 1][0] - 1 : 254;
  const clamp = (v, a, b) => Math.min(b, Math.max(a, Math.round(v)));
  curve.points[dragged] = [clamp(x, low, high), clamp(y, 0, 255)];
  curve.active = true;
  drawCurve();
  render();
});
const endDrag = () => { dragged = -1; };
curveCanvas.addEventListener("pointerup", endDrag);
curveCanvas.addEventListener("pointercancel", endDrag);
$("reset-curve").addEventListener("click", () => {
  curve.points = STRAIGHT.map((p) => [...p]);
  curve.active = false;
  drawCurve();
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

drawCurve();
useSample();
