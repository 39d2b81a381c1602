// The playground: one operation at a time on the test card or a picture of the user's,
// recomputed while a control moves, with the same call written out for the tool, C and
// Python.
import { load, OPERATIONS } from './index.js';

const TEST_CARD = 'testcard.png';
// The page holds the picture, the result and their copies in the module's memory: about
// 20 bytes a pixel in all, which a browser tab holds comfortably up to this size.
const MAX_PIXELS = 40_000_000;

const $ = (id) => document.getElementById(id);
const qk = await load();

const state = {
  op: OPERATIONS.find((o) => o.word === 'porog'),
  values: [],
  format: 4,
  picture: null,   // the ImageData the user chose
  name: 'testcard.png',
  result: null,    // the ImageData shown as the result
  milliseconds: 0,
};

// --- parameters ---------------------------------------------------------------------

// A control's range, step and whether it is an integer, by what the parameter is.
function control(op, p) {
  const n = p.english;
  const int = p.type === 'int32';
  const w = state.picture ? state.picture.width : 256;
  const h = state.picture ? state.picture.height : 192;
  if (op.word === 'scale') {
    if (n === 'newWidth') return { min: 1, max: Math.max(4 * w, 8), step: 1 };
    if (n === 'newHeight') return { min: 1, max: Math.max(4 * h, 8), step: 1 };
    return null;  // the whole picture, no boxes
  }
  if (/^(sine|circle)/.test(op.name)) return { min: -720, max: 720, step: 1 };
  if (op.name === 'colourMatrix') return { min: -2, max: 2, step: 0.01 };
  if (op.name === 'grey') return { min: -1, max: 2, step: 0.001 };
  if (op.name === 'multiply') return { min: 0, max: 4, step: 0.01 };
  if (op.name === 'threshold') return { min: 0, max: 256, step: 1 };
  if (op.name === 'reduce') return { min: 1, max: 256, step: 1 };
  if (n.endsWith('Shift')) return { min: 0, max: 8, step: 1 };
  if (n.endsWith('Add')) return { min: -255, max: 255, step: 1 };
  if (n.endsWith('Factor')) return { min: -16, max: 255, step: 1 };
  if (n === 'tolerance') return { min: 0, max: 442, step: 0.5 };
  if (/^(search|new)/.test(n)) return { min: 0, max: 255, step: 1 };
  return int ? { min: -255, max: 255, step: 1 } : { min: -10, max: 10, step: 0.01 };
}

function defaults(op) {
  const demo = op.demo === '' ? [] : op.demo.split(' ').map(Number);
  if (op.word === 'scale' && state.picture) {
    return [0, 0, Math.max(1, Math.round(state.picture.width / 2)), Math.max(1, Math.round(state.picture.height / 2)), 0];
  }
  return demo;
}

function hex(r, g, b) {
  return '#' + [r, g, b].map((v) => Math.min(255, Math.max(0, v | 0)).toString(16).padStart(2, '0')).join('');
}

function buildParameters() {
  const box = $('parameters');
  box.replaceChildren();
  const op = state.op;
  $('summary').textContent = `qk_image_${op.word}: ${op.summary}.`;
  const numbers = [];
  op.parameters.forEach((p, i) => {
    const range = control(op, p);
    if (range === null) return;
    const row = document.createElement('div');
    row.className = 'parameter';
    const id = `p-${i}`;
    row.innerHTML = `<label for="${id}">${p.english}<small>${p.name}</small></label>` +
      `<input id="${id}" type="range" min="${range.min}" max="${range.max}" step="${range.step}" title="${p.meaning}">` +
      `<input id="${id}-n" type="number" step="${range.step}" aria-label="${p.english}, typed">`;
    const slider = row.children[1];
    const number = row.children[2];
    slider.value = String(state.values[i]);
    number.value = String(state.values[i]);
    slider.addEventListener('input', () => {
      state.values[i] = Number(slider.value);
      number.value = slider.value;
      changed();
    });
    number.addEventListener('input', () => {
      if (number.value.trim() === '') return;
      state.values[i] = Number(number.value);
      slider.value = number.value;
      changed();
    });
    numbers[i] = number;
    box.append(row);
  });
  if (op.name === 'replaceColour') {
    // A colour picker for each colour, over its three channels.
    for (const [label, first] of [['searched colour', 0], ['new colour', 3]]) {
      const row = document.createElement('div');
      row.className = 'colour';
      row.innerHTML = `<label for="c-${first}">${label}</label><input id="c-${first}" type="color">`;
      const picker = row.children[1];
      const sync = () => { picker.value = hex(state.values[first], state.values[first + 1], state.values[first + 2]); };
      sync();
      picker.addEventListener('input', () => {
        const v = picker.value;
        for (let k = 0; k < 3; ++k) {
          state.values[first + k] = parseInt(v.slice(1 + 2 * k, 3 + 2 * k), 16);
          $(`p-${first + k}`).value = $(`p-${first + k}-n`).value = String(state.values[first + k]);
        }
        changed();
      });
      box.addEventListener('input', (e) => { if (e.target !== picker) sync(); });
      box.prepend(row);
    }
  }
}

