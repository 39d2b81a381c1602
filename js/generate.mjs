#!/usr/bin/env node
// Writes the package's table of operations (src/operations.js) and its TypeScript
// declarations (src/index.d.ts) from the library's list of operations as JSON:
//
//   build/linux/bin/qkimage-operation-list | node js/generate.mjs js/src
//
// A test remakes both from the build and fails when the checked-in files differ.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const SCALE_PARAMETERS = ['old_width', 'old_height', 'new_width', 'new_height', 'debug'];

const camel = (name) => name.replace(/_([a-z0-9])/g, (_, c) => c.toUpperCase());
const sentence = (text) => text.charAt(0).toUpperCase() + text.slice(1);

function fail(message) {
  process.stderr.write(`generate.mjs: ${message}\n`);
  process.exit(1);
}

// Where each parameter's value comes from when the picture is an ImageData (bytes r, g, b,
// a): the library reads byte 0 as blue and byte 2 as red, so a red parameter goes where
// the library's blue one is, and the other way round. For the 3 x 3 matrix both its rows
// and its columns swap red and blue, which reverses the nine values.
function rgbaOrder(op) {
  const names = op.parameters.map((p) => p.english);
  if (names.every((n) => /^k[1-3][1-3]$/.test(n)) && names.length === 9) return names.map((_, i) => 8 - i);
  return names.map((n, i) => {
    const other = n.replace(/(^|_)red($|_)/, '$1\0$2').replace(/(^|_)blue($|_)/, '$1red$2').replace('\0', 'blue');
    if (other === n) return i;
    const j = names.indexOf(other);
    if (j < 0) fail(`${op.word}: ${n} has no counterpart ${other}`);
    return j;
  });
}

function jsDoc(lines, indent) {
  return [`${indent}/**`, ...lines.map((l) => `${indent} * ${l}`.trimEnd()), `${indent} */`].join('\n');
}

function cSignature(op) {
  const names = op.parameters.map((p) => p.name);
  names.splice(op.destinationAfter, 0, 'destination');
  return `qk_image_${op.word}(${['source', ...names].join(', ')})`;
}

