// The demo page's layout, keyboard use and accessibility in headless
// Chromium: two columns at 1280×800 and a preview that stays in view on
// phones (390×844, 360×740) with no sideways scroll; every control in Tab
// order, focused controls in view and outlined; a keyboard-only session from
// opening a file to the download, with no mouse or touch event; the
// before/after divider by mouse, touch and keys; the curve editor's keys and
// their limits; errors in an alert; accessible names; and WCAG AA contrast
// of every text the page shows. Keeps screenshots.
//   node test-browser/ui.browser.mjs --artifacts DIR
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";

import { allowDownloads, downloadedFile, guardedPage, startChromium, stepRunner } from "./support/chromium.mjs";

const { values: args } = parseArgs({ options: { artifacts: { type: "string" } } });
assert.ok(args.artifacts, "usage: ui.browser.mjs --artifacts DIR");
mkdirSync(args.artifacts, { recursive: true });
const fixture = fileURLToPath(new URL("./fixtures/small.png", import.meta.url));
// Not a picture: opening it must fail with an error.
const broken = join(args.artifacts, "broken.png");
writeFileSync(broken, "this is not a PNG\n");

// Every Tab stop of the page, in order.
const TAB_ORDER = ["open", "sample", "download", "divider", "brightness", "contrast", "gain", "gamma",
  "inputShadow", "inputHighlight", "outputShadow", "outputHighlight", "curve", "reset-curve", "hue", "saturation"];
const STRAIGHT = [[64, 64], [128, 128], [192, 192]];
const DESKTOP = { width: 1280, height: 800 };
const PHONES = [
  { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 2 },
  { width: 360, height: 740, isMobile: true, hasTouch: true, deviceScaleFactor: 2 },
];

const { browser, url, origin, close } = await startChromium();
const { step, summary } = stepRunner();

// Every page's requests beyond the server and the errors it logged.
const offsite = [];
const pageErrors = [];

// `body` on a new page at `viewport` showing the sample; the page is in
// front (keys and the file chooser go to it) and closed afterwards.
async function onPage(viewport, body) {
  const guarded = await guardedPage(browser, origin, viewport);
  try {
    await guarded.page.bringToFront();
    await guarded.page.goto(url, { waitUntil: "load" });
    await settled(guarded.page);
    await body(guarded.page);
  } finally {
    offsite.push(...guarded.offsite);
    pageErrors.push(...guarded.errors);
    await guarded.page.close();
  }
}

// The preview shows the latest settings; `test` (run in the page on the
// rendered settings) may ask for more.
async function settled(page, test = "true") {
  try {
    await page.waitForFunction((body) => {
      const status = document.getElementById("status");
      if (status.dataset.state !== "ready" || status.dataset.settings === undefined) return false;
      return new Function("settings", `return ${body};`)(JSON.parse(status.dataset.settings));
    }, { timeout: 30000 }, test);
  } catch (error) {
    const status = await page.$eval("#status", (s) => JSON.stringify({ ...s.dataset, text: s.textContent }));
    throw new Error(`the preview did not settle with ${test}: status ${status}`, { cause: error });
  }
}

// Where things are, in CSS pixels of the viewport.
const layout = (page) => page.evaluate(() => {
  const box = (element) => {
    const { left, top, right, bottom } = element.getBoundingClientRect();
    return { left, top, right, bottom };
  };
  return {
    scrollWidth: document.documentElement.scrollWidth,
    innerWidth: window.innerWidth,
    innerHeight: window.innerHeight,
    views: box(document.getElementById("views")),
    controls: box(document.getElementById("controls")),
    buttons: [...document.querySelectorAll("#loader button")].map(box),
  };
});

// The focused element: its id, whether it is in view and not covered (the
// element at its centre is it or inside it), and whether it is outlined.
const focused = (page) => page.evaluate(() => {
  const active = document.activeElement;
  const { left, top, width, height } = active.getBoundingClientRect();
  const [x, y] = [left + width / 2, top + height / 2];
  const hit = x >= 0 && y >= 0 && x < innerWidth && y < innerHeight ? document.elementFromPoint(x, y) : null;
  const style = getComputedStyle(active);
  return {
    id: active.id, uncovered: hit !== null && active.contains(hit),
    outlined: style.outlineStyle !== "none" && parseFloat(style.outlineWidth) >= 2,
  };
});