// --- computing ------------------------------------------------------------------------

// The picture as the call's format sees it, r, g, b, a, and the result the same way: for
// 16 bits each channel keeps its top 5 bits and widens back by bit replication, as the
// tool does; alpha stays beside the call.
function toWords(image) {
  const { data, width, height } = image;
  const words = new Uint16Array(width * height);
  for (let i = 0, j = 0; j < words.length; i += 4, ++j) words[j] = ((data[i] >> 3) << 11) | ((data[i + 1] >> 3) << 6) | (data[i + 2] >> 3);
  return words;
}

function fromWords(words, width, height, alpha) {
  const out = new ImageData(width, height);
  const d = out.data;
  const widen = (v) => (v << 3) | (v >> 2);
  for (let i = 0, j = 0; j < words.length; i += 4, ++j) {
    const w = words[j];
    d[i] = widen(w >> 11); d[i + 1] = widen((w >> 6) & 31); d[i + 2] = widen(w & 31);
    d[i + 3] = alpha ? alpha[j] : 255;
  }
  return out;
}

function alphaOf(image) {
  const a = new Uint8Array(image.width * image.height);
  for (let i = 3, j = 0; j < a.length; i += 4, ++j) a[j] = image.data[i];
  return a;
}

function toBgr(image) {
  const { data } = image;
  const out = new Uint8Array(image.width * image.height * 3);
  for (let i = 0, j = 0; j < out.length; i += 4, j += 3) { out[j] = data[i + 2]; out[j + 1] = data[i + 1]; out[j + 2] = data[i]; }
  return out;
}

function fromBgr(bgr, width, height, alpha) {
  const out = new ImageData(width, height);
  const d = out.data;
  for (let i = 0, j = 0; j < bgr.length; i += 4, j += 3) {
    d[i] = bgr[j + 2]; d[i + 1] = bgr[j + 1]; d[i + 2] = bgr[j]; d[i + 3] = alpha ? alpha[j / 3] : 255;
  }
  return out;
}

// The original as the chosen format holds it.
function shownOriginal(image, format) {
  if (format === 1 || format === 2) return fromWords(toWords(image), image.width, image.height, alphaOf(image));
  return image;
}

// One call on an ImageData in the chosen format; the result as an ImageData.
function apply(op, values, image, format) {
  const { width, height } = image;
  const args = op.resizes ? [values[2], values[3]] : values;
  if (format === 4) return qk[op.name](image, ...args);
  const alpha = alphaOf(image);
  const raw = format === 3 ? { data: toBgr(image), width, height, format } : { data: toWords(image), width, height, format };
  const out = qk[op.name](raw, ...args);
  const outAlpha = op.resizes ? scaleAlpha(alpha, width, height, out.width, out.height) : alpha;
  return format === 3 ? fromBgr(out.data, out.width, out.height, outAlpha) : fromWords(out.data, out.width, out.height, outAlpha);
}

// Alpha beside a 16- or 24-bit picture, scaled the way the tool scales it: as pixels of
// their own through the same call.
function scaleAlpha(alpha, width, height, newWidth, newHeight) {
  const words = new Uint16Array(alpha);
  const out = qk.scale({ data: words, width, height, format: 1 }, newWidth, newHeight);
  return Uint8Array.from(out.data, (v) => v & 0xFF);
}

