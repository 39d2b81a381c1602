import { test } from 'node:test';
import assert from 'node:assert/strict';

import { load, OPERATIONS, imageData, bytes } from './support.mjs';

const qk = await load();
const byWord = Object.fromEntries(OPERATIONS.map((op) => [op.word, op]));

// Parameters for each operation, red and blue different, so that a swap gone wrong shows.
const PARAMETERS = {
  izgib: [90, 180, 45],
  lintform: [0.2, 0.5, 0.3, 1, 0, 0, 0, 0.7, 0.1],
  monochrome: [0.299, 0.587, 0.114],
  multiply: [1.3, 1, 0.6],
  not: [],
  porog: [60, 128, 200],
  quadrat: [],
  quadrat2: [],
  reduce: [16, 64, 100],
  shl_add: [1, 0, 2, -128, 10, 40],
  shr_add: [1, 2, 3, 64, 0, -20],
  shr_multiply: [6, 2, 4, 85, 3, 30],
  vpadina: [90, 30, 180],
  vystup: [180, 45, 90],
  zamena: [200, 40, 90, 10, 250, 30, 120],
};

// r, g, b, a <-> b, g, r, a
function swapped(data) {
  const out = new Uint8Array(data);
  for (let i = 0; i < out.length; i += 4) [out[i], out[i + 2]] = [out[i + 2], out[i]];
  return out;
}

test('every operation has its English name and its word, the same function', () => {
  assert.equal(OPERATIONS.length, 16);
  for (const op of OPERATIONS) {
    assert.equal(typeof qk[op.name], 'function', op.name);
    assert.equal(qk[op.word], qk[op.name], op.word);
  }
  assert.equal(qk.not, qk.invert);
  assert.equal(qk.porog, qk.threshold);
});

test('an ImageData gives the bytes of the same picture stored b, g, r, its alpha kept', () => {
  for (const op of OPERATIONS.filter((o) => !o.resizes)) {
    const params = PARAMETERS[op.word];
    const image = imageData(37, 5, op.ordinal);
    const raw = { data: swapped(image.data), width: 37, height: 5, format: 4 };
    const fromImage = qk[op.name](image, ...params);
    const fromRaw = qk[op.word](raw, ...params);
    const alpha = (d) => new Uint8Array(d).filter((_, i) => i % 4 === 3);
    assert.deepEqual(alpha(swapped(fromImage.data)), alpha(image.data), `${op.name}: alpha`);
    const colours = (d) => new Uint8Array(d).filter((_, i) => i % 4 !== 3);
    assert.deepEqual(colours(swapped(fromImage.data)), colours(fromRaw.data), `${op.name}: colours`);
    assert.notDeepEqual(fromImage.data, image.data, `${op.name} changed nothing: a weak case`);
  }
});

test('pixels whose values are known', () => {
  const pixel = () => ({ data: new Uint8ClampedArray([200, 100, 50, 77]), width: 1, height: 1 });
  const cases = [
    ['threshold', [128, 128, 128], [255, 0, 0, 77]],
    ['invert', [], [55, 155, 205, 77]],
    ['grey', [0.299, 0.587, 0.114], [124, 124, 124, 77]],  // 59.8 + 58.7 + 5.7
    ['colourMatrix', [0, 0, 1, 0, 1, 0, 1, 0, 0], [50, 100, 200, 77]],  // red and blue traded
    ['colourMatrix', [1, 0, 0, 0, 0, 0, 0, 0, 0], [200, 0, 0, 77]],
    ['replaceColour', [200, 100, 50, 0, 0, 255, 10], [0, 0, 255, 77]],
  ];
  for (const [name, params, expected] of cases) {
    assert.deepEqual([...qk[name](pixel(), ...params).data], expected, `${name}(${params})`);
  }
  // The same pixel as the library stores it.
  const raw = { data: new Uint8Array([50, 100, 200]), width: 1, height: 1, format: 3 };
  assert.deepEqual([...qk.threshold(raw, 128, 128, 128).data], [0, 0, 255]);
  assert.deepEqual([...qk.not({ data: new Uint8Array([1, 2, 3, 4]), width: 1, height: 1, format: 4 }).data],
    [254, 253, 252, 251], 'a raw 32-bit buffer: byte 3 inverted as the library does');
});