async function tabTo(page, id, { shift = false, limit = TAB_ORDER.length + 2 } = {}) {
  const visited = [];
  for (let i = 0; i < limit; i++) {
    if (shift) await page.keyboard.down("Shift");
    await page.keyboard.press("Tab");
    if (shift) await page.keyboard.up("Shift");
    const now = await focused(page);
    visited.push(now.id);
    if (now.id === id) return visited;
  }
  assert.fail(`Tab did not reach #${id}; visited ${visited.join(", ")}`);
}

async function press(page, key, times = 1, shift = false) {
  for (let i = 0; i < times; i++) {
    if (shift) await page.keyboard.down("Shift");
    await page.keyboard.press(key);
    if (shift) await page.keyboard.up("Shift");
  }
}

// Enter or Space as a keyboard sends them: a raw key down, its character,
// the key up. (Puppeteer's keyboard sends one combined key down, after which
// Chromium does not always open a file chooser, unlike with real keys.)
const KEYS = {
  Enter: { key: "Enter", code: "Enter", windowsVirtualKeyCode: 13, text: "\r" },
  Space: { key: " ", code: "Space", windowsVirtualKeyCode: 32, text: " " },
};
async function pressAsKeyboard(page, name) {
  const session = await page.createCDPSession();
  const { text, ...key } = KEYS[name];
  await session.send("Input.dispatchKeyEvent", { type: "rawKeyDown", ...key });
  await session.send("Input.dispatchKeyEvent", { type: "char", ...key, text });
  await session.send("Input.dispatchKeyEvent", { type: "keyUp", ...key });
  await session.detach();
}

// Which canvas shows at `fraction` of the preview's width (hit testing
// follows the clip of "before").
const shownAt = (page, fraction) => page.evaluate((f) => {
  const box = document.getElementById("views").getBoundingClientRect();
  return document.elementFromPoint(box.left + f * box.width, box.top + box.height * 0.8)?.id;
}, fraction);
const split = (page) => page.$eval("#divider", (d) => Number(d.getAttribute("aria-valuenow")));

