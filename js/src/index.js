// qkimage in JavaScript: the library built to WebAssembly, called on ImageData and on raw
// pixel buffers.
//
// Pixels are copied into the module's memory for a call and the result copied out; the
// memory a call takes is given back before it returns, so a page that calls for hours
// holds no more than its largest call needed. An ImageData's bytes are r, g, b, a; the
// library reads b, g, r and a byte of no channel, so the red and blue parameters trade
// places instead of any pixel being reordered, and alpha comes out as it went in.
import createQkimageModule from './qkimage_wasm.mjs';
import { OPERATIONS } from './operations.js';

export { OPERATIONS };

// The record: six fields at fixed offsets. DataAdress is 32 bits wide in WebAssembly.
const RECORD_BYTES = 112;  // 108, rounded up so the pixels after it stay 16-byte aligned
const PITCH = 56;
const DATA_ADRESS = 72;
const WIDTH = 92;
const HEIGHT = 96;
const DEPTH = 100;
const FORMAT = 104;

const INT32_MIN = -(2 ** 31);
const INT32_MAX = 2 ** 31 - 1;
// The module's memory is at most 2 GiB; a call needs its pixels there once (twice to scale).
const LARGEST_CALL = 2 ** 31 - 2 ** 24;

const FORMATS = {
  1: { bytes: 2, depth: 16, array: 'Uint16Array' },
  2: { bytes: 2, depth: 16, array: 'Uint16Array' },
  3: { bytes: 3, depth: 24, array: 'Uint8Array' },
  4: { bytes: 4, depth: 32, array: 'Uint8Array' },
};
const SHAPES = 'an ImageData, or {data, width, height, format[, stride]} with a Uint16Array for ' +
  'formats 1 and 2 (5-5-5 words) or a Uint8Array for 3 (b, g, r) and 4 (b, g, r, x)';

const LEVELS = ['scalar', 'simd128'];

function shown(value) {
  if (typeof value === 'string') return `string ${JSON.stringify(value)}`;
  if (value === null) return 'null';
  if (typeof value === 'object' || typeof value === 'function') return value.constructor?.name ?? typeof value;
  return `${typeof value} ${String(value)}`;
}

// A picture as the library sees it: format, pixel size, size, row distance in bytes, its
// bytes, and whether it is r, g, b, a (an ImageData).
function described(picture, name, where) {
  if (picture === null || typeof picture !== 'object') {
    throw new TypeError(`${where}: ${name} must be ${SHAPES}, got ${shown(picture)}`);
  }
  const { data, width, height } = picture;
  for (const [field, value] of [['width', width], ['height', height]]) {
    if (!Number.isInteger(value) || value < 0 || value > INT32_MAX) {
      throw new RangeError(`${where}: ${name}.${field} must be an integer from 0 to 2**31 - 1, got ${shown(value)}`);
    }
  }
  if (picture.format === undefined) {
    if (!(data instanceof Uint8ClampedArray)) {
      throw new TypeError(`${where}: ${name} must be ${SHAPES}; its data is ${shown(data)}`);
    }
    if (data.length !== width * height * 4) {
      throw new RangeError(`${where}: ${name} is ${width} x ${height} but holds ${data.length} bytes, not ${width * height * 4}`);
    }
    return { rgba: true, format: 4, bytes: 4, width, height, pitch: width * 4, view: bytesOf(data), kind: picture };
  }
  const format = FORMATS[picture.format];
  if (format === undefined) {
    throw new RangeError(`${where}: ${name}.format must be 1, 2 (16-bit 5-5-5), 3 (24-bit) or 4 (32-bit), got ${shown(picture.format)}`);
  }
  const wanted = format.array === 'Uint16Array' ? data instanceof Uint16Array
    : data instanceof Uint8Array || data instanceof Uint8ClampedArray;
  if (!wanted) {
    throw new TypeError(`${where}: ${name} has format ${picture.format}, whose pixels are a ${format.array}; its data is ${shown(data)}`);
  }
  const units = format.array === 'Uint16Array' ? 1 : format.bytes;  // array elements a pixel
  const stride = picture.stride ?? width;
  if (!Number.isInteger(stride) || stride < width) {
    throw new RangeError(`${where}: ${name}.stride must be an integer of at least its width ${width} (pixels), got ${shown(stride)}`);
  }
  const needed = height === 0 || width === 0 ? 0 : ((height - 1) * stride + width) * units;
  if (data.length < needed) {
    throw new RangeError(`${where}: ${name} is ${width} x ${height} with rows ${stride} pixels apart, ` +
      `which needs ${needed} elements; its data has ${data.length}`);
  }
  return { rgba: false, format: picture.format, bytes: format.bytes, width, height,
    pitch: stride * format.bytes, view: bytesOf(data), kind: picture };
}