test('raw buffers in every format, rows apart, give the bytes of the packed picture and leave the gaps', () => {
  const width = 9;
  const height = 4;
  for (const format of [1, 2, 3, 4]) {
    const units = format <= 2 ? 1 : format;
    const Array = format <= 2 ? Uint16Array : Uint8Array;
    const stride = width + 3;
    const wide = new Array(bytes(stride * height * units * Array.BYTES_PER_ELEMENT, format).buffer);
    const packed = new Array(width * height * units);
    for (let y = 0; y < height; ++y) packed.set(wide.subarray(y * stride * units, (y * stride + width) * units), y * width * units);
    const gaps = wide.slice();
    const picture = { data: wide, width, height, format, stride };
    for (const op of OPERATIONS.filter((o) => !o.resizes)) {
      const params = PARAMETERS[op.word];
      const expected = qk[op.name]({ data: packed, width, height, format }, ...params).data;
      const copy = qk[op.name](picture, ...params);
      assert.deepEqual(copy.data, expected, `format ${format} ${op.name} into a new picture`);
      const inPlace = { ...picture, data: wide.slice() };
      assert.equal(qk[op.name](inPlace, ...params, inPlace), inPlace);
      for (let y = 0; y < height; ++y) {
        const row = (d, at) => [...d.subarray(at, at + width * units)];
        assert.deepEqual(row(inPlace.data, y * stride * units), row(expected, y * width * units), `format ${format} ${op.name} in place, row ${y}`);
        assert.deepEqual(row(inPlace.data, (y * stride + width) * units).slice(0, 3 * units),
          [...gaps.subarray((y * stride + width) * units, (y * stride + width + 3) * units)], `format ${format} ${op.name}: the gap after row ${y}`);
      }
    }
  }
});

test('into another picture: the result of working on a copy, whatever the target held', () => {
  for (const op of OPERATIONS.filter((o) => !o.resizes)) {
    const params = PARAMETERS[op.word];
    const source = { data: bytes(6 * 3 * 4, 7), width: 6, height: 3, format: 4 };
    const before = source.data.slice();
    const expected = qk[op.name](source, ...params).data;
    for (const fill of [0x00, 0xEE]) {
      const out = { data: new Uint8Array(6 * 3 * 4).fill(fill), width: 6, height: 3, format: 4 };
      assert.equal(qk[op.name](source, ...params, out), out);
      assert.deepEqual(out.data, expected, `${op.name} into a target filled with ${fill}`);
    }
    assert.deepEqual(source.data, before, `${op.name} left its source alone`);
  }
});

test('scaling moves whole pixels, alpha with them, into a new picture, another or in place', () => {
  const image = imageData(5, 3, 11);
  const big = qk.scale(image, 10, 6);
  assert.equal(big.width, 10);
  assert.equal(big.height, 6);
  for (let y = 0; y < 6; ++y) {
    for (let x = 0; x < 10; ++x) {
      const from = ((y >> 1) * 5 + (x >> 1)) * 4;
      assert.deepEqual([...big.data.subarray((y * 10 + x) * 4, (y * 10 + x) * 4 + 4)], [...image.data.subarray(from, from + 4)]);
    }
  }
  const raw = { data: swapped(image.data), width: 5, height: 3, format: 4 };
  assert.deepEqual(swapped(qk.scale(image, 3, 7).data), qk.scale(raw, 3, 7).data);
  // Into the top-left of a larger target, the rest untouched.
  const out = { data: new Uint8ClampedArray(12 * 8 * 4).fill(9), width: 12, height: 8 };
  assert.equal(qk.scale(image, 10, 6, out), out);
  for (let y = 0; y < 8; ++y) {
    const row = [...out.data.subarray(y * 48, y * 48 + 48)];
    assert.deepEqual(row.slice(0, 40), y < 6 ? [...big.data.subarray(y * 40, y * 40 + 40)] : Array(40).fill(9));
    assert.deepEqual(row.slice(40), Array(8).fill(9));
  }
  // The target's size by default; in place into the picture's own top-left corner.
  assert.equal(qk.scale(image, undefined, undefined, { data: new Uint8ClampedArray(4 * 4 * 4), width: 4, height: 4 }).width, 4);
  const own = qk.copy(image);
  const small = qk.scale(image, 2, 2);
  qk.scale(own, 2, 2, own);
  for (let y = 0; y < 2; ++y) assert.deepEqual([...own.data.subarray(y * 20, y * 20 + 8)], [...small.data.subarray(y * 8, y * 8 + 8)]);
});

