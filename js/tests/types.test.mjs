import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync, copyFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const tsc = join(here, '../node_modules/typescript/bin/tsc');

// A host written against the declarations: what must compile does, what must not does not.
const GOOD = `import { load, OPERATIONS, type RawPicture } from './index.js';
const qk = await load({ simd: 'scalar' });
const image = { data: new Uint8ClampedArray(16), width: 2, height: 2 };
const grey = qk.grey(image, 0.299, 0.587, 0.114);
grey.data satisfies Uint8ClampedArray;
qk.monochrome(image, 1, 1, 1, image);
const raw: RawPicture<Uint16Array> = { data: new Uint16Array(4), width: 2, height: 2, format: 1 };
qk.zamena(raw, 1, 2, 3, 4, 5, 6, 7.5).data satisfies Uint16Array;
qk.scale(image, 4, 4).width satisfies number;
qk.not(image);
OPERATIONS[0].parameters[0].type satisfies 'int32' | 'float32';
`;
const BAD = [
  "qk.threshold(image, 1, 2);",              // a parameter short
  "qk.threshold(image, 1, 2, 3, raw);",      // out of another kind
  "qk.grey(image, '1', 0, 0);",              // a string
  "await load({ simd: 'avx2' });",           // no such level
];

test('the TypeScript declarations type a host as the package behaves', { skip: !existsSync(tsc) && 'typescript not installed (scripts/setup)' }, () => {
  const dir = mkdtempSync(join(tmpdir(), 'qkimage-ts-'));
  try {
    copyFileSync(join(here, '../src/index.d.ts'), join(dir, 'index.d.ts'));
    const options = ['--noEmit', '--strict', '--target', 'es2022', '--module', 'es2022', '--moduleResolution', 'bundler'];
    writeFileSync(join(dir, 'good.ts'), GOOD);
    execFileSync(process.execPath, [tsc, ...options, join(dir, 'good.ts')], { stdio: 'pipe' });
    BAD.forEach((line, i) => {
      const file = join(dir, `bad${i}.ts`);
      writeFileSync(file, GOOD.replace(/^qk\.not\(image\);$/m, line));
      assert.throws(() => execFileSync(process.execPath, [tsc, ...options, file], { stdio: 'pipe' }), undefined, line);
    });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