function draw(canvas, image) {
  canvas.width = image.width;
  canvas.height = image.height;
  canvas.getContext('2d').putImageData(image, 0, 0);
}

let pending = false;
function changed() {
  if (pending) return;
  pending = true;
  requestAnimationFrame(() => { pending = false; recompute(); });
}

function problem(text) {
  $('status').textContent = text;
  $('status').className = text ? 'problem' : '';
}

function recompute() {
  if (!state.picture) return;
  const { op, values, format } = state;
  try {
    const start = performance.now();
    const result = apply(op, values, state.picture, format);
    state.milliseconds = performance.now() - start;
    state.result = result;
    draw($('result'), result);
    $('status').className = '';
    $('status').textContent = `${state.picture.width} × ${state.picture.height}, Format ${format}: ` +
      `qk_image_${op.word} took ${state.milliseconds.toFixed(1)} ms`;
  } catch (e) {
    if (!(e instanceof TypeError || e instanceof RangeError)) throw e;
    problem(e.message);
  }
  writeCalls();
}

function showPicture() {
  draw($('original'), shownOriginal(state.picture, state.format));
  recompute();
}

// --- the same call elsewhere -------------------------------------------------------------

function cNumber(p, v) {
  if (p.type === 'int32') return String(v);
  if (Number.isNaN(v)) return 'NAN';
  if (!Number.isFinite(v)) return v > 0 ? 'INFINITY' : '-INFINITY';
  const text = String(v);
  return /[.e]/.test(text) ? `${text}f` : text;
}

function pythonNumber(p, v) {
  if (p.type === 'int32') return String(v);
  if (Number.isNaN(v)) return 'float("nan")';
  if (!Number.isFinite(v)) return v > 0 ? 'float("inf")' : 'float("-inf")';
  return String(v);
}

