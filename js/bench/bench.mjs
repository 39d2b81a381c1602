#!/usr/bin/env node
// Each operation's time on a 1920 x 1080 picture in the module's memory, in place, under
// Node: the median of several rounds, next to copying the same bytes inside the module's
// memory, measured in the same run. Calls at the scalar floor and at SIMD128 take turns.
//
//   node js/bench/bench.mjs [PACKAGE_DIR]     (default build/wasm/js-package)
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const dir = resolve(process.argv[2] ?? join(here, '../../build/wasm/js-package'));
const { default: createModule } = await import(pathToFileURL(join(dir, 'qkimage_wasm.mjs')).href);
const { OPERATIONS } = await import(pathToFileURL(join(dir, 'operations.js')).href);

const WIDTH = 1920;
const HEIGHT = 1080;
const ROUNDS = 15;

async function instance(simd) {
  const m = await createModule({ preRun: [(mod) => { mod.ENV.QKIMAGE_SIMD = simd; }] });
  return m;
}
const levels = { scalar: await instance('scalar'), simd128: await instance('simd128') };

function setUp(m, bytes) {
  const size = WIDTH * HEIGHT * bytes;
  const record = m._malloc(112) >>> 0;
  const pixels = m._malloc(size) >>> 0;
  const spare = m._malloc(size) >>> 0;
  let x = 12345;
  for (let i = 0; i < size; ++i) { x = (x * 1103515245 + 12345) >>> 0; m.HEAPU8[pixels + i] = x >>> 24; }
  const view = new DataView(m.HEAPU8.buffer);
  m.HEAPU8.fill(0, record, record + 112);
  view.setInt32(record + 56, WIDTH * bytes, true);
  view.setUint32(record + 72, pixels, true);
  view.setInt32(record + 92, WIDTH, true);
  view.setInt32(record + 96, HEIGHT, true);
  view.setInt32(record + 100, bytes * 8, true);
  view.setInt32(record + 104, bytes === 2 ? 1 : bytes, true);
  return { record, pixels, spare, size };
}

function median(f) {
  const times = [];
  for (let i = 0; i < ROUNDS; ++i) {
    const start = performance.now();
    f();
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  return times[ROUNDS >> 1];
}

for (const bytes of [3, 4, 2]) {
  const set = Object.fromEntries(Object.entries(levels).map(([k, m]) => [k, setUp(m, bytes)]));
  const copy = median(() => { const m = levels.scalar; const s = set.scalar; m.HEAPU8.copyWithin(s.spare, s.pixels, s.pixels + s.size); });
  console.log(`\n${WIDTH} x ${HEIGHT}, ${bytes}-byte pixels: copying the bytes takes ${copy.toFixed(2)} ms`);
  console.log('operation             scalar ms  simd128 ms  scalar/copy  simd128/copy  scalar/simd128');
  for (const op of OPERATIONS.filter((o) => !o.resizes)) {
    const values = op.demo === '' ? [] : op.demo.split(' ').map(Number);
    const time = {};
    for (const [level, m] of Object.entries(levels)) {
      const args = [...values];
      args.splice(op.destinationAfter, 0, 0);
      const f = m[`_qk_image_${op.word}`];
      f(set[level].record, ...args);  // warm
      time[level] = median(() => f(set[level].record, ...args));
    }
    console.log(`${(op.english).padEnd(21)} ${time.scalar.toFixed(2).padStart(9)}  ${time.simd128.toFixed(2).padStart(10)}` +
      `  ${(time.scalar / copy).toFixed(2).padStart(11)}  ${(time.simd128 / copy).toFixed(2).padStart(12)}  ${(time.scalar / time.simd128).toFixed(2).padStart(14)}`);
  }
}
