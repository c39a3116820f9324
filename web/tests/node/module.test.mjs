// The web module under node: its listing and verdicts against the program's
// (the same sources built as WebAssembly, run on the same files), its
// streams against the packed files, its errors, cancelling, the one-script
// worker, and a core whose memory does not grow with the archive.
//
//   DEOVK_WEB_BUILD=build/web node --no-experimental-fetch --test web/tests/node/
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { nodeWebWorker } from './web-worker.mjs';

const build = path.resolve(process.env.DEOVK_WEB_BUILD ?? 'build/web');
const { open } = await import(path.join(build, 'deovk.js'));
const work = mkdtempSync(path.join(tmpdir(), 'deovk-web-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));

const worker = () => nodeWebWorker(path.join(build, 'deovk-worker.js'));
const singleWorker = () => nodeWebWorker(path.join(build, 'deovk-worker-single.js'));

function node(script, args) {
  return execFileSync(process.execPath, ['--no-experimental-fetch', path.join(build, script), ...args],
    { cwd: work, encoding: 'utf8', maxBuffer: 1 << 28 });
}
// The program's output, whatever its exit status.
function program(command, archive) {
  try {
    return node('deovk-cli.js', [command, archive]);
  } catch (failed) {
    return failed.stdout;
  }
}
// The same, progress frames left out.
function deovk(command, archive) {
  return program(command, archive).replace(/\([|/\\-]\)\x08\x08\x08/g, '');
}
function pack(archive, files, flags = []) {
  node('ovk_pack.js', [...flags, archive, ...files]);
  return archive;
}
function write(name, bytes) {
  mkdirSync(path.dirname(path.join(work, name)), { recursive: true });
  writeFileSync(path.join(work, name), bytes);
  return name;
}
function bytesOf(name) {
  return new Uint8Array(readFileSync(path.join(work, name)));
}
function fileOf(name, bytes = bytesOf(name)) {
  return new File([bytes], name);
}
// Bytes that differ from entry to entry and compress a little.
function varied(size, seed) {
  const bytes = new Uint8Array(size);
  let x = seed;
  for (let i = 0; i < size; ++i) {
    x = (x * 1103515245 + 12345) >>> 0;
    bytes[i] = (x >>> 24) % 40 + 48;
  }
  return bytes;
}
function padded(name, width) {
  return name + ' '.repeat(Math.max(0, width - [...name].length));
}

// The files of the archives: text, binary in a folder, an empty file, a
// long name and names meant to break a page.
const contents = new Map([
  ['readme.txt', new TextEncoder().encode('A line of text.\n'.repeat(300))],
  ['dir/data.bin', varied(70000, 7)],
  ['empty', new Uint8Array(0)],
  ['a-name-longer-than-twelve.txt', varied(3000, 9)],
  ['<img src=x onerror=alert(1)>.txt', varied(100, 3)],
  ['ctl\x01\x1b[2J\u202Etxt.exe', varied(50, 4)],
]);
for (const [name, bytes] of contents) {
  write(name, bytes);
}
const names = [...contents.keys()];
const archives = {
  stored: pack('stored.ovk', names, ['-m', '0']),
  lzh: pack('lzh.ovk', names, ['-m', '1']),
  fixed: pack('fixed.ovk', names, ['-m', '4']),
};

// Damage: a byte of compressed data, a header, the archive cut short.
function damaged(name, from, change) {
  const bytes = bytesOf(from);
  change(bytes);
  write(name, bytes);
  return name;
}
function dataStart(archiveBytes, entryName) {
  const at = Buffer.from(archiveBytes).indexOf(Buffer.from(entryName.replace(/\//g, '\\')));
  return at + entryName.length + 8;  // past the name, the empty comment, the header's CRC and extension size
}
const broken = {
  storedData: damaged('broken-stored.ovk', archives.stored, (b) => { b[dataStart(b, 'dir/data.bin') + 5000] ^= 0x55; }),
  lzhData: damaged('broken-lzh.ovk', archives.lzh, (b) => { b.fill(0xFF, dataStart(b, 'dir/data.bin') + 2, dataStart(b, 'dir/data.bin') + 6); }),
  header: damaged('broken-header.ovk', archives.lzh, (b) => { b[Buffer.from(b).indexOf(Buffer.from('empty')) + 1] ^= 0x20; }),
  cut: write('cut.ovk', bytesOf(archives.lzh).slice(0, dataStart(bytesOf(archives.lzh), 'dir/data.bin') + 3000)),
};

// Each listed entry's line as the program prints it, from the module's
// columns.
function listingLines(archive) {
  return archive.entries.map(({ listing }) => {
    const rest = `${listing.original} ${listing.compressed} ${listing.ratio} ${listing.dateTime} ${listing.crc32} ` +
      `${listing.attributes}${listing.marks}\n`;
    return [...listing.name].length <= 12 ? `${padded(listing.name, 12)} ${rest}` : `${listing.name}\n${' '.repeat(13)}${rest}`;
  });
}

// What the program prints for each of the module's results.
function verdictText(archive, result) {
  if (result.index === null) {
    return `\n${result.verdict}\n`;
  }
  const name = archive.entries[result.index].name;
  if (result.verdict.endsWith('Skipped')) {
    return `${result.verdict} ${name}\n`;
  }
  const begins = `Testing    ${padded(name, 25)}  `;
  return result.code === 0 || result.code === -12 ? `${begins}${result.verdict}\n` : `${begins}\n${result.verdict}\n`;
}

async function checkAgainstProgram(name, createWorker = worker) {
  const archive = await open(fileOf(name), { createWorker });
  try {
    const listing = deovk('l', name);
    assert.equal(await archive.listingText(), program('l', name));
    let at = 0;
    for (const line of listingLines(archive)) {
      const found = listing.indexOf(line, at);
      assert.ok(found >= 0, `${JSON.stringify(line)} in ${listing}`);
      at = found + line.length;
    }
    const tested = deovk('t', name);
    const seen = [];
    const results = await archive.test({ onEntry: (result) => seen.push(result) });
    assert.deepEqual(seen, results);
    at = 0;
    for (const result of results) {
      const text = verdictText(archive, result);
      const found = tested.indexOf(text, at);
      assert.ok(found >= 0, `${JSON.stringify(text)} in ${tested}`);
      at = found + text.length;
    }
    const printed = tested.match(/^(Testing |.*, Skipped )/gm) ?? [];
    assert.equal(results.filter((r) => r.index !== null).length, printed.length);
    return { archive: null, results, entries: archive.entries, info: archive.info };
  } finally {
    archive.close();
  }
}

test('listings and verdicts are the program\'s, for each method', async () => {
  for (const name of Object.values(archives)) {
    const { results, entries } = await checkAgainstProgram(name);
    assert.equal(entries.length, names.length);
    assert.deepEqual(results.map((r) => r.verdict), names.map(() => 'CRC OK'));
  }
});

test('hostile names come through as the data they are', async () => {
  const archive = await open(fileOf(archives.lzh), { createWorker: worker });
  const bare = archive.entries.map((entry) => entry.listing.name);
  assert.ok(bare.includes('<img src=x onerror=alert(1)>.txt'), bare.join('|'));
  // The bytes of U+202E in UTF-8 (E2 80 AE) read in code page 437.
  assert.ok(bare.includes('ctl\x01\x1b[2J\u0393\u00c7\u00abtxt.exe'), bare.join('|'));
  assert.equal(archive.entries[1].name, 'dir\\data.bin');
  // Where `deovk x` puts them: the stored path cut at its separators.
  assert.deepEqual(archive.entries[1].extractPath, ['dir', 'data.bin']);
  assert.deepEqual(archive.entries[4].extractPath, ['<img src=x onerror=alert(1)>.txt']);
  assert.equal(archive.entries[1].listing.marks, ' B+1   ');
  archive.close();
});

test('damaged archives get the program\'s verdicts', async () => {
  const expected = {
    [broken.storedData]: ['CRC OK', 'CRC error!'],
    [broken.lzhData]: ['CRC OK', 'Bad Huffman code'],
    [broken.header]: ['CRC OK', 'CRC OK', 'Header CRC error!'],
    [broken.cut]: ['CRC OK', 'CRC error!', "Can't read file or unexpected end of file"],
  };
  for (const [name, verdicts] of Object.entries(expected)) {
    const { results } = await checkAgainstProgram(name);
    assert.deepEqual(results.map((r) => r.verdict).slice(0, verdicts.length), verdicts, name);
    if (verdicts.length === 3) {
      assert.deepEqual(results.map((r) => r.verdict), verdicts, name);
    }
  }
  const { info } = await checkAgainstProgram(broken.header);
  assert.deepEqual(info.entriesError, { code: -9, message: 'Header CRC error!' });
});

test('entries read as streams and blobs give the packed bytes', async () => {
  for (const name of [archives.stored, archives.lzh, archives.fixed]) {
    const archive = await open(fileOf(name), { createWorker: worker });
    // Out of order, and two streams read by turns.
    for (const index of [3, 0, 1, 2]) {
      const bytes = new Uint8Array(await (await archive.blob(archive.entries[index])).arrayBuffer());
      assert.deepEqual(bytes, contents.get(names[index]), `${name} ${names[index]}`);
    }
    const first = archive.stream(1).getReader();
    const second = archive.stream(3).getReader();
    const read = [[], []];
    for (let done = [false, false]; !done[0] || !done[1];) {
      for (const [k, reader] of [first, second].entries()) {
        if (!done[k]) {
          const chunk = await reader.read();
          done[k] = chunk.done;
          if (!chunk.done) read[k].push(...chunk.value);
        }
      }
    }
    assert.deepEqual(new Uint8Array(read[0]), contents.get(names[1]));
    assert.deepEqual(new Uint8Array(read[1]), contents.get(names[3]));
    archive.close();
  }
});

test('a damaged entry\'s stream errors after its bytes', async () => {
  const cases = [[broken.storedData, -12, 'CRC error!'], [broken.lzhData, -11, 'Bad Huffman code']];
  for (const [name, code, message] of cases) {
    const archive = await open(fileOf(name), { createWorker: worker });
    await assert.rejects(archive.blob(1), { code, message });
    // The entries before it still read.
    assert.equal((await archive.blob(0)).size, contents.get(names[0]).length);
    archive.close();
  }
});

test('what cannot be opened rejects with the program\'s message', async () => {
  write('plain.bin', varied(40000, 1));
  const cases = [
    [fileOf('plain.bin'), -6, 'PLAIN.BIN is not an OVK archive'],
    [fileOf('empty.ovk', new Uint8Array(0)), -6, 'EMPTY.OVK is not an OVK archive'],
  ];
  for (const [file, code, message] of cases) {
    await assert.rejects(open(file, { createWorker: worker }), { code, message });
  }
  await assert.rejects(open(fileOf(archives.lzh), { createWorker: worker, codepage: 'no-such-page' }), { code: -21 });
});

test('a test cancelled by its signal stops at once, and the archive serves on', async () => {
  write('big.bin', varied(12 << 20, 11));
  const name = pack('big.ovk', ['big.bin', 'readme.txt'], ['-m', '1']);
  const archive = await open(fileOf(name), { createWorker: worker });
  const controller = new AbortController();
  const entries = [];
  const cancelled = archive.test({
    signal: controller.signal,
    onEntry: (result) => entries.push(result),
    onProgress: () => controller.abort(),
  });
  await assert.rejects(cancelled, { name: 'AbortError' });
  assert.deepEqual(entries, []);
  const results = await archive.test();
  assert.deepEqual(results.map((r) => r.verdict), ['CRC OK', 'CRC OK']);
  archive.close();
  await assert.rejects(archive.test(), { code: -3 });
});

test('the one-script worker gives the same', async () => {
  const { results } = await checkAgainstProgram(broken.cut, singleWorker);
  assert.equal(results.length, 3);
});

test('the core\'s memory does not grow with the archive', async () => {
  write('large.bin', varied(24 << 20, 5));
  const name = pack('large.ovk', ['large.bin', 'dir/data.bin'], ['-m', '0']);
  const archive = await open(fileOf(name), { createWorker: worker });
  const before = await archive.memorySize();
  assert.deepEqual((await archive.test()).map((r) => r.verdict), ['CRC OK', 'CRC OK']);
  const reader = archive.stream(0).getReader();
  let size = 0;
  for (let chunk = await reader.read(); !chunk.done; chunk = await reader.read()) size += chunk.value.length;
  assert.equal(size, 24 << 20);
  assert.equal(await archive.memorySize(), before);
  assert.ok(before <= 32 << 20, `${before}`);
  archive.close();
});