function tooLarge(where, width, height, bytes) {
  return new RangeError(`${where}: a picture of ${width} x ${height} needs ${bytes} bytes, ` +
    `more than the module's memory (2 GiB) can hold`);
}

function bytesOf(data) {
  return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
}

function blank(like, width, height) {
  if (like.rgba) {
    if (typeof ImageData === 'function' && width > 0 && height > 0) return new ImageData(width, height);
    return { data: new Uint8ClampedArray(width * height * 4), width, height };
  }
  const Array = like.kind.data.constructor;
  const units = like.bytes === 2 ? 1 : like.bytes;
  return { data: new Array(width * height * units), width, height, format: like.format, stride: width };
}

function samePixels(a, b) {
  return a.kind === b.kind || (a.view.buffer === b.view.buffer && a.view.byteOffset === b.view.byteOffset);
}

function alike(a, b, where) {
  if (a.rgba !== b.rgba || a.format !== b.format) {
    const what = (p) => (p.rgba ? 'an ImageData' : `format ${p.format}`);
    throw new TypeError(`${where}: out is ${what(b)}, picture is ${what(a)}; they must be alike`);
  }
}

function checkedValue(where, parameter, value) {
  const label = `${parameter.english} (${parameter.name})`;
  if (parameter.type === 'int32') {
    if (typeof value !== 'number' || !Number.isInteger(value)) {
      throw new TypeError(`${where}: ${label} must be an integer, got ${shown(value)}`);
    }
    if (value < INT32_MIN || value > INT32_MAX) {
      throw new RangeError(`${where}: ${label} must fit in a signed 32-bit integer, got ${value}`);
    }
    return value;
  }
  if (typeof value !== 'number') {
    throw new TypeError(`${where}: ${label} must be a number, got ${shown(value)}`);
  }
  // Infinities and NaN are the library's to take; a finite number beyond the largest
  // float would silently become one.
  if (Number.isFinite(value) && !Number.isFinite(Math.fround(value))) {
    throw new RangeError(`${where}: ${label} does not fit in a 32-bit float, got ${value}`);
  }
  return value;
}

class Qkimage {
  #module;
  #simd;

  constructor(module, simd) {
    this.#module = module;
    this.#simd = simd;
    for (const op of OPERATIONS) {
      const run = op.resizes
        ? (picture, width, height, out) => this.#scale(op, picture, width, height, out)
        : (picture, ...rest) => this.#point(op, picture, rest);
      Object.defineProperty(run, 'name', { value: op.name });
      this[op.name] = run;
      if (op.word !== op.name) this[op.word] = run;
    }
  }

