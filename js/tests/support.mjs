// What the tests share: the package as built, and small pictures.
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const packageDir = resolve(process.env.QKIMAGE_JS ?? join(here, '../../build/wasm/js-package'));
export const { load, OPERATIONS } = await import(pathToFileURL(join(packageDir, 'index.js')).href);

// A repeatable stream of bytes.
export function bytes(count, seed = 1) {
  const out = new Uint8Array(count);
  let x = seed >>> 0 || 1;
  for (let i = 0; i < count; ++i) {
    x ^= x << 13; x ^= x >>> 17; x ^= x << 5;
    out[i] = x & 0xFF;
  }
  return out;
}

export function imageData(width, height, seed) {
  return { data: new Uint8ClampedArray(bytes(width * height * 4, seed)), width, height };
}

// The demo parameters of an operation, as numbers.
export function demo(op) {
  return op.demo === '' ? [] : op.demo.split(' ').map(Number);
}