// Text elements whose colour is below WCAG AA on their effective background
// (the backgrounds behind them composited down to the page's white canvas).
const contrastFailures = (page) => page.evaluate(() => {
  const rgba = (colour) => {
    const [r, g, b, a = 1] = colour.match(/[\d.]+/g).map(Number);
    return [r, g, b, a];
  };
  const over = ([r, g, b, a], [br, bg, bb]) => [r * a + br * (1 - a), g * a + bg * (1 - a), b * a + bb * (1 - a)];
  const luminance = (rgb) => {
    const [r, g, b] = rgb.map((v) => {
      const c = v / 255;
      return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const failures = [];
  for (const element of document.body.querySelectorAll("*")) {
    const text = [...element.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.data).join("");
    if (text.trim() === "") continue;
    const { width, height } = element.getBoundingClientRect();
    const style = getComputedStyle(element);
    if (width <= 1 || height <= 1 || style.visibility !== "visible") continue;
    const chain = [];
    let opacity = 1;
    for (let e = element; e !== null; e = e.parentElement) {
      chain.unshift(e);
      opacity *= Number(getComputedStyle(e).opacity);
    }
    let background = [255, 255, 255];
    for (const e of chain) background = over(rgba(getComputedStyle(e).backgroundColor), background);
    const [r, g, b, a] = rgba(style.color);
    const foreground = over([r, g, b, a * opacity], background);
    const [l1, l2] = [luminance(foreground), luminance(background)].sort((x, y) => y - x);
    const ratio = (l1 + 0.05) / (l2 + 0.05);
    const size = parseFloat(style.fontSize);
    const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
    if (ratio < (large ? 3 : 4.5)) {
      failures.push(`${element.tagName.toLowerCase()}${element.id ? `#${element.id}` : ""} ` +
        `"${text.trim().slice(0, 30)}": ${ratio.toFixed(2)}:1`);
    }
  }
  return failures;
});

try {
  await step("at 1280×800 the preview and the controls sit side by side, the preview in view",
    () => onPage(DESKTOP, async (page) => {
      await page.screenshot({ path: join(args.artifacts, "ui-1280x800.png") });
      let l = await layout(page);
      assert.ok(l.scrollWidth <= l.innerWidth, `scrollWidth ${l.scrollWidth} > ${l.innerWidth}`);
      assert.ok(l.views.right <= l.controls.left, "the controls are right of the preview");
      assert.ok(l.controls.top < l.innerHeight / 4, "the controls start at the top");
      assert.ok(l.views.top >= 0 && l.views.bottom <= l.innerHeight, `the preview is cut: ${JSON.stringify(l.views)}`);
      assert.ok(l.views.right - l.views.left >= 600, "the preview takes the room left of the controls");
      await page.focus("#saturation");
      l = await layout(page);
      assert.ok(l.views.top >= 0 && l.views.bottom <= l.innerHeight, "the preview stays in view with the last slider");
    }));

  await step("the divider follows the mouse, and hit testing shows before left of it, after right",
    () => onPage(DESKTOP, async (page) => {
      const { views } = await layout(page);
      const y = (views.top + views.bottom) / 2;
      const at = (f) => views.left + f * (views.right - views.left);
      await page.mouse.move(at(0.5), y);
      await page.mouse.down();
      for (const f of [0.55, 0.6, 0.65, 0.7]) await page.mouse.move(at(f), y);
      await page.mouse.up();
      assert.equal(await split(page), 70);
      assert.equal(await shownAt(page, 0.65), "before");
      assert.equal(await shownAt(page, 0.75), "after");
    }));

  for (const viewport of PHONES) {
    const name = `${viewport.width}×${viewport.height}`;
    await step(`at ${name} no sideways scroll, the buttons wrap, every focused control and the whole preview in view`,
      () => onPage(viewport, async (page) => {
        let l = await layout(page);
        assert.ok(l.scrollWidth <= l.innerWidth, `scrollWidth ${l.scrollWidth} > ${l.innerWidth}`);
        for (const b of l.buttons) assert.ok(b.left >= 0 && b.right <= l.innerWidth, "a button sticks out");
        assert.ok(new Set(l.buttons.map((b) => b.top)).size > 1, "the buttons wrap onto two rows");
        for (const shift of [false, true]) {
          const order = shift ? [...TAB_ORDER].reverse().slice(1) : TAB_ORDER;
          for (const id of order) {
            assert.deepEqual(await tabTo(page, id, { shift, limit: 1 }), [id]);
            const now = await focused(page);
            l = await layout(page);
            assert.ok(now.uncovered, `#${id} is out of view or under the preview`);
            assert.ok(now.outlined, `#${id} has no focus outline`);
            // Sticky at the top, the whole preview stays in view.
            assert.ok(l.views.top >= 0 && l.views.bottom <= l.innerHeight,
              `the preview is out of view while #${id} has focus: ${JSON.stringify(l.views)}`);
            if (id === "hue" && !shift) {
              await page.screenshot({ path: join(args.artifacts, `ui-${viewport.width}x${viewport.height}.png`) });
            }
          }
        }
        assert.ok((await layout(page)).scrollWidth <= l.innerWidth);
        // A finger drags the divider.
        const { views } = l;
        const y = (views.top + views.bottom) / 2;
        const at = (f) => views.left + f * (views.right - views.left);
        await page.touchscreen.touchStart(at(0.5), y);
        for (const f of [0.45, 0.4, 0.35, 0.3, 0.25]) await page.touchscreen.touchMove(at(f), y);
        await page.touchscreen.touchEnd();
        assert.equal(await split(page), 25);
        assert.equal(await shownAt(page, 0.1), "before");
        assert.equal(await shownAt(page, 0.4), "after");
        // And a curve point, a little off the finger.
        await page.$eval("#curve", (c) => c.scrollIntoView({ block: "end" }));
        const curve = await (await page.$("#curve")).boundingBox();
        const plot = (x, y) => [curve.x + 4 + x, curve.y + 4 + 255 - y];
        await page.touchscreen.touchStart(...plot(140, 120));
        for (let dy = 5; dy <= 30; dy += 5) await page.touchscreen.touchMove(...plot(140, 120 + dy));
        await page.touchscreen.touchEnd();
        assert.equal(await page.$eval("#curve-points", (e) => e.textContent), "Points: 64:64, 140:150, 192:192");
        assert.deepEqual(await contrastFailures(page), []);
      }));
  }

  await step("by keys alone: open a file, the divider, a slider, a curve point, hue, and the download",
    () => onPage(DESKTOP, async (page) => {
      await page.evaluate(() => {
        window.pointerEvents = [];
        for (const type of ["mousedown", "mouseup", "pointerdown", "pointerup", "touchstart", "wheel"]) {
          window.addEventListener(type, () => window.pointerEvents.push(type), true);
        }
        window.addEventListener("click", (event) => {
          if (event.detail > 0) window.pointerEvents.push("click");
        }, true);
      });
      assert.deepEqual(await tabTo(page, "open"), ["open"]);
      const [chooser] = await Promise.all([page.waitForFileChooser({ timeout: 5000 }), pressAsKeyboard(page, "Enter")]);
      await chooser.accept([fixture]);
      await page.waitForFunction(
        () => document.getElementById("before").getAttribute("aria-label").includes("small.png"), { timeout: 10000 });
      await settled(page);
      assert.match(await page.$eval("#after", (c) => c.getAttribute("aria-label")), /^After: small\.png/);

      assert.deepEqual(await tabTo(page, "divider"), ["sample", "download", "divider"]);
      await press(page, "ArrowLeft", 2, true);
      await press(page, "ArrowRight", 3);
      assert.equal(await split(page), 33);
      assert.equal(await shownAt(page, 0.28), "before");
      assert.equal(await shownAt(page, 0.38), "after");

      assert.deepEqual(await tabTo(page, "brightness"), ["brightness"]);
      await press(page, "ArrowRight", 3);
      await settled(page, "settings.tone.brightness === 3");

      assert.deepEqual(await tabTo(page, "curve"),
        TAB_ORDER.slice(TAB_ORDER.indexOf("contrast"), TAB_ORDER.indexOf("curve") + 1));
      await press(page, "ArrowUp", 5);
      await press(page, "ArrowLeft", 1, true);
      await press(page, "]");
      await press(page, "ArrowDown");
      await settled(page, "JSON.stringify(settings.tone.curve) === '[[64,64],[118,133],[192,191]]'");
      assert.equal(await page.$eval("#curve-live", (e) => e.textContent), "Point 3 of 3: input 192, output 191");

      assert.deepEqual(await tabTo(page, "hue"), ["reset-curve", "hue"]);
      await press(page, "ArrowLeft", 2);
      const settings = JSON.parse(await settled(page, "settings.hue === -2")
        .then(() => page.$eval("#status", (s) => s.dataset.settings)));
      assert.equal(settings.tone.brightness, 3);
      assert.deepEqual(settings.tone.curve, [[64, 64], [118, 133], [192, 191]]);
      assert.deepEqual(await tabTo(page, "saturation"), ["saturation"]);

      assert.deepEqual(await tabTo(page, "download", { shift: true }),
        TAB_ORDER.slice(TAB_ORDER.indexOf("download"), TAB_ORDER.indexOf("hue") + 1).reverse());
      const downloads = join(args.artifacts, "downloads-ui");
      await allowDownloads(page, downloads);
      await pressAsKeyboard(page, "Enter");
      const png = readFileSync(await downloadedFile(downloads, ".png"));
      assert.ok(png.subarray(0, 8).equals(Buffer.from([137, 80, 78, 71, 13, 10, 26, 10])), "a PNG signature");
      assert.deepEqual(await page.evaluate(() => window.pointerEvents), [], "no mouse, pointer or touch events");
    }));

  await step("the curve editor's keys keep the points within the library's limits",
    () => onPage(DESKTOP, async (page) => {
      const points = () => page.$eval("#curve-points", (e) => e.textContent.replace(/^Points: /, ""));
      const live = () => page.$eval("#curve-live", (e) => e.textContent);
      const text = (list) => list.map(([x, y]) => `${x}:${y}`).join(", ");
      const ten = [16, 32, 48, 64, 80, 96, 128, 160, 192, 223].map((x) => [x, x]);
      // Each case starts from the straight curve with its middle point selected.
      const cases = [
        { keys: [["ArrowLeft", 7, true]], points: [[64, 64], [65, 128], [192, 192]] },
        { keys: [["]"], ["ArrowRight", 8, true]], points: [[64, 64], [128, 128], [254, 192]] },
        { keys: [["PageUp"], ["PageUp"], ["ArrowLeft", 7, true]], points: [[64, 64], [128, 128], [129, 192]] },
        { keys: [["ArrowUp", 14, true], ["ArrowDown", 1]], points: [[64, 64], [128, 254], [192, 192]] },
        { keys: [["["], ["ArrowDown", 7, true]], points: [[64, 0], [128, 128], [192, 192]] },
        { keys: [["+"]], points: [[32, 32], ...STRAIGHT], said: "Point 1 of 4: input 32, output 32" },
        { keys: [["["], ["ArrowRight", 3, true], ["Insert"]], points: [[47, 32], [94, 64], [128, 128], [192, 192]] },
        { keys: [["+", 8]], points: ten, said: "At most 10 points" },
        { keys: [["Delete"]], points: [[64, 64], [192, 192]] },
        { keys: [["Backspace", 3]], points: [[64, 64]], said: "The curve keeps at least one point" },
      ];
      for (const { keys, points: expected, said } of cases) {
        await page.focus("#reset-curve");
        await page.keyboard.press("Enter");
        await page.focus("#curve");
        for (const [key, times = 1, shift = false] of keys) await press(page, key, times, shift);
        const label = keys.map(([key, times = 1, shift]) => `${shift ? "Shift+" : ""}${key}×${times}`).join(" ");
        assert.equal(await points(), text(expected), label);
        if (said) assert.equal(await live(), said, label);
        // The library takes every curve the keys can make.
        await settled(page, `JSON.stringify(settings.tone.curve) === '${JSON.stringify(expected)}'`);
      }
    }));

  await step("a file that is no picture raises an alert styled as an error; the next picture clears it",
    () => onPage(DESKTOP, async (page) => {
      await page.focus("#open");
      const [chooser] = await Promise.all([page.waitForFileChooser({ timeout: 5000 }), pressAsKeyboard(page, "Space")]);
      await chooser.accept([broken]);
      await page.waitForFunction(() => document.getElementById("alert").textContent !== "", { timeout: 10000 });
      const shown = await page.evaluate(() => {
        const alert = document.getElementById("alert");
        return {
          role: alert.getAttribute("role"), text: alert.textContent, height: alert.offsetHeight,
          colour: getComputedStyle(alert).color, icon: getComputedStyle(alert, "::before").content,
          state: document.getElementById("status").dataset.state,
        };
      });
      assert.equal(shown.role, "alert");
      assert.match(shown.text, /^Error: .*broken\.png/);
      assert.equal(shown.state, "error");
      assert.ok(shown.height > 0, "the alert shows");
      assert.notEqual(shown.icon, "none", "the alert has an icon");
      const [r, g, b] = shown.colour.match(/\d+/g).map(Number);
      assert.ok(r > 2 * g && r > 2 * b, `the alert's text is red, not ${shown.colour}`);
      assert.deepEqual(await contrastFailures(page), []);
      await page.screenshot({ path: join(args.artifacts, "ui-error.png") });
      await page.focus("#sample");
      await page.keyboard.press("Enter");
      await page.waitForFunction(() => document.getElementById("alert").textContent === "", { timeout: 10000 });
      await settled(page);
    }));

  await step("the page has a language, one h1 with h2s below it, and a name for every control and picture",
    () => onPage(DESKTOP, async (page) => {
      const { lang, headings } = await page.evaluate(() => ({
        lang: document.documentElement.lang,
        headings: [...document.querySelectorAll("h1, h2, h3, h4, h5, h6")].map((h) => Number(h.tagName[1])),
      }));
      assert.equal(lang, "en");
      assert.equal(headings[0], 1);
      assert.equal(headings.filter((level) => level === 1).length, 1);
      headings.forEach((level, i) => assert.ok(i === 0 || level <= headings[i - 1] + 1, "a heading level skipped"));
      const nodes = [];
      const walk = (node) => {
        nodes.push(node);
        for (const child of node.children ?? []) walk(child);
      };
      walk(await page.accessibility.snapshot());
      const controls = nodes.filter((n) => ["button", "slider", "application", "image"].includes(n.role));
      for (const n of controls) assert.ok(n.name?.trim(), `a ${n.role} without a name`);
      assert.equal(controls.filter((n) => n.role === "slider").length, 11, "ten sliders and the divider");
      const images = controls.filter((n) => n.role === "image").map((n) => n.name);
      assert.deepEqual(images.sort(),
        ["After: the built-in sample with the settings", "Before: the built-in sample as opened"]);
      const curve = controls.find((n) => n.role === "application");
      assert.match(curve.name, /arrow keys/i);
      await contrastFailures(page).then((failures) => assert.deepEqual(failures, []));
    }));

  await step("the page logged no error and asked nothing beyond its own server", async () => {
    assert.deepEqual(offsite, []);
    assert.deepEqual(pageErrors, []);
  });
} finally {
  await close();
}

const { passed, failed } = summary();
console.log(`ui: ${passed} passed, ${failed} failed; screenshots in ${args.artifacts}`);
process.exitCode = failed === 0 ? 0 : 1;