  get simd() { return this.#simd; }

  memoryBytes() { return this.#module.HEAPU8.length; }

  copy(picture) {
    const p = described(picture, 'picture', 'qkimage.copy');
    const c = blank(p, p.width, p.height);
    const into = bytesOf(c.data);
    const row = p.width * p.bytes;
    for (let y = 0; y < p.height; ++y) into.set(p.view.subarray(y * p.pitch, y * p.pitch + row), y * row);
    return c;
  }

  // A block of module memory holding `records` records and then `bytes` of pixels.
  #take(where, records, bytes, width, height) {
    const total = records * RECORD_BYTES + bytes;
    if (total > LARGEST_CALL) throw tooLarge(where, width, height, bytes);
    const block = this.#module._malloc(total) >>> 0;
    if (block === 0) throw tooLarge(where, width, height, bytes);
    this.#module.HEAPU8.fill(0, block, block + records * RECORD_BYTES);
    return block;
  }

  #record(at, pixels, p, width, height) {
    const view = new DataView(this.#module.HEAPU8.buffer);
    view.setInt32(at + PITCH, width * p.bytes, true);
    view.setUint32(at + DATA_ADRESS, pixels, true);
    view.setInt32(at + WIDTH, width, true);
    view.setInt32(at + HEIGHT, height, true);
    view.setInt32(at + DEPTH, FORMATS[p.format].depth, true);
    view.setInt32(at + FORMAT, p.format, true);
  }

  #put(p, at) {
    const heap = this.#module.HEAPU8;
    const row = p.width * p.bytes;
    if (p.pitch === row) {
      heap.set(p.view.subarray(0, row * p.height), at);
      return;
    }
    for (let y = 0; y < p.height; ++y) heap.set(p.view.subarray(y * p.pitch, y * p.pitch + row), at + y * row);
  }

