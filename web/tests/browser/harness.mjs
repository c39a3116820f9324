// What the browser tests share: the archives made by the test-side writer,
// the program's own output for them, a local server that logs every request
// it gets, and headless Chromium driven by playwright-core.
//
// Set by tests.cmake: DEOVK_WEB_OUT (the web build's folder, with page/,
// deovk.html and make_fixtures.js) and DEOVK_SOURCE_DIR.
// DEOVK_SCREENSHOT where the single file's
// screenshot goes.

import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { inflateRawSync } from 'node:zlib';
import { chromium } from 'playwright-core';
import { after, before } from 'node:test';

export const webOut = process.env.DEOVK_WEB_OUT;
export const sourceDir = process.env.DEOVK_SOURCE_DIR;
if (!webOut || !sourceDir) throw new Error('DEOVK_WEB_OUT and DEOVK_SOURCE_DIR must be set (tests.cmake sets them)');

const node = [process.execPath, '--no-experimental-fetch'];

// Every run of the program and of the writer is in UTC, as is the browser,
// so that stored local times read the same on both sides.
const runEnv = { ...process.env, TZ: 'UTC', DEOVK_THREADS: '1' };
delete runEnv.DEOVK_CODEPAGE;

// The program the page is compared with: DEOVK_REFERENCE, else the native
// deovk of the default build, else the one the browser.native_deovk test
// built (native_deovk.cmake).
const reference = [process.env.DEOVK_REFERENCE, path.join(sourceDir, 'build/default/deovk'), path.join(webOut, 'native/deovk')]
  .find((candidate) => candidate && existsSync(candidate));
if (!reference) throw new Error('no native deovk to compare with: run the browser tests by ctest, or set DEOVK_REFERENCE');

// The program's output for `command` on `archive` (run in `cwd`), as bytes
// turned to text; its exit status is not an error here.
export function deovk(command, archive, cwd = undefined, codepage = undefined) {
  try {
    const env = codepage ? { ...runEnv, DEOVK_CODEPAGE: codepage } : runEnv;
    return execFileSync(reference, [command, archive], { env, cwd, encoding: 'utf8', maxBuffer: 1 << 26 });
  } catch (error) {
    if (typeof error.status === 'number') return error.stdout;
    throw error;
  }
}

// The archives, made once per test file into a scratch folder.
export function makeFixtures(largeMiB = 0) {
  const dir = mkdtempSync(path.join(tmpdir(), 'deovk-browser-'));
  const args = [path.join(webOut, 'make_fixtures.js'), dir];
  if (largeMiB) args.push(String(largeMiB));
  execFileSync(node[0], [...node.slice(1), ...args], { env: runEnv, stdio: 'inherit' });
  return { dir, file: (name) => path.join(dir, name), remove: () => rmSync(dir, { recursive: true, force: true }) };
}

export const demoArchive = () => path.join(sourceDir, 'examples/demo.ovk');

// The entries of `deovk l`: one { name, original, compressed, ratio,
// dateTime, crc32, attributes, marks } per entry line. A name longer than
// 12 characters stands on its own line, the rest of the entry on the next.
export function parseListing(text) {
  const start = text.indexOf('-----------\n');
  const end = text.indexOf('\n------------ ---------- ---------- ----- -----------------\n');
  const body = text.slice(start + 12, end < 0 ? undefined : end + 1);
  const tail = / ([ \d]{10}) ([ \d]{10}) (\d\.\d{3}) (\d\d-\d\d-\d\d \d\d:\d\d:\d\d) ([0-9A-F]{8}) (.{4})(.{7})\n/g;
  const entries = [];
  let from = 0;
  for (const match of body.matchAll(tail)) {
    let name = body.slice(from, match.index);
    name = name.endsWith('\n' + ' '.repeat(12)) ? name.slice(0, name.lastIndexOf('\n')) : name.replace(/ +$/, '');
    entries.push({
      name, original: match[1].trim(), compressed: match[2].trim(), ratio: match[3], dateTime: match[4],
      crc32: match[5], attributes: match[6], marks: match[7],
    });
    from = match.index + match[0].length;
  }
  return entries;
}

// The verdicts of `deovk t` in the archive's order: "CRC OK", "CRC error!",
// the refusals, and last the message of a failure that ended the run.
export function parseVerdicts(text) {
  const plain = text.replace(/\([|/\\-]\)\x08\x08\x08/g, '');
  const verdicts = [];
  const token = /(?<!Header )(CRC OK|CRC error!)\n|(?<=^|\n)(Unsupported method: \d+, Skipped|File is password encrypted, Skipped) /g;
  for (const match of plain.matchAll(token)) verdicts.push(match[1] ?? match[2]);
  const lines = plain.trimEnd().split('\n');
  const last = lines.at(-1);
  if (!/^Testing |^\s*\d+ file\(s\)$|^Found\s+\d+ error\(s\)!$|, Skipped /.test(last)) verdicts.push(last);
  return verdicts;
}

