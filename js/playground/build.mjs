#!/usr/bin/env node
// Makes the playground: one HTML file with its style, the package, the WebAssembly module
// and the test card inside, so that it works opened as a file, offline, with nothing to
// fetch (a page opened as a file may not load module scripts or read back pictures it
// fetched).
//
//   node js/playground/build.mjs PACKAGE_DIR TESTCARD_PNG OUTPUT_HTML
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const [packageDir, testCard, output] = process.argv.slice(2);
if (!output) {
  process.stderr.write('usage: node build.mjs PACKAGE_DIR TESTCARD_PNG OUTPUT_HTML\n');
  process.exit(2);
}
const here = dirname(fileURLToPath(import.meta.url));
const read = (file) => readFileSync(file, 'utf8');

// Takes out what joins the files as modules; each piece must be found exactly once, so a
// change in a file's shape stops the build rather than the page.
function strip(text, file, pieces) {
  for (const [pattern, replacement] of pieces) {
    const found = text.match(new RegExp(pattern, 'gm'));
    if (!found || found.length !== 1) throw new Error(`build.mjs: ${file}: expected one ${pattern}, found ${found ? found.length : 0}`);
    text = text.replace(new RegExp(pattern, 'm'), replacement);
  }
  return text;
}

const module = strip(read(join(packageDir, 'qkimage_wasm.mjs')), 'qkimage_wasm.mjs',
  [['^export default createQkimageModule;$', '']]);
const operations = strip(read(join(packageDir, 'operations.js')), 'operations.js',
  [['^export const OPERATIONS', 'const OPERATIONS']]);
const index = strip(read(join(packageDir, 'index.js')), 'index.js', [
  ["^import createQkimageModule from '\\./qkimage_wasm\\.mjs';$", ''],
  ["^import \\{ OPERATIONS \\} from '\\./operations\\.js';$", ''],
  ['^export \\{ OPERATIONS \\};$', ''],
  ['^export async function load', 'async function load'],
]);
const page = strip(read(join(here, 'playground.js')), 'playground.js', [
  ["^import \\{ load, OPERATIONS \\} from '\\./index\\.js';$", ''],
  ["^const TEST_CARD = 'testcard\\.png';$", `const TEST_CARD = 'data:image/png;base64,${readFileSync(testCard).toString('base64')}';`],
]);

// `</script` inside the scripts would end the element early.
for (const [name, text] of [['module', module], ['index.js', index], ['playground.js', page]]) {
  if (/<\/script/i.test(text)) throw new Error(`build.mjs: ${name} holds </script`);
}

const script = [
  module,
  'const { load, OPERATIONS } = (() => {', operations, index, 'return { load, OPERATIONS };', '})();',
  page,
].join('\n');
const html = strip(read(join(here, 'playground.html')), 'playground.html', [
  ['^<link rel="stylesheet" href="playground\\.css">$', () => `<style>\n${read(join(here, 'playground.css'))}</style>`],
  ['^<script type="module" src="playground\\.js"></script>$', () => `<script type="module">\n${script}\n</script>`],
]);
mkdirSync(dirname(output), { recursive: true });
writeFileSync(output, html);
