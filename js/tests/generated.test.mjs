import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const list = process.env.QKIMAGE_OPERATION_LIST;

test('the table of operations and the declarations are made from the list as it is', { skip: !list && 'QKIMAGE_OPERATION_LIST not set' }, () => {
  const json = execFileSync(process.execPath, [list]);
  const out = mkdtempSync(join(tmpdir(), 'qkimage-js-'));
  try {
    execFileSync(process.execPath, [join(here, '../generate.mjs'), out], { input: json });
    for (const file of ['operations.js', 'index.d.ts']) {
      assert.equal(readFileSync(join(here, '../src', file), 'utf8'), readFileSync(join(out, file), 'utf8'),
        `js/src/${file} is out of date: build/linux/bin/qkimage-operation-list | node js/generate.mjs js/src`);
    }
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
});
