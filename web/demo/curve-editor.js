// The tone curve editor: a plot of levels 0..255 on both axes with the tone
// table Corvel made, the curve through the control points, and the points,
// which the mouse or a finger drags and the keyboard moves, adds and removes.
//
//   const editor = new CurveEditor(canvas, { points, onChange, list, live });
//   editor.points, editor.active       what the settings take
//   editor.onChange()                   called after each edit
//   editor.draw(table, curveTable)      the plot for the latest result
//   editor.reset(points)                back to a straight curve, inactive

// Corvel takes at most 10 points, each with X strictly between 0 and 255
// and distinct; the editor keeps them sorted by X.
export const MAX_POINTS = 10;
const LOWEST_X = 1;
const HIGHEST_X = 254;
// The plot's margin in canvas pixels: level (x, y) is at (PLOT + x, PLOT + 255 - y).
const PLOT = 4;
// How near (in levels) a press must be to grab a point; a finger is less
// precise than a mouse.
const GRAB = 10;
const GRAB_TOUCH = 20;

const clamp = (v, low, high) => Math.min(high, Math.max(low, Math.round(v)));
const toCanvas = ([x, y]) => [PLOT + x + 0.5, PLOT + 255 - y + 0.5];

export class CurveEditor {
  constructor(canvas, { points, onChange = () => {}, list = null, live = null }) {
    this.canvas = canvas;
    this.points = points.map((p) => [...p]);
    // The curve takes part once a point has been changed.
    this.active = false;
    this.selected = Math.floor(this.points.length / 2);
    this.onChange = onChange;
    this.list = list;
    this.live = live;
    this.table = null;
    this.curveTable = null;
    this.dragged = -1;
    canvas.addEventListener("pointerdown", (event) => this.grab(event));
    canvas.addEventListener("pointermove", (event) => this.drag(event));
    canvas.addEventListener("pointerup", () => { this.dragged = -1; });
    canvas.addEventListener("pointercancel", () => { this.dragged = -1; });
    canvas.addEventListener("keydown", (event) => this.key(event));
    canvas.addEventListener("focus", () => this.draw());
    canvas.addEventListener("blur", () => this.draw());
  }

  // The range of X the point at `index` may take: between its neighbours.
  xRange(index) {
    const low = index > 0 ? this.points[index - 1][0] + 1 : LOWEST_X;
    const high = index < this.points.length - 1 ? this.points[index + 1][0] - 1 : HIGHEST_X;
    return [low, high];
  }

  moveTo(index, x, y) {
    const [low, high] = this.xRange(index);
    this.points[index] = [clamp(x, low, high), clamp(y, 0, 255)];
    this.selected = index;
    this.changed();
  }

  // A new point in the middle of the widest gap between points (or the
  // ends 0 and 255), on the straight line between its neighbours: the
  // curve drawn may lag behind the points, the neighbours never do.
  addPoint() {
    if (this.points.length >= MAX_POINTS) {
      this.say(`At most ${MAX_POINTS} points`);
      return;
    }
    const xs = [0, ...this.points.map(([x]) => x), 255];
    let gap = 0;
    for (let i = 1; i < xs.length; i++) if (xs[i] - xs[i - 1] > xs[gap + 1] - xs[gap]) gap = i - 1;
    if (xs[gap + 1] - xs[gap] < 2) {
      this.say("No room for another point");
      return;
    }
    const x = Math.floor((xs[gap] + xs[gap + 1]) / 2);
    const ends = [[0, 0], ...this.points, [255, 255]];
    const [[x0, y0], [x1, y1]] = [ends[gap], ends[gap + 1]];
    const y = y0 + ((y1 - y0) * (x - x0)) / (x1 - x0);
    this.points.splice(gap, 0, [x, clamp(y, 0, 255)]);
    this.selected = gap;
    this.changed();
  }

  removePoint() {
    if (this.points.length <= 1) {
      this.say("The curve keeps at least one point");
      return;
    }
    this.points.splice(this.selected, 1);
    this.selected = Math.min(this.selected, this.points.length - 1);
    this.changed();
  }