  #get(at, target, width, height) {
    const heap = this.#module.HEAPU8;
    const row = width * target.bytes;
    if (target.pitch === row) {
      target.view.set(heap.subarray(at, at + row * height));
      return;
    }
    for (let y = 0; y < height; ++y) target.view.set(heap.subarray(at + y * row, at + (y + 1) * row), y * target.pitch);
  }

  #invoke(op, source, values, destination) {
    const args = [...values];
    args.splice(op.destinationAfter, 0, destination);
    const result = this.#module[`_qk_image_${op.word}`](source, ...args);
    if (result !== 0) throw new Error(`qk_image_${op.word} returned ${result}`);
  }

  // The result is always what the operation gives in place on a copy of the picture:
  // where the library leaves bytes alone, they hold the picture's.
  #point(op, picture, rest) {
    const where = `qkimage.${op.name}`;
    const count = op.parameters.length;
    if (rest.length < count || rest.length > count + 1) {
      throw new TypeError(`${where} takes a picture, ${count} parameter${count === 1 ? '' : 's'} ` +
        `(${op.parameters.map((q) => q.english).join(', ')}) and an optional out; got ${rest.length} after the picture`);
    }
    const p = described(picture, 'picture', where);
    let values = op.parameters.map((q, i) => checkedValue(where, q, rest[i]));
    if (p.rgba) values = op.rgbaOrder.map((i) => values[i]);
    let out = rest[count];
    let target;
    if (out === undefined) {
      out = blank(p, p.width, p.height);
      target = described(out, 'out', where);
    } else {
      target = described(out, 'out', where);
      if (!samePixels(p, target)) {
        alike(p, target, where);
        if (target.width !== p.width || target.height !== p.height) {
          throw new RangeError(`${where}: out is ${target.width} x ${target.height}, picture is ${p.width} x ${p.height}; they must be alike`);
        }
      }
    }
    if (p.width === 0 || p.height === 0) return out;
    const bytes = p.width * p.height * p.bytes;
    const block = this.#take(where, 1, bytes, p.width, p.height);
    try {
      const pixels = block + RECORD_BYTES;
      this.#put(p, pixels);
      this.#record(block, pixels, p, p.width, p.height);
      this.#invoke(op, block, values, 0);
      if (p.rgba && op.english === 'invert') {
        // Inversion complements byte 3 too; an ImageData's alpha is kept.
        const heap = this.#module.HEAPU8;
        for (let i = pixels + 3, end = pixels + bytes; i < end; i += 4) heap[i] ^= 0xFF;
      }
      this.#get(pixels, target, p.width, p.height);
    } finally {
      this.#module._free(block);
    }
    return out;
  }

  #size(where, name, value, limit, what) {
    if (typeof value !== 'number' || !Number.isInteger(value)) {
      throw new TypeError(`${where}: ${name} must be an integer, got ${shown(value)}`);
    }
    if (value < 0 || value > limit) throw new RangeError(`${where}: ${name} must be from 0 to ${what}, got ${value}`);
    return value;
  }

  // Nearest-neighbour scaling of the whole picture to width x height (the old size 0).
  #scale(op, picture, width, height, out) {
    const where = `qkimage.${op.name}`;
    const p = described(picture, 'picture', where);
    let target;
    let inPlace = false;
    if (out === undefined) {
      if (width === undefined || height === undefined) {
        throw new TypeError(`${where}: give width and height, or out to take them from`);
      }
      width = this.#size(where, 'width', width, INT32_MAX, '2**31 - 1');
      height = this.#size(where, 'height', height, INT32_MAX, '2**31 - 1');
    } else {
      target = described(out, 'out', where);
      inPlace = samePixels(p, target);
      alike(p, target, where);
      width = width === undefined ? target.width : this.#size(where, 'width', width, target.width, `out's width, ${target.width}`);
      height = height === undefined ? target.height : this.#size(where, 'height', height, target.height, `out's height, ${target.height}`);
    }
    if (width === 0 || height === 0) return out ?? blank(p, width, height);
    if (p.width === 0 || p.height === 0) {
      throw new RangeError(`${where}: picture is ${p.width} x ${p.height}; an empty picture cannot be scaled to ${width} x ${height}`);
    }
    const sourceBytes = p.width * p.height * p.bytes;
    const resultBytes = inPlace ? 0 : width * height * p.bytes;
    if (sourceBytes + resultBytes > LARGEST_CALL) throw tooLarge(where, width, height, resultBytes);
    if (out === undefined) {
      out = blank(p, width, height);
      target = described(out, 'out', where);
    }
    const block = this.#take(where, 2, sourceBytes + resultBytes, width, height);
    try {
      const source = block + 2 * RECORD_BYTES;
      this.#put(p, source);
      this.#record(block, source, p, p.width, p.height);
      let result = source;
      let destination = 0;
      if (!inPlace) {
        result = source + sourceBytes;
        destination = block + RECORD_BYTES;
        this.#record(destination, result, p, width, height);
      }
      this.#invoke(op, block, [0, 0, width, height, 0], destination);
      // In place the result lies in the picture's top-left corner, rows as far apart as its.
      if (inPlace) {
        const row = width * p.bytes;
        for (let y = 0; y < height; ++y) {
          const from = source + y * p.width * p.bytes;
          target.view.set(this.#module.HEAPU8.subarray(from, from + row), y * target.pitch);
        }
      } else {
        this.#get(result, target, width, height);
      }
    } finally {
      this.#module._free(block);
    }
    return out;
  }
}

/**
 * Loads the module. `simd` is what QKIMAGE_SIMD says where there is an environment:
 * "scalar" holds every call at the scalar rows, "simd128" (the default) lets calls use
 * the SIMD128 rows.
 */
export async function load(options = {}) {
  if (options === null || typeof options !== 'object') {
    throw new TypeError(`qkimage.load: options must be an object, got ${shown(options)}`);
  }
  const simd = options.simd ?? 'simd128';
  if (!LEVELS.includes(simd)) {
    throw new RangeError(`qkimage.load: simd must be ${LEVELS.map((l) => JSON.stringify(l)).join(' or ')}, got ${shown(simd)}`);
  }
  const module = await createQkimageModule({
    preRun: [(m) => { m.ENV.QKIMAGE_SIMD = simd; }],
  });
  return new Qkimage(module, simd);
}
