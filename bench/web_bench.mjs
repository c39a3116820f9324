// `t` in WebAssembly beside the native program on one thread, on the same
// archives, in one run: the module's core (build/web/deovk-core.js, the
// code the page runs) tests each archive in node from memory, turn about
// with `DEOVK_THREADS=1 deovk t` on the file, and each pair gives a ratio.
// Times are CPU seconds (user and system), which the other work of a
// shared machine disturbs less than the wall clock's. Node's start and the
// wasm's compilation are left out (the core is made
// once and warmed up on each archive first); the native program's start is
// taken off by timing it on a one-entry archive too.
//
//   node bench/web_bench.mjs DEOVK CORE_JS TINY_OVK RUNS ARCHIVE...
//
// CORE_JS may be a comma-separated list (e.g. a build with -msimd128 beside
// the plain one): each gets its own column of ratios. With CHROMIUM set (a
// browser's path) and playwright-core in web/node_modules, the first core
// also runs in that browser, headless, one more column (its times are the
// page's clock, performance.now, not CPU time).
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { createRequire } from 'node:module';
import path from 'node:path';

const [deovk, coreList, tiny, runsText, ...archives] = process.argv.slice(2);
const runs = Number(runsText);
const require = createRequire(import.meta.url);

async function makeCore(file) {
  const factory = require(path.resolve(file));
  // The wasm handed over, not fetched: node's fetch stays on for the browser.
  const wasmBinary = readFileSync(file.replace(/\.js$/, '.wasm'));
  return factory({ onProgress: () => 0, onEntryResult: () => 0, print: () => {}, wasmBinary });
}

function withString(core, text, use) {
  const size = core.lengthBytesUTF8(text) + 1;
  const pointer = core._malloc(size);
  core.stringToUTF8(text, pointer, size);
  try {
    return use(pointer);
  } finally {
    core._free(pointer);
  }
}

// Seconds of one `t` in the core on the archive at /archive.ovk.
function timeCore(core) {
  const opened = core._malloc(4);
  const code = withString(core, '/archive.ovk', (p) => withString(core, '', (page) => core._deovk_web_open(p, page, opened)));
  if (code !== 0) throw new Error(`open: ${code}`);
  const archive = core.getValue(opened, 'i32');
  core._free(opened);
  const start = process.cpuUsage();
  const result = core._deovk_web_test_all(archive);
  const used = process.cpuUsage(start);
  const seconds = (used.user + used.system) / 1e6;
  core._deovk_web_free(archive);
  if (result !== 0) throw new Error(`test: ${result}`);
  return seconds;
}

// CPU seconds of one native run, as GNU time counts them (in hundredths:
// it times a batch of runs, and gives their mean).
const BATCH = 5;
function timeNative(archive) {
  const times = path.join(tmpdir(), `web-bench-${process.pid}.txt`);
  const loop = `for i in $(seq ${BATCH}); do "$0" t "$1" >/dev/null || exit 1; done`;
  const run = spawnSync('/usr/bin/time', ['-f', '%U %S', '-o', times, 'sh', '-c', loop, deovk, archive],
    { env: { ...process.env, DEOVK_THREADS: '1' }, stdio: 'ignore' });
  if (run.status !== 0) throw new Error(`deovk t ${archive}: ${run.status}`);
  const [user, system] = readFileSync(times, 'utf8').trim().split(/\s+/).map(Number);
  return (user + system) / BATCH;
}

// The first core in a headless browser page, which times `t` there.
async function makeBrowserCore(file) {
  const { chromium } = require(path.resolve('web/node_modules/playwright-core'));
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM, args: ['--no-sandbox'] });
  const page = await browser.newPage();
  await page.goto('about:blank');
  await page.addScriptTag({ content: readFileSync(file.replace(/\.js$/, '-single.js'), 'utf8') });
  await page.evaluate(async () => {
    const core = await DeovkCore({ onProgress: () => 0, onEntryResult: () => 0 });
    const string = (text) => { const p = core._malloc(text.length * 3 + 1); core.stringToUTF8(text, p, text.length * 3 + 1); return p; };
    window.benchCore = core;
    window.timeTest = () => {
      const opened = core._malloc(4);
      if (core._deovk_web_open(string('/archive.ovk'), string(''), opened) !== 0) throw new Error('open');
      const archive = core.getValue(opened, 'i32');
      const start = performance.now();
      const code = core._deovk_web_test_all(archive);
      const seconds = (performance.now() - start) / 1000;
      core._deovk_web_free(archive);
      if (code !== 0) throw new Error(`test ${code}`);
      return seconds;
    };
  });
  return {
    browser,
    async load(bytes) {
      await page.evaluate((b64) => {
        const text = atob(b64);
        const bytes = new Uint8Array(text.length);
        for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
        window.benchCore.FS.writeFile('/archive.ovk', bytes);
      }, bytes.toString('base64'));
    },
    time: () => page.evaluate(() => window.timeTest()),
  };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const cores = [];
for (const file of coreList.split(',')) {
  cores.push({ file, core: await makeCore(file) });
}
const browserCore = process.env.CHROMIUM ? await makeBrowserCore(cores[0].file) : null;
const nativeStart = median(Array.from({ length: 2 * runs + 1 }, () => timeNative(tiny)));
console.log(`native start-up (one-entry archive): ${(nativeStart * 1000).toFixed(1)} ms, median`);
const browserHeading = browserCore ? ' chromium s | ratio |' : '';
console.log(`| archive | MB | native s | ${cores.map(({ file }) => `${path.basename(path.dirname(file))} s | ratio`).join(' | ')} |${browserHeading}`);
console.log(`|---|---|---|${cores.map(() => '---|---|').join('')}${browserCore ? '---|---|' : ''}`);
for (const archive of archives) {
  const bytes = readFileSync(archive);
  for (const { core } of cores) {
    core.FS.writeFile('/archive.ovk', bytes);
    timeCore(core);  // warm-up: the wasm tiered up
  }
  if (browserCore) {
    await browserCore.load(bytes);
    for (let i = 0; i < 3; ++i) await browserCore.time();  // warm-up: the browser tiers up later than node
  }
  const browserTimes = [];
  const browserRatios = [];
  const native = [];
  const wasm = cores.map(() => []);
  const ratios = cores.map(() => []);
  for (let run = 0; run < runs; ++run) {
    const nativeSeconds = Math.max(timeNative(archive) - nativeStart, 1e-6);
    native.push(nativeSeconds);
    cores.forEach(({ core }, k) => {
      core.FS.writeFile('/archive.ovk', bytes);
      let seconds = 0;
      for (let i = 0; i < BATCH; ++i) seconds += timeCore(core) / BATCH;
      wasm[k].push(seconds);
      ratios[k].push(seconds / nativeSeconds);
    });
    if (browserCore) {
      let seconds = 0;
      for (let i = 0; i < BATCH; ++i) seconds += (await browserCore.time()) / BATCH;
      browserTimes.push(seconds);
      browserRatios.push(seconds / nativeSeconds);
    }
  }
  const columns = cores.map((_, k) => `${median(wasm[k]).toFixed(3)} | ${median(ratios[k]).toFixed(2)}×`);
  const browserColumns = browserCore ? ` ${median(browserTimes).toFixed(3)} | ${median(browserRatios).toFixed(2)}× |` : '';
  console.log(`| ${path.basename(archive)} | ${(bytes.length / 1e6).toFixed(1)} | ${median(native).toFixed(3)} | ${columns.join(' | ')} |${browserColumns}`);
}
await browserCore?.browser.close();