function writeCalls() {
  const { op, values, format, name } = state;
  const quoted = (s) => (/^[\w.\/-]+$/.test(s) ? s : `'${s.replace(/'/g, `'\\''`)}'`);
  const bits = { 1: 16, 2: 16, 3: 24, 4: 32 }[format];
  const toolValues = values.map(String).join(' ');
  let tool = `qkimage ${op.word}${toolValues ? ' ' + toolValues : ''} --format ${bits} ${quoted(name)} result.png`;
  if (format === 2) tool += '\n# the tool hands 16-bit pictures over as Format 1, which every operation treats alike';
  if (values.some((v) => !Number.isFinite(v))) tool += '\n# the tool takes finite numbers only';
  $('call-tool').textContent = tool;

  const args = ['&source', ...values.map((v, i) => cNumber(op.parameters[i], v))];
  args.splice(op.destinationAfter + 1, 0, '&destination');
  const w = state.picture ? state.picture.width : 0;
  const h = state.picture ? state.picture.height : 0;
  $('call-c').textContent = `/* source: ${w} x ${h} pixels, Format ${format}; destination: ` +
    `${op.resizes ? `${values[2]} x ${values[3]}` : 'the same'} (NULL works in place) */\n` +
    `qk_image_${op.word}(${args.join(', ')});`;

  const open = `numpy.asarray(Image.open(${JSON.stringify(name)}).convert(${format === 4 ? '"RGBA"' : '"RGB"'}))`;
  const picture = format <= 2 ? `qkimage.to_555(qkimage.from_rgb(${open}))` : `qkimage.from_rgb(${open})`;
  const pyName = op.english;
  const call = op.resizes
    ? `qkimage.${pyName}(a, ${values[2]}, ${values[3]})`
    : `qkimage.${pyName}(a${values.map((v, i) => ', ' + pythonNumber(op.parameters[i], v)).join('')})`;
  $('call-python').textContent = `import numpy, qkimage\nfrom PIL import Image\na = ${picture}\nb = ${call}` +
    (format === 2 ? '\n# the package hands 16-bit pictures over as Format 1' : '');
}

// --- pictures ---------------------------------------------------------------------------

function tooLarge(width, height) {
  const pixels = width * height;
  if (pixels <= MAX_PIXELS) return;
  throw new RangeError(`This picture is ${width} × ${height} (${(pixels / 1e6).toFixed(1)} megapixels): ` +
    `too large for this page, which takes up to ${MAX_PIXELS / 1e6} megapixels. Scale it down first, or use the qkimage tool.`);
}

async function decode(blob) {
  // A PNG says its size in its first bytes: a picture too large to decode is still named.
  const head = new DataView(await blob.slice(0, 24).arrayBuffer());
  if (head.byteLength === 24 && head.getUint32(0) === 0x89504E47 && head.getUint32(12) === 0x49484452) {
    tooLarge(head.getUint32(16), head.getUint32(20));
  }
  const bitmap = await createImageBitmap(blob, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  try {
    tooLarge(bitmap.width, bitmap.height);
  } catch (e) {
    bitmap.close();
    throw e;
  }
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const context = canvas.getContext('2d', { willReadFrequently: true });
  context.drawImage(bitmap, 0, 0);
  bitmap.close();
  return context.getImageData(0, 0, canvas.width, canvas.height);
}

function usePicture(image, name) {
  state.picture = image;
  state.name = name;
  if (state.op.resizes) state.values = defaults(state.op);
  buildParameters();
  showPicture();
}

async function openPicture(blob, name) {
  try {
    usePicture(await decode(blob), name);
  } catch (e) {
    problem(e instanceof RangeError ? e.message : `${name} could not be read as a picture (${e.message}).`);
  }
}

async function testCard() {
  await openPicture(await (await fetch(TEST_CARD)).blob(), 'testcard.png');
}

// --- wiring -----------------------------------------------------------------------------

for (const op of OPERATIONS) {
  const option = document.createElement('option');
  option.value = op.word;
  option.textContent = `${op.english.replace(/_/g, ' ')} (${op.word})`;
  $('operation').append(option);
}
$('operation').value = state.op.word;
$('operation').addEventListener('change', () => {
  state.op = OPERATIONS.find((o) => o.word === $('operation').value);
  state.values = defaults(state.op);
  buildParameters();
  recompute();
});
$('format').addEventListener('change', () => { state.format = Number($('format').value); showPicture(); });
$('reset').addEventListener('click', () => { state.values = defaults(state.op); buildParameters(); recompute(); });
$('testcard').addEventListener('click', testCard);
$('file').addEventListener('change', () => { const f = $('file').files[0]; if (f) openPicture(f, f.name); });
$('download').addEventListener('click', () => {
  $('result').toBlob((blob) => {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = `${state.name.replace(/\.[^.]*$/, '')}-${state.op.word}.png`;
    a.click();
    setTimeout(() => URL.revokeObjectURL(a.href), 1000);
  }, 'image/png');
});
const drop = $('drop');
drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (e) => {
  e.preventDefault();
  drop.classList.remove('over');
  const f = e.dataTransfer.files[0];
  if (f) openPicture(f, f.name);
});
const splitAt = () => { $('result').style.clipPath = drop.classList.contains('split') ? `inset(0 0 0 ${$('split').value}%)` : ''; };
$('view').addEventListener('change', () => {
  drop.classList.toggle('split', $('view').value === 'split');
  $('split').hidden = $('view').value !== 'split';
  splitAt();
});
$('split').addEventListener('input', splitAt);
for (const button of document.querySelectorAll('[data-copy]')) {
  button.addEventListener('click', async () => {
    const text = $(button.dataset.copy).textContent;
    try {
      await navigator.clipboard.writeText(text);
    } catch {
      const range = document.createRange();
      range.selectNodeContents($(button.dataset.copy));
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      document.execCommand('copy');
    }
    button.textContent = 'Copied';
    setTimeout(() => { button.textContent = 'Copy'; }, 1200);
  });
}

state.values = defaults(state.op);
buildParameters();
await testCard();

// For the browser test: the state, and the time one call takes on the current picture.
window.qkPlayground = {
  state,
  qk,
  usePicture,
  // The median of `rounds` calls of `word` with its demo parameters, in milliseconds.
  time(word, rounds = 15) {
    const op = OPERATIONS.find((o) => o.word === word);
    const values = defaults(op);
    const times = [];
    for (let i = 0; i < rounds; ++i) {
      const start = performance.now();
      apply(op, values, state.picture, state.format);
      times.push(performance.now() - start);
    }
    times.sort((a, b) => a - b);
    return times[rounds >> 1];
  },
  ready: true,
};
