// Builds the page from web/index.html and web/src/page*.js:
//
//   node tools/build-page.mjs --core DIR --out DIR
//
// --core: the folder the web build put deovk-worker-single.js in (the
//         worker with the core and its wasm inlined);
// --out:  where OUT/page/ gets index.html, page.js and page.css (the page
//         served as files) and OUT/deovk.html the same page as one file,
//         its script and style inlined, that works opened from disk.
//
// The page's scripts, the module over the worker and the zip writer go
// into one script by esbuild; the worker's text goes into that script too,
// so that the worker always runs under the page's own security policy.

import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import * as esbuild from 'esbuild';

const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const { values } = parseArgs({ options: { core: { type: 'string' }, out: { type: 'string' } } });
if (!values.core || !values.out) {
  console.error('usage: node tools/build-page.mjs --core DIR --out DIR');
  process.exit(2);
}
const workerPath = path.resolve(values.core, 'deovk-worker-single.js');
const outDir = path.resolve(values.out);

// 'deovk-worker-source' is the worker's text, as a string.
const workerSourcePlugin = {
  name: 'deovk-worker-source',
  setup(build) {
    build.onResolve({ filter: /^deovk-worker-source$/ }, () => ({ path: workerPath, namespace: 'worker-source' }));
    build.onLoad({ filter: /.*/, namespace: 'worker-source' }, () => ({
      contents: readFileSync(workerPath, 'utf8'),
      loader: 'text',
      watchFiles: [workerPath],
    }));
  },
};

const bundled = await esbuild.build({
  entryPoints: [path.join(webDir, 'src/page.js')],
  bundle: true,
  format: 'iife',
  target: ['chrome100', 'firefox100', 'safari15'],
  charset: 'utf8',
  legalComments: 'inline',
  write: false,
  plugins: [workerSourcePlugin],
  logLevel: 'warning',
  // The module's default worker URL (import.meta.url) goes unused: the
  // page always hands it the worker made from the inlined text.
  logOverride: { 'empty-import-meta': 'silent' },
});
// Inside an inline <script>, "</script" would end it: esbuild writes none
// outside strings, and in strings "<\/script" reads the same.
const script = bundled.outputFiles[0].text.replace(/<\/(script)/gi, '<\\/$1');
const style = readFileSync(path.join(webDir, 'src/page.css'), 'utf8');
const html = readFileSync(path.join(webDir, 'index.html'), 'utf8');

function replaceOnce(text, from, to) {
  const at = text.indexOf(from);
  if (at < 0 || text.indexOf(from, at + 1) >= 0) throw new Error(`index.html must hold ${from} once`);
  return text.slice(0, at) + to + text.slice(at + from.length);
}

// The page as files.
mkdirSync(path.join(outDir, 'page'), { recursive: true });
writeFileSync(path.join(outDir, 'page/index.html'), html);
writeFileSync(path.join(outDir, 'page/page.js'), script);
writeFileSync(path.join(outDir, 'page/page.css'), style);

// The page as one file: the script and style inlined, allowed by their
// hashes instead of by 'self' (a file opened from disk has no origin).
const hash = (text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;
let single = html;
single = replaceOnce(single, '<link rel="stylesheet" href="page.css">', `<style>${style}</style>`);
single = replaceOnce(single, '<script src="page.js"></script>', `<script>${script}</script>`);
single = replaceOnce(single, "script-src 'self'", `script-src ${hash(script)}`);
single = replaceOnce(single, "style-src 'self'", `style-src ${hash(style)}`);
writeFileSync(path.join(outDir, 'deovk.html'), single);
console.log(`page: ${path.join(outDir, 'page/index.html')}, single file: ${path.join(outDir, 'deovk.html')} (${single.length} bytes)`);
