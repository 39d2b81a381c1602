#!/usr/bin/env node
// The playground in headless Chromium, served from this machine's loopback only:
//   - the digest table computed in the page is tests/digests.txt;
//   - controls driven as a user drives them (an operation chosen, a slider dragged, a
//     number typed, a format chosen, a picture dropped) give, on the result canvas, the
//     bytes the same call gives under Node;
//   - a screenshot of the page is kept (OUT/playground.png), and the time a 1080p
//     recompute takes for the per-channel operations is reported, not asserted.
//
//   node js/browser/run.mjs BUILD_DIR OUT_DIR
// BUILD_DIR is the wasm build (build/wasm). Chromium is QKIMAGE_CHROMIUM, else the first
// of chromium, chromium-browser, google-chrome on PATH.
import { createServer } from 'node:http';
import { accessSync, constants, mkdirSync, readFileSync, createReadStream } from 'node:fs';
import { delimiter, dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import assert from 'node:assert/strict';

const here = dirname(fileURLToPath(import.meta.url));
const source = resolve(here, '../..');
const [buildArg, outArg] = process.argv.slice(2);
if (!outArg) {
  process.stderr.write('usage: node js/browser/run.mjs BUILD_DIR OUT_DIR\n');
  process.exit(2);
}
const build = resolve(buildArg);
const out = resolve(outArg);
mkdirSync(out, { recursive: true });

// However it goes, it ends: a browser that hangs must not hold the suite.
const deadline = setTimeout(() => {
  process.stderr.write('browser test: no result within 180 s\n');
  process.exit(1);
}, 180_000);
deadline.unref();

function findChromium() {
  if (process.env.QKIMAGE_CHROMIUM) return process.env.QKIMAGE_CHROMIUM;
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
      try {
        accessSync(join(dir, name), constants.X_OK);
        return join(dir, name);
      } catch { /* not here */ }
    }
  }
  throw new Error('browser test: no Chromium on PATH; set QKIMAGE_CHROMIUM to one');
}