// The files `deovk x` makes of `archive`, as { path: { bytes, mtime } }.
// It creates no folder: those in `folders` are made for it first.
export function extracted(archive, folders = []) {
  const dir = mkdtempSync(path.join(tmpdir(), 'deovk-x-'));
  for (const folder of folders) mkdirSync(path.join(dir, folder), { recursive: true });
  deovk('x', archive, dir);
  const files = {};
  const walk = (folder, prefix) => {
    for (const name of readdirSync(folder)) {
      const full = path.join(folder, name);
      const stat = statSync(full);
      if (stat.isDirectory()) walk(full, `${prefix}${name}/`);
      else files[prefix + name] = { bytes: readFileSync(full), mtime: stat.mtime };
    }
  };
  walk(dir, '');
  rmSync(dir, { recursive: true, force: true });
  return files;
}

// The members of a zip: { path: { bytes, dosDate: {year...} } }, read from
// its central directory (stored and deflated members).
export function readZip(zip) {
  const end = zip.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  if (end < 0) throw new Error('no end of central directory');
  let count = zip.readUInt16LE(end + 10);
  let at = zip.readUInt32LE(end + 16);
  const members = {};
  while (count-- > 0) {
    if (zip.readUInt32LE(at) !== 0x02014b50) throw new Error('bad central directory entry');
    const method = zip.readUInt16LE(at + 10);
    const time = zip.readUInt16LE(at + 12);
    const date = zip.readUInt16LE(at + 14);
    let compressedSize = zip.readUInt32LE(at + 20);
    const nameLength = zip.readUInt16LE(at + 28);
    const extraLength = zip.readUInt16LE(at + 30);
    const commentLength = zip.readUInt16LE(at + 32);
    let localAt = zip.readUInt32LE(at + 42);
    const name = zip.subarray(at + 46, at + 46 + nameLength).toString('utf8');
    // Zip64 sizes and offsets, where the 32-bit fields are all ones.
    const extra = zip.subarray(at + 46 + nameLength, at + 46 + nameLength + extraLength);
    for (let e = 0; e + 4 <= extra.length; e += 4 + extra.readUInt16LE(e + 2)) {
      if (extra.readUInt16LE(e) === 0x0001) {
        let f = e + 4;
        if (zip.readUInt32LE(at + 24) === 0xffffffff) f += 8;
        if (compressedSize === 0xffffffff) { compressedSize = Number(extra.readBigUInt64LE(f)); f += 8; }
        if (localAt === 0xffffffff) localAt = Number(extra.readBigUInt64LE(f));
      }
    }
    const dataAt = localAt + 30 + zip.readUInt16LE(localAt + 26) + zip.readUInt16LE(localAt + 28);
    const raw = zip.subarray(dataAt, dataAt + compressedSize);
    members[name] = {
      bytes: method === 8 ? inflateRawSync(raw) : Buffer.from(raw),
      dosDate: {
        year: 1980 + (date >> 9), month: (date >> 5) & 15, day: date & 31,
        hour: time >> 11, minute: (time >> 5) & 63, second: (time & 31) * 2,
      },
    };
    at += 46 + nameLength + extraLength + commentLength;
  }
  return members;
}