test('wrong arguments are TypeErrors and RangeErrors that name the function and the argument', () => {
  const image = imageData(2, 2, 3);
  const cases = [
    [() => qk.threshold(null, 1, 2, 3), TypeError, /^qkimage\.threshold: picture must be an ImageData/],
    [() => qk.threshold({ data: new Uint8Array(16), width: 2, height: 2 }, 1, 2, 3), TypeError, /its data is Uint8Array/],
    [() => qk.threshold({ data: new Uint8ClampedArray(15), width: 2, height: 2 }, 1, 2, 3), RangeError, /2 x 2 but holds 15 bytes, not 16/],
    [() => qk.threshold({ data: new Uint8Array(4), width: 2, height: 1, format: 1 }, 1, 2, 3), TypeError, /format 1, whose pixels are a Uint16Array/],
    [() => qk.threshold({ data: new Uint8Array(5), width: 2, height: 1, format: 3 }, 1, 2, 3), RangeError, /needs 6 elements; its data has 5/],
    [() => qk.threshold({ data: new Uint8Array(6), width: 2, height: 1, format: 5 }, 1, 2, 3), RangeError, /format must be 1, 2 .*, got number 5/],
    [() => qk.threshold({ data: new Uint8Array(6), width: 2, height: 1, format: 3, stride: 1 }, 1, 2, 3), RangeError, /stride must be an integer of at least its width 2/],
    [() => qk.threshold({ data: new Uint8ClampedArray(0), width: -1, height: 0 }, 1, 2, 3), RangeError, /picture\.width must be an integer from 0/],
    [() => qk.threshold(image, 1, 2), TypeError, /threshold takes a picture, 3 parameters \(red, green, blue\) and an optional out; got 2/],
    [() => qk.threshold(image, 1.5, 2, 3), TypeError, /red \(RedThreshold\) must be an integer, got number 1\.5/],
    [() => qk.threshold(image, '1', 2, 3), TypeError, /red \(RedThreshold\) must be an integer, got string "1"/],
    [() => qk.threshold(image, 1, 2 ** 31, 3), RangeError, /green \(GreenThreshold\) must fit in a signed 32-bit integer, got 2147483648/],
    [() => qk.grey(image, 0.3, null, 0.1), TypeError, /green \(GreenKoef\) must be a number, got null/],
    [() => qk.grey(image, 1e40, 0, 0), RangeError, /red \(RedKoef\) does not fit in a 32-bit float, got 1e\+40/],
    [() => qk.threshold(image, 1, 2, 3, { data: new Uint8ClampedArray(4), width: 1, height: 1 }), RangeError, /out is 1 x 1, picture is 2 x 2/],
    [() => qk.threshold(image, 1, 2, 3, { data: new Uint8Array(16), width: 2, height: 2, format: 4 }), TypeError, /out is format 4, picture is an ImageData/],
    [() => qk.scale(image, 3), TypeError, /scale: give width and height, or out/],
    [() => qk.scale(image, 3, 2.5), TypeError, /height must be an integer, got number 2\.5/],
    [() => qk.scale(image, 3, 3, { data: new Uint8ClampedArray(8), width: 2, height: 1 }), RangeError, /width must be from 0 to out's width, 2, got 3/],
    [() => qk.scale({ data: new Uint8ClampedArray(0), width: 0, height: 0 }, 3, 3), RangeError, /an empty picture cannot be scaled/],
    [() => qk.scale(image, 40000, 20000), RangeError, /scale: a picture of 40000 x 20000 needs 3200000000 bytes, more than the module's memory/],
  ];
  for (const [call, type, message] of cases) assert.throws(call, (e) => e instanceof type && message.test(e.message), String(call));
});

test('a float parameter is any number that rounds to a finite float, or an infinity or NaN', () => {
  const image = imageData(2, 1, 5);
  for (const value of [Infinity, -Infinity, NaN, 3.4028235e38, -3.4028235e38, 3.4028235677973362e38, 1e-50, -0]) {
    assert.doesNotThrow(() => qk.grey(image, value, 0.5, 0.5), String(value));
  }
  // At the midpoint above the largest float a number rounds to infinity.
  for (const value of [3.4028235677973366e38, -1e39, Number.MAX_VALUE]) {
    assert.throws(() => qk.grey(image, value, 0.5, 0.5), RangeError, String(value));
  }
  assert.deepEqual(qk.grey(image, NaN, 1, 1).data, qk.grey(image, 0, 0, 0).data);
});

test('memory: repeated calls on pictures of every size leave the module no larger', () => {
  const large = imageData(1920, 1080, 2);
  const raw = { data: bytes(640 * 480 * 3, 4), width: 640, height: 480, format: 3 };
  const round = () => {
    qk.invert(large, large);
    qk.grey(large, 0.3, 0.6, 0.1);
    qk.scale(large, 3840, 2160);
    qk.sineBend(raw, 90, 180, 45, raw);
    qk.replaceColour(imageData(17, 3, 9), 1, 2, 3, 4, 5, 6, 7.5);
  };
  round();
  const size = qk.memoryBytes();
  for (let i = 0; i < 30; ++i) round();
  assert.equal(qk.memoryBytes(), size);
  // A failed call gives back what it took.
  assert.throws(() => qk.threshold(large, 1, 2, 3, { data: new Uint8ClampedArray(4), width: 1, height: 1 }), RangeError);
  for (let i = 0; i < 10; ++i) round();
  assert.equal(qk.memoryBytes(), size);
});

test('simd: "scalar" gives the same bytes as the SIMD128 rows; an unknown level is refused', async () => {
  const scalar = await load({ simd: 'scalar' });
  assert.equal(scalar.simd, 'scalar');
  assert.equal(qk.simd, 'simd128');
  const image = imageData(1920, 8, 21);
  for (const op of OPERATIONS.filter((o) => !o.resizes)) {
    const params = PARAMETERS[op.word];
    assert.deepEqual(scalar[op.name](image, ...params).data, qk[op.name](image, ...params).data, op.name);
  }
  // The vector rows against the scalar rows on random parameters, extremes among them,
  // widths around the rows' steps, rows apart, both byte formats; halves of .5 decide the
  // rounding of the sums.
  const extremes = [NaN, Infinity, -Infinity, 1e30, -1e30, 3.4028235e38, -0, 1e-45, 0.5, -0.5, 1 / 3, 2.5, 1e9];
  const random = bytes(4096, 99);
  let k = 0;
  const pick = () => {
    const r = random[k++ % random.length];
    return r < 40 ? extremes[r % extremes.length] : (r - 128) / 64 + random[k++ % random.length] / 1024;
  };
  for (const [name, count] of [['grey', 3], ['colourMatrix', 9]]) {
    for (let round = 0; round < 40; ++round) {
      const params = Array.from({ length: count }, pick);
      for (const format of [3, 4]) {
        const width = 1 + (round % 13);
        const picture = { data: bytes((width + 2) * 3 * format, round + 1), width, height: 3, format, stride: width + 2 };
        assert.deepEqual(qk[name](picture, ...params).data, scalar[name](picture, ...params).data,
          `${name}(${params}) on ${width} x 3 pixels of format ${format}`);
      }
    }
  }
  await assert.rejects(load({ simd: 'avx2' }), (e) => e instanceof RangeError && /simd must be "scalar" or "simd128", got string "avx2"/.test(e.message));
  await assert.rejects(load('fast'), TypeError);
});

test('zero-sized pictures are returned as they are', () => {
  const empty = { data: new Uint8ClampedArray(0), width: 0, height: 3 };
  assert.equal(qk.invert(empty, empty), empty);
  assert.equal(qk.threshold(empty, 1, 2, 3).width, 0);
  assert.equal(qk.scale(imageData(2, 2, 1), 0, 5).height, 5);
  assert.ok(byWord.scale.resizes);
});