function generate(ops) {
  const seen = new Set();
  for (const op of ops) {
    for (const name of new Set([camel(op.english), op.word])) {
      if (seen.has(name)) fail(`the name ${name} is used twice`);
      seen.add(name);
    }
    if (op.destination_after !== op.parameters.length) {
      const english = op.parameters.map((p) => p.english);
      if (JSON.stringify(english) !== JSON.stringify(SCALE_PARAMETERS) || op.destination_after !== 4) {
        fail(`${op.word} no longer has the parameters ${SCALE_PARAMETERS} with the destination after the fourth; its function needs a new look`);
      }
    }
  }
  const header = (file) => [
    `// The operations of the library. Made by js/generate.mjs from the library's list of`,
    `// operations; do not edit. To remake ${file} and its sibling:`,
    `//`,
    `//   build/linux/bin/qkimage-operation-list | node js/generate.mjs js/src`,
  ];

  const table = ops.map((op) => ({
    word: op.word,
    ordinal: op.ordinal,
    name: camel(op.english),
    english: op.english,
    summary: op.summary,
    demo: op.demo,
    destinationAfter: op.destination_after,
    resizes: op.destination_after !== op.parameters.length,
    parameters: op.parameters.map((p) => ({ name: p.name, type: p.type, english: camel(p.english), meaning: p.meaning })),
    rgbaOrder: rgbaOrder(op),
  }));
  const js = [...header('operations.js'), '',
    '/** @type {readonly import("./index.js").Operation[]} */',
    'export const OPERATIONS = Object.freeze(['];
  for (const op of table) {
    const params = op.parameters.map((p) => `    ${JSON.stringify(p)},`);
    js.push(`  {word: ${JSON.stringify(op.word)}, ordinal: ${op.ordinal}, name: ${JSON.stringify(op.name)}, english: ${JSON.stringify(op.english)},`,
      `   summary: ${JSON.stringify(op.summary)},`,
      `   demo: ${JSON.stringify(op.demo)}, destinationAfter: ${op.destinationAfter}, resizes: ${op.resizes},`,
      `   rgbaOrder: [${op.rgbaOrder.join(', ')}], parameters: [`, ...params, '  ]},');
  }
  js.push(']);', '');

  const dts = [...header('index.d.ts'), '',
    '/** A picture the browser made: bytes r, g, b, a; the library sees b, g, r and a byte of no channel. */',
    'export interface ImageDataLike { readonly data: Uint8ClampedArray; readonly width: number; readonly height: number; }',
    '',
    '/** A buffer in one of the library\'s formats: 1 and 2, 16-bit words (r in bits 11-15, g 6-10, b 0-4);',
    ' * 3, bytes b, g, r; 4, bytes b, g, r and one of no channel. `stride` is the distance of rows in',
    ' * pixels (default `width`). */',
    'export interface RawPicture<T extends Uint8Array | Uint16Array = Uint8Array | Uint16Array> {',
    '  readonly data: T; readonly width: number; readonly height: number; readonly format: 1 | 2 | 3 | 4; readonly stride?: number;',
    '}',
    '',
    'export type Picture = ImageDataLike | RawPicture;',
    '',
    'export interface Parameter { readonly name: string; readonly type: "int32" | "float32"; readonly english: string; readonly meaning: string; }',
    'export interface Operation {',
    '  readonly word: string; readonly ordinal: number; readonly name: string; readonly english: string; readonly summary: string;',
    '  readonly demo: string; readonly destinationAfter: number; readonly resizes: boolean;',
    '  /** For an ImageData: the index of the argument that goes in each parameter\'s place. */',
    '  readonly rgbaOrder: readonly number[]; readonly parameters: readonly Parameter[];',
    '}',
    'export declare const OPERATIONS: readonly Operation[];',
    '',
    'export interface LoadOptions {',
    '  /** What QKIMAGE_SIMD says elsewhere: "scalar" holds every call at the scalar rows; "simd128" (the default) allows them. */',
    '  simd?: "scalar" | "simd128";',
    '}',
    '',
    'export interface Qkimage {',
    '  /** What load() was given: "scalar" holds calls at the scalar rows; "simd128" lets them use the SIMD128 rows. */',
    '  readonly simd: "scalar" | "simd128";',
    '  /** Bytes of memory the module holds now; it grows for large pictures and is reused, never leaked. */',
    '  memoryBytes(): number;',
    '  /** The same picture with its own copy of the pixels. */',
    '  copy<P extends Picture>(picture: P): P;',
  ];
  for (const op of table) {
    if (op.resizes) {
      const lines = [sentence(op.summary) + ': the whole picture to width x height.', '',
        `Calls ${cSignature(op)} with the old size 0 (the whole source).`,
        '@param picture the picture; alpha moves with its pixels',
        '@param width the width of the result (with `out`, at most and by default its width)',
        '@param height the height of the result',
        '@param out where the result goes, top-left; `picture` itself scales in place; none: a new picture',
        '@returns the result: a new picture of the new size, or `out`'];
      for (const name of new Set([op.name, op.word])) {
        dts.push(jsDoc(lines, '  '), `  ${name}<P extends Picture>(picture: P, width?: number, height?: number, out?: P): P;`);
      }
      continue;
    }
    const lines = [sentence(op.summary) + '.', '', `Calls ${cSignature(op)}.`, '@param picture the picture (an ImageData keeps its alpha)'];
    for (const p of op.parameters) lines.push(`@param ${p.english} (${p.type}, ${p.name}) ${p.meaning}`);
    lines.push('@param out where the result goes, a picture like `picture` (`picture` itself: in place); none: a new picture',
      '@returns the result: a new picture, or `out`');
    const args = ['picture: P', ...op.parameters.map((p) => `${p.english}: number`), 'out?: P'].join(', ');
    for (const name of new Set([op.name, op.word])) {
      dts.push(jsDoc(lines, '  '), `  ${name}<P extends Picture>(${args}): P;`);
    }
  }
  dts.push('}', '', '/** Loads the WebAssembly module; one instance serves any number of calls. */',
    'export declare function load(options?: LoadOptions): Promise<Qkimage>;', '');
  return { js: js.join('\n'), dts: dts.join('\n') };
}

const target = process.argv[2];
if (!target) fail('usage: qkimage-operation-list | node generate.mjs OUTPUT_DIR');
const { js, dts } = generate(JSON.parse(readFileSync(0, 'utf8')));
writeFileSync(join(target, 'operations.js'), js);
writeFileSync(join(target, 'index.d.ts'), dts);