// A server of the built page on 127.0.0.1 that logs the path of every
// request, so that a test can tell whether anything reached it.
export async function pageServer() {
  const root = path.join(webOut, 'page');
  const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css' };
  const log = [];
  const server = createServer((request, response) => {
    log.push(request.url);
    const name = new URL(request.url, 'http://x').pathname.replace(/^\/$/, '/index.html');
    const file = path.join(root, path.normalize(name));
    try {
      if (!file.startsWith(root + path.sep)) throw new Error('outside');
      const body = readFileSync(file);
      response.writeHead(200, { 'content-type': types[path.extname(file)] ?? 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}/`;
  return { url, log, close: () => new Promise((resolve) => server.close(resolve)) };
}

export async function launch() {
  return chromium.launch({
    executablePath: process.env.DEOVK_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    env: { ...process.env, TZ: 'UTC' },
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage',
    ],
  });
}

// A new page whose dialogs (an alert a hostile name would raise) and
// uncaught errors are recorded for the test to check.
export async function newPage(browser, options = {}) {
  const context = await browser.newContext({ acceptDownloads: true, timezoneId: 'UTC', ...options });
  const page = await context.newPage();
  // Listening from the start has the browser hand every file chooser to
  // the test; a listener added only as the chooser opens can come too late.
  page.on('filechooser', () => {});
  const problems = [];
  page.on('dialog', (dialog) => { problems.push(`dialog: ${dialog.message()}`); dialog.dismiss(); });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => { if (message.type() === 'error') problems.push(`console: ${message.text()}`); });
  return { context, page, problems };
}

// Opens `archive` by the page's own file chooser, reached with the keyboard.
// (Headless Chromium under the test shows a page one chooser opened from
// the keyboard; later ones are opened with the mouse.)
export async function openByChooser(page, archive, codepage = '437', { keyboard = true } = {}) {
  await page.selectOption('#codepage', codepage);
  await page.focus('#choose');
  const [chooser] = await Promise.all([
    page.waitForEvent('filechooser'),
    keyboard ? page.keyboard.press('Enter') : page.click('#choose'),
  ]);
  await chooser.setFiles(archive);
  await page.waitForFunction(() => !document.body.classList.contains('busy') && /open|cannot|damaged/.test(document.getElementById('status').textContent));
}

// The table as the page shows it, rows in the archive's order.
export async function tableRows(page) {
  return page.$$eval('#entries tbody tr', (rows) => rows
    .map((row) => {
      const cell = (name) => row.querySelector(`.col-${name}`).textContent;
      return {
        index: Number(row.dataset.index),
        name: row.querySelector('.col-name .bare').textContent,
        original: cell('original'), compressed: cell('compressed'), ratio: cell('ratio'), dateTime: cell('date'),
        crc32: cell('crc'), attributes: cell('attributes'), marks: cell('marks'), verdict: cell('verdict'),
      };
    })
    .sort((a, b) => a.index - b.index));
}

// Runs "Test all" and waits for its end.
export async function testAll(page) {
  await page.click('#test-all');
  await page.waitForFunction(() => !document.body.classList.contains('busy') && document.getElementById('summary').textContent !== '', null, { timeout: 120_000 });
}

// The verdicts the page shows, in the archive's order, then the message of
// a damaged header that ended the entries, as `deovk t` ends with it.
export async function pageVerdicts(page) {
  const verdicts = (await tableRows(page)).map((row) => row.verdict).filter((v) => v !== '');
  const headerError = await page.$eval('#archive-error', (p) => (p.hidden ? '' : p.textContent));
  if (headerError && verdicts.at(-1) !== headerError) verdicts.push(headerError);
  return verdicts;
}

// How a name must show: C0 controls and DEL by their names, and characters
// that reorder or hide text by their numbers, each in ⟦ ⟧.
const CONTROLS = 'NUL SOH STX ETX EOT ENQ ACK BEL BS HT LF VT FF CR SO SI DLE DC1 DC2 DC3 DC4 NAK SYN ETB CAN EM SUB ESC FS GS RS US'.split(' ');
export function shownName(name) {
  return [...name].map((c) => {
    const code = c.codePointAt(0);
    if (code < 0x20) return `⟦${CONTROLS[code]}⟧`;
    if (code === 0x7f) return '⟦DEL⟧';
    if ((code >= 0x80 && code <= 0x9f) || code === 0x61c || (code >= 0x200b && code <= 0x200f) ||
        (code >= 0x2028 && code <= 0x202e) || (code >= 0x2060 && code <= 0x2069) || code === 0xfeff ||
        (code >= 0xfff9 && code <= 0xfffb)) {
      return `⟦U+${code.toString(16).toUpperCase().padStart(4, '0')}⟧`;
    }
    return c;
  }).join('');
}

// The resident memory of every process under this test's own (Chromium's
// browser, renderers and utilities), in bytes.
export function browserResidentBytes() {
  const root = process.pid;
  const all = readdirSync('/proc').filter((name) => /^\d+$/.test(name));
  const parent = new Map();
  const rss = new Map();
  for (const pid of all) {
    try {
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      parent.set(pid, status.match(/^PPid:\s+(\d+)/m)[1]);
      rss.set(pid, Number(status.match(/^VmRSS:\s+(\d+)/m)?.[1] ?? 0) * 1024);
    } catch { /* the process ended */ }
  }
  const under = (pid) => { for (let p = pid; p && p !== '1'; p = parent.get(p)) if (p === String(root)) return true; return false; };
  let total = 0;
  for (const [pid, bytes] of rss) if (pid !== String(root) && under(pid)) total += bytes;
  return total;
}

// A test file's archives (largeMiB: with a large one), the server and the
// browser: made before its tests, gone after them. Their fields are set
// once the tests run.
export function browserSuite(largeMiB = 0) {
  const suite = { fixtures: undefined, server: undefined, browser: undefined };
  before(async () => {
    suite.fixtures = makeFixtures(largeMiB);
    suite.server = await pageServer();
    suite.browser = await launch();
  });
  after(async () => {
    await suite.browser?.close();
    await suite.server?.close();
    suite.fixtures?.remove();
  });
  return suite;
}
