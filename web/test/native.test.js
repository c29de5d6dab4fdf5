// The package against the corvel tool (CORVEL_TOOL, its path; skipped when
// unset, as scripts/checks/80-web.sh always sets it): toneImage, applyTable
// and hueImage on small noise pictures of every colour type at 8 and 16
// bits, with and without a change of depth, give the bytes the tool writes,
// read back by the PNG reader of test/support.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, describe, test } from "node:test";

import * as withSimd from "corvel";
import * as noSimd from "corvel/no-simd";
import { decodePng, encodePng } from "./support/png.js";

const tool = process.env.CORVEL_TOOL;
const skip = tool ? false : "CORVEL_TOOL is not set";
const directory = mkdtempSync(join(tmpdir(), "corvel-web-"));
after(() => rmSync(directory, { recursive: true, force: true }));

const WIDTH = 37;
const HEIGHT = 23;

// Noise over the whole range, with the ends and each sample's neighbours of
// 0 and the top level in the first pixels.
function picture(channels, depth, seed) {
  const samples = depth === 8 ? new Uint8Array(WIDTH * HEIGHT * channels) : new Uint16Array(WIDTH * HEIGHT * channels);
  const top = 2 ** depth - 1;
  const ends = [0, 1, top - 1, top, 128, 129, 32896 % (top + 1)];
  let x = seed >>> 0;
  for (let i = 0; i < samples.length; i++) {
    x = (Math.imul(x, 1664525) + 1013904223) >>> 0;
    samples[i] = i < ends.length ? ends[i] : depth === 8 ? x >>> 24 : x >>> 16;
  }
  return samples;
}

let files = 0;
// What the tool writes for this picture with these arguments.
function toolOutput(command, channels, depth, samples, args) {
  const input = join(directory, `in${files}.png`);
  const output = join(directory, `out${files++}.png`);
  writeFileSync(input, encodePng({ width: WIDTH, height: HEIGHT, channels, depth, samples }));
  execFileSync(tool, [command, input, output, ...args], { stdio: ["ignore", "ignore", "pipe"] });
  return decodePng(readFileSync(output));
}

const TONE = { gamma: 2.2, contrast: 20, brightness: -5, curve: [[64, 60], [192, 200]] };
const TONE_ARGS = ["--gamma", "2.2", "--contrast", "20", "--brightness", "-5", "--curve", "64:60,192:200"];

describe("the package gives the tool's bytes", { skip }, () => {
  for (const depth of [8, 16]) {
    for (const channels of [1, 2, 3, 4]) {
      for (const outDepth of [depth, 24 - depth]) {
        test(`tone: ${channels} channels, ${depth} to ${outDepth} bits`, () => {
          const samples = picture(channels, depth, 17 * channels + depth);
          const expected = toolOutput("tone", channels, depth, samples, [...TONE_ARGS, "--depth", String(outDepth)]);
          assert.equal(expected.depth, outDepth);
          assert.equal(expected.channels, channels);
          for (const corvel of [withSimd, noSimd]) {
            const toned = corvel.toneImage(samples, TONE, { channels, depth: outDepth });
            assert.deepEqual(toned, expected.samples, "toneImage");
            // The same table by hand: its levels, as the tool builds it.
            const levels = depth === outDepth ? 2 ** depth : 65536;
            const table = corvel.createMappingTable(TONE, { inLevels: levels, outLevels: levels });
            const applied = corvel.applyTable(samples.slice(), table, { channels, depth: outDepth });
            assert.deepEqual(applied, expected.samples, "applyTable");
          }
        });
      }
    }
  }

  for (const channels of [1, 2, 3, 4]) {
    test(`hue: ${channels} channels`, () => {
      const samples = picture(channels, 8, 5 * channels);
      const expected = toolOutput("hue", channels, 8, samples, ["--hue", "-75", "--saturation", "30"]);
      assert.equal(expected.channels, channels === 2 || channels === 4 ? 4 : 3);
      for (const corvel of [withSimd, noSimd]) {
        const adjusted = corvel.hueImage(samples, { channels, hue: -75, saturation: 30 });
        assert.deepEqual(adjusted, expected.samples, "hueImage");
        if (channels >= 3) {
          const inPlace = new Uint8ClampedArray(samples);
          corvel.adjustHueSaturation(inPlace, { width: WIDTH, height: HEIGHT, channels, hue: -75, saturation: 30 });
          assert.deepEqual(new Uint8Array(inPlace.buffer), expected.samples, "adjustHueSaturation");
        }
      }
    });
  }
});