// The only files served, by fixed name: nothing from the request reaches a path.
const ROUTES = {
  '/': [join(build, 'playground/index.html'), 'text/html'],
  '/digests.html': [join(here, 'digests.html'), 'text/html'],
  '/qkimage_digests.js': [join(build, 'bin/qkimage_digests.js'), 'text/javascript'],
};
const server = createServer((request, response) => {
  const route = ROUTES[new URL(request.url, 'http://localhost').pathname];
  if (request.method !== 'GET' || !route) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { 'content-type': route[1], 'cache-control': 'no-store' });
  createReadStream(route[0]).pipe(response);
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const base = `http://127.0.0.1:${server.address().port}`;

let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch {
  throw new Error('browser test: playwright-core is not installed in js/node_modules; scripts/setup installs it');
}
const { load } = await import(pathToFileURL(join(build, 'js-package/index.js')).href);
const qk = await load();

const browser = await chromium.launch({
  executablePath: findChromium(),
  headless: true,
  // playwright starts it with a profile of its own, made fresh; the sandbox needs a
  // non-root user
  chromiumSandbox: typeof process.getuid === 'function' && process.getuid() !== 0,
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});
let failures = 0;
async function check(name, body) {
  try {
    await body();
    console.log(`ok: ${name}`);
  } catch (e) {
    failures += 1;
    console.log(`FAILED: ${name}\n${e.stack ?? e}`);
  }
}

try {
  const page = await browser.newPage({ viewport: { width: 1360, height: 900 } });
  page.on('pageerror', (e) => { failures += 1; console.log(`FAILED: the page threw: ${e.message}`); });

  await check('the digest table computed in the page is tests/digests.txt', async () => {
    await page.goto(`${base}/digests.html`);
    const result = await (await page.waitForFunction(() => window.digests, null, { timeout: 60_000 })).jsonValue();
    assert.equal(result.code, 0);
    assert.equal(result.text, readFileSync(join(source, 'tests/digests.txt'), 'utf8'));
  });

  await page.goto(`${base}/`);
  await page.waitForFunction(() => window.qkPlayground?.ready, null, { timeout: 30_000 });

  // The picture, the call and the result canvas's bytes, as the page has them.
  const seen = () => page.evaluate(() => {
    const { state } = window.qkPlayground;
    const canvas = document.getElementById('result');
    const shown = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    return {
      word: state.op.word, values: [...state.values], format: state.format, name: state.name,
      picture: { width: state.picture.width, height: state.picture.height, data: Array.from(state.picture.data) },
      canvas: { width: shown.width, height: shown.height, data: Array.from(shown.data) },
    };
  });
  // What the same call gives under Node, in the format the page was set to: 16-bit words
  // keep each channel's top 5 bits and widen back by bit replication; alpha stays aside.
  function expected({ word, values, format, picture }) {
    const image = { data: Uint8ClampedArray.from(picture.data), width: picture.width, height: picture.height };
    const op = qk[word];
    const args = word === 'scale' ? [values[2], values[3]] : values;
    if (format === 4) return op(image, ...args);
    assert.ok(word !== 'scale', 'scaling is checked in 32 bits');
    const n = image.width * image.height;
    const result = new Uint8ClampedArray(n * 4);
    if (format === 3) {
      const bgr = new Uint8Array(n * 3);
      for (let i = 0; i < n; ++i) [bgr[3 * i], bgr[3 * i + 1], bgr[3 * i + 2]] = [image.data[4 * i + 2], image.data[4 * i + 1], image.data[4 * i]];
      const done = op({ data: bgr, width: image.width, height: image.height, format }, ...args).data;
      for (let i = 0; i < n; ++i) result.set([done[3 * i + 2], done[3 * i + 1], done[3 * i], image.data[4 * i + 3]], 4 * i);
    } else {
      const words = new Uint16Array(n);
      for (let i = 0; i < n; ++i) words[i] = ((image.data[4 * i] >> 3) << 11) | ((image.data[4 * i + 1] >> 3) << 6) | (image.data[4 * i + 2] >> 3);
      const done = op({ data: words, width: image.width, height: image.height, format }, ...args).data;
      const widen = (v) => (v << 3) | (v >> 2);
      for (let i = 0; i < n; ++i) result.set([widen(done[i] >> 11), widen((done[i] >> 6) & 31), widen(done[i] & 31), image.data[4 * i + 3]], 4 * i);
    }
    return { data: result, width: image.width, height: image.height };
  }
  async function canvasMatches(what) {
    const s = await seen();
    const e = expected(s);
    assert.equal(s.canvas.width, e.width, `${what}: width`);
    assert.equal(s.canvas.height, e.height, `${what}: height`);
    const first = s.canvas.data.findIndex((v, i) => v !== e.data[i]);
    assert.equal(first, -1, `${what}: qk_image_${s.word}(${s.values}) in Format ${s.format} differs at pixel ` +
      `${Math.floor(first / 4) % e.width}, ${Math.floor(first / 4 / e.width)}: ` +
      `${s.canvas.data.slice(first & ~3, (first & ~3) + 4)} in the page, ${Array.from(e.data.slice(first & ~3, (first & ~3) + 4))} under Node`);
    return s;
  }
  const settled = () => page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));

  await check('the test card, thresholded as the page opens', async () => {
    const s = await canvasMatches('on opening');
    assert.equal(s.word, 'porog');
    assert.deepEqual([s.picture.width, s.picture.height], [256, 192]);
  });

  await check('a slider dragged and a number typed recompute the result', async () => {
    await page.selectOption('#operation', 'multiply');
    const box = await page.locator('#p-0').boundingBox();
    await page.mouse.move(box.x + 3, box.y + box.height / 2);
    await page.mouse.down();
    for (let k = 1; k <= 8; ++k) await page.mouse.move(box.x + box.width * (0.1 + 0.08 * k), box.y + box.height / 2);
    await page.mouse.up();
    await settled();
    const s = await canvasMatches('after the drag');
    assert.notEqual(s.values[0], 1.3, 'the drag moved the red factor');
    await page.fill('#p-2-n', '0.25');
    await settled();
    assert.equal((await canvasMatches('after typing')).values[2], 0.25);
  });

  await check('each format as the page shows it', async () => {
    await page.selectOption('#operation', 'vpadina');
    for (const format of ['3', '1', '2', '4']) {
      await page.selectOption('#format', format);
      await settled();
      await canvasMatches(`Format ${format}`);
    }
  });

  await check('a picture dropped on the page is the one worked on', async () => {
    const png = readFileSync(join(source, 'docs/pictures/zamena.png'));
    const size = [png.readUInt32BE(16), png.readUInt32BE(20)];
    await page.evaluate((bytes) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(bytes)], 'dropped.png', { type: 'image/png' }));
      document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, Array.from(png));
    await page.waitForFunction(() => window.qkPlayground.state.name === 'dropped.png', null, { timeout: 10_000 });
    await page.selectOption('#operation', 'zamena');
    await settled();
    const s = await canvasMatches('the dropped picture');
    assert.deepEqual([s.picture.width, s.picture.height], size);
    await page.selectOption('#operation', 'scale');
    await settled();
    await canvasMatches('the dropped picture scaled');
  });

  await check('a picture too large for the page is refused in plain words', async () => {
    // A PNG's signature and header saying 10000 x 5000, and no pixels.
    const header = Buffer.from('89504e470d0a1a0a0000000d49484452000027100000138808020000000000000000', 'hex');
    await page.evaluate((bytes) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(bytes)], 'huge.png', { type: 'image/png' }));
      document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, Array.from(header));
    await page.waitForFunction(() => document.getElementById('status').className === 'problem', null, { timeout: 10_000 });
    assert.equal(await page.textContent('#status'), 'This picture is 10000 × 5000 (50.0 megapixels): too large for this page, ' +
      'which takes up to 40 megapixels. Scale it down first, or use the qkimage tool.');
    assert.equal(await page.evaluate(() => window.qkPlayground.state.name), 'dropped.png', 'the picture shown stays');
  });

  await check('the calls below the pictures name the call shown', async () => {
    await page.click('#testcard');
    await page.waitForFunction(() => window.qkPlayground.state.name === 'testcard.png');
    await page.selectOption('#operation', 'porog');
    await page.fill('#p-1-n', '200');
    await settled();
    assert.equal(await page.textContent('#call-tool'), 'qkimage porog 128 200 128 --format 32 testcard.png result.png');
    assert.match(await page.textContent('#call-c'), /qk_image_porog\(&source, 128, 200, 128, &destination\);/);
    assert.match(await page.textContent('#call-python'), /b = qkimage\.threshold\(a, 128, 200, 128\)/);
  });

  await check('a screenshot of the page', async () => {
    await page.selectOption('#operation', 'izgib');
    await settled();
    await page.screenshot({ path: join(out, 'playground.png'), fullPage: true });
    console.log(`   ${join(out, 'playground.png')}`);
  });

  await check('the time of a 1080p recompute (reported, not asserted)', async () => {
    const times = await page.evaluate(() => {
      const p = window.qkPlayground;
      p.usePicture(p.qk.scale(p.state.picture, 1920, 1080), '1080p.png');
      const words = ['porog', 'multiply', 'reduce', 'shl_add', 'shr_add', 'shr_multiply', 'quadrat', 'quadrat2', 'vpadina', 'vystup', 'izgib'];
      return words.map((w) => [w, p.time(w)]);
    });
    console.log('   1080p recompute in the page (median of 15; one frame at 60 Hz is 16.7 ms):');
    for (const [word, ms] of times) console.log(`     ${word.padEnd(13)} ${ms.toFixed(1)} ms`);
  });
} finally {
  await browser.close();
  server.close();
}
console.log(failures === 0 ? 'browser test: all passed' : `browser test: ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