  select(step) {
    const count = this.points.length;
    this.selected = (this.selected + step + count) % count;
    this.draw();
    this.announce();
  }

  reset(points) {
    this.points = points.map((p) => [...p]);
    this.active = false;
    this.selected = Math.floor(this.points.length / 2);
    this.draw();
    this.announce();
  }

  changed() {
    this.active = true;
    this.draw();
    this.announce();
    this.onChange();
  }

  // Tab and Shift+Tab stay the way in and out; the keys handled here say so
  // in the page's hint.
  key(event) {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    const step = event.shiftKey ? 10 : 1;
    const [x, y] = this.points[this.selected];
    switch (event.key) {
      case "ArrowLeft": this.moveTo(this.selected, x - step, y); break;
      case "ArrowRight": this.moveTo(this.selected, x + step, y); break;
      case "ArrowUp": this.moveTo(this.selected, x, y + step); break;
      case "ArrowDown": this.moveTo(this.selected, x, y - step); break;
      case "[": case "PageUp": this.select(-1); break;
      case "]": case "PageDown": this.select(1); break;
      case "+": case "Insert": this.addPoint(); break;
      case "Delete": case "Backspace": case "-": this.removePoint(); break;
      default: return;
    }
    event.preventDefault();
  }

  plotLevel(event) {
    const box = this.canvas.getBoundingClientRect();
    const x = ((event.clientX - box.left) * this.canvas.width) / box.width - PLOT;
    const y = 255 - (((event.clientY - box.top) * this.canvas.height) / box.height - PLOT);
    return [x, y];
  }

  grab(event) {
    const [x, y] = this.plotLevel(event);
    let best = event.pointerType === "touch" ? GRAB_TOUCH : GRAB;
    this.dragged = -1;
    this.points.forEach(([px, py], i) => {
      const distance = Math.hypot(px - x, py - y);
      if (distance < best) {
        best = distance;
        this.dragged = i;
      }
    });
    if (this.dragged < 0) return;
    this.canvas.setPointerCapture(event.pointerId);
    this.selected = this.dragged;
    this.draw();
  }

  drag(event) {
    if (this.dragged < 0) return;
    const [x, y] = this.plotLevel(event);
    this.moveTo(this.dragged, x, y);
  }

  say(text) {
    if (this.live) this.live.textContent = text;
  }

  announce() {
    const [x, y] = this.points[this.selected];
    this.say(`Point ${this.selected + 1} of ${this.points.length}: input ${x}, output ${y}`);
  }

  draw(table = this.table, curveTable = this.curveTable) {
    this.table = table;
    this.curveTable = curveTable;
    const canvas = this.canvas;
    const context = canvas.getContext("2d");
    context.clearRect(0, 0, canvas.width, canvas.height);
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
    const plot = (levels, colour, width) => {
      context.strokeStyle = colour;
      context.lineWidth = width;
      context.beginPath();
      levels.forEach((level, i) => context[i === 0 ? "moveTo" : "lineTo"](...toCanvas([i, level])));
      context.stroke();
    };
    if (table) plot(table, "#1c6fd1", 2);
    if (this.active && curveTable) plot(curveTable, "#d1531c", 1.5);
    const focused = document.activeElement === canvas;
    this.points.forEach((point, i) => {
      context.beginPath();
      context.arc(...toCanvas(point), 5, 0, 2 * Math.PI);
      context.fillStyle = this.active ? "#d1531c" : "#fff";
      context.strokeStyle = "#d1531c";
      context.lineWidth = 2;
      context.fill();
      context.stroke();
      // The selected point, the one the keys move, wears a dark ring.
      if (i === this.selected && (focused || this.dragged === i)) {
        context.beginPath();
        context.arc(...toCanvas(point), 9, 0, 2 * Math.PI);
        context.strokeStyle = "#1d1f23";
        context.lineWidth = 2;
        context.stroke();
      }
    });
    if (this.list) {
      this.list.textContent = this.active
        ? `Points: ${this.points.map(([x, y]) => `${x}:${y}`).join(", ")}`
        : "No curve";
    }
  }
}
