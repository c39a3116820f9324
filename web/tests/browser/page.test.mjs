// The page in headless Chromium against the program: for each archive the
// table equals `deovk l`, the verdicts of "Test all" equal `deovk t`, and
// what the page saves equals what `deovk x` writes.

import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { describe, test } from 'node:test';
import {
  browserSuite, demoArchive, deovk, extracted, newPage, openByChooser, pageVerdicts, parseListing,
  parseVerdicts, readZip, shownName, tableRows, testAll,
} from './harness.mjs';

const suite = browserSuite();

async function openPage(archive, options, codepage) {
  const opened = await newPage(suite.browser, options);
  await opened.page.goto(suite.server.url);
  await opened.page.waitForSelector('body[data-ready="true"]');
  await openByChooser(opened.page, archive, codepage);
  return opened;
}

// The table's columns equal `deovk l`'s, names shown as text with their
// controls made visible; the verdicts equal `deovk t`'s.
async function checkAgainstProgram(page, archive, codepage) {
  const listed = parseListing(deovk('l', archive, undefined, codepage));
  const rows = await tableRows(page);
  assert.equal(rows.length, listed.length, 'one row per entry that deovk l lists');
  rows.forEach((row, i) => {
    const expected = { ...listed[i], name: shownName(listed[i].name) };
    const { index, verdict, ...shown } = row;
    assert.deepEqual(shown, expected, `row ${i}`);
  });
  await testAll(page);
  assert.deepEqual(await pageVerdicts(page), parseVerdicts(deovk('t', archive, undefined, codepage)));
}

describe('listing and verdicts equal the program\'s', () => {
  const archives = [
    ['the demo', () => demoArchive()],
    ['many entries in folders', () => suite.fixtures.file('many.ovk')],
    ['text entries of two hosts', () => suite.fixtures.file('text-hosts.ovk')],
    ['a CRC error', () => suite.fixtures.file('crc-error.ovk')],
    ['data that does not decode', () => suite.fixtures.file('bad-data.ovk')],
    ['an archive cut short', () => suite.fixtures.file('truncated.ovk')],
    ['a damaged header after good entries', () => suite.fixtures.file('bad-header.ovk')],
    ['an unknown method and an encrypted entry', () => suite.fixtures.file('refused.ovk')],
    ['hostile names', () => suite.fixtures.file('hostile-names.ovk')],
    ['hostile names, DOS names as raw bytes', () => suite.fixtures.file('hostile-names.ovk'), 'raw'],
  ];
  for (const [what, archive, codepage] of archives) {
    test(what, async () => {
      const { context, page, problems } = await openPage(archive(), undefined, codepage);
      await checkAgainstProgram(page, archive(), codepage);
      assert.deepEqual(problems, []);
      await context.close();
    });
  }
});

test('hostile names are text: no markup made, nothing run, nothing reordered', async () => {
  const { context, page, problems } = await openPage(suite.fixtures.file('hostile-names.ovk'), undefined, 'raw');
  await testAll(page);
  const found = await page.evaluate(() => ({
    // The rows hold only what the page makes: cells, spans and buttons.
    injected: [...document.querySelectorAll('#entries tbody *')].filter((e) => !['TR', 'TD', 'SPAN', 'BUTTON'].includes(e.tagName)).length +
      document.querySelectorAll('#status *, #summary *, #archive-name *, #archive-error *, #progress-text *').length,
    scripts: document.scripts.length,
    texts: [...document.querySelectorAll('#entries td, #status, #summary, #progress-text')].map((e) => e.textContent + e.title),
    widest: Math.max(...[...document.querySelectorAll('#entries td.col-name')].map((e) => e.getBoundingClientRect().width)),
    pageWidth: document.documentElement.scrollWidth,
    viewport: window.innerWidth,
  }));
  assert.equal(found.injected, 0);
  assert.equal(found.scripts, 1, 'only the page\'s own script');
  for (const text of found.texts) {
    assert.doesNotMatch(text, /[\u0000-\u001f\u007f-\u009f\u200b-\u200f\u202a-\u202e\u2066-\u2069]/u, text);
  }
  const names = (await tableRows(page)).map((row) => row.name);
  assert.ok(names.includes('<img src=x onerror=alert(2)>.txt'));
  assert.ok(names.includes('invoice⟦U+202E⟧txt.exe'));
  assert.ok(names.includes('⟦U+200F⟧zero⟦U+200B⟧width⟦U+2066⟧iso⟦U+009B⟧.txt'));
  assert.ok(names.includes('esc⟦ESC⟧[2J⟦ESC⟧]0;title⟦BEL⟧⟦CR⟧⟦LF⟧⟦HT⟧end.txt'));
  assert.ok(found.widest <= 28 * 16 + 24, `a long name stays in its column (${found.widest}px)`);
  assert.ok(found.pageWidth <= found.viewport, 'nothing runs over the page');
  assert.deepEqual(problems, []);
  await context.close();
});

test('the columns sort, by mouse and by keyboard', async () => {
  const { context, page } = await openPage(suite.fixtures.file('many.ovk'));
  const sizes = async () => (await tableRows(page).then(() => page.$$eval('#entries tbody tr .col-original', (cells) => cells.map((c) => Number(c.textContent)))));
  await page.click('th.col-original button');
  const up = await sizes();
  assert.deepEqual(up, [...up].sort((a, b) => a - b));
  await page.focus('th.col-original button');
  await page.keyboard.press('Enter');
  const down = await sizes();
  assert.deepEqual(down, [...up].sort((a, b) => b - a));
  assert.equal(await page.getAttribute('th.col-original', 'aria-sort'), 'descending');
  await page.click('th.col-name button');
  const names = await page.$$eval('#entries tbody tr .col-name .bare', (cells) => cells.map((c) => c.textContent));
  assert.equal(names[0], 'F0000.BIN');
  await context.close();
});

test('a saved entry and the saved zip hold the bytes, paths and dates of deovk x', async () => {
  for (const archive of [demoArchive(), suite.fixtures.file('many.ovk'), suite.fixtures.file('text-hosts.ovk')]) {
    const { context, page, problems } = await openPage(archive);

    // Every entry, as one zip; `deovk x` then extracts into the folders
    // the zip holds, as it makes none.
    const [zipDownload] = await Promise.all([page.waitForEvent('download'), page.click('#save-zip')]);
    assert.match(zipDownload.suggestedFilename(), /\.zip$/);
    const members = readZip(readFileSync(await zipDownload.path()));
    const files = extracted(archive, Object.keys(members).map((name) => name.split('/').slice(0, -1).join('/')));

    // One entry, by its row's button: the bare name and the bytes.
    for (const row of (await tableRows(page)).filter((r) => r.original !== '0').slice(0, 2)) {
      const [download] = await Promise.all([
        page.waitForEvent('download'),
        page.click(`#entries tr[data-index="${row.index}"] button.save`),
      ]);
      const wanted = Object.keys(files).find((p) => p.split('/').at(-1) === row.name);
      assert.equal(download.suggestedFilename(), row.name);
      assert.ok(readFileSync(await download.path()).equals(files[wanted].bytes), wanted);
    }

    assert.deepEqual(Object.keys(members).sort(), Object.keys(files).sort());
    for (const [name, file] of Object.entries(files)) {
      assert.ok(members[name].bytes.equals(file.bytes), name);
      const t = file.mtime;
      assert.deepEqual(members[name].dosDate, {
        year: t.getUTCFullYear(), month: t.getUTCMonth() + 1, day: t.getUTCDate(),
        hour: t.getUTCHours(), minute: t.getUTCMinutes(), second: t.getUTCSeconds(),
      }, `date of ${name}`);
    }
    assert.deepEqual(problems, []);
    await context.close();
  }
});

test('a damaged archive\'s zip leaves out the entries that fail and names them', async () => {
  const archive = suite.fixtures.file('crc-error.ovk');
  const files = extracted(archive);
  const { context, page } = await openPage(archive);
  const [zipDownload] = await Promise.all([page.waitForEvent('download'), page.click('#save-zip')]);
  const members = readZip(readFileSync(await zipDownload.path()));
  for (const [name, file] of Object.entries(members)) {
    assert.ok(files[name]?.bytes.equals(file.bytes), name);
  }
  assert.deepEqual(Object.keys(members).sort(), ['GOOD1.TXT', 'GOOD2.TXT']);
  assert.match(await page.textContent('#summary'), /BADCRC\.TXT \(CRC error!\).*BADCRC0\.BIN \(CRC error!\)/);
  await context.close();
});

test('a phone\'s width: every entry readable, nothing wider than the screen', async () => {
  const { context, page, problems } = await openPage(demoArchive(), { viewport: { width: 360, height: 740 }, isMobile: true, hasTouch: true });
  await testAll(page);
  const layout = await page.evaluate(() => ({
    width: document.documentElement.scrollWidth,
    viewport: window.innerWidth,
    rowsInside: [...document.querySelectorAll('#entries tbody tr')].every((r) => r.getBoundingClientRect().right <= window.innerWidth + 1),
  }));
  assert.ok(layout.width <= layout.viewport, `page ${layout.width}px wide in ${layout.viewport}px`);
  assert.ok(layout.rowsInside);
  assert.deepEqual(problems, []);
  await context.close();
});

test('an archive dropped on the page opens', async () => {
  const { context, page, problems } = await newPage(suite.browser);
  await page.goto(suite.server.url);
  await page.waitForSelector('body[data-ready="true"]');
  const bytes = [...readFileSync(demoArchive())];
  await page.evaluate((data) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(data)], 'dropped.ovk'));
    for (const type of ['dragenter', 'dragover', 'drop']) {
      document.getElementById('drop').dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }
  }, bytes);
  await page.waitForFunction(() => /dropped\.ovk is open/.test(document.getElementById('status').textContent));
  assert.deepEqual((await tableRows(page)).map((row) => row.name), parseListing(deovk('l', demoArchive())).map((e) => e.name));
  assert.deepEqual(problems, []);
  await context.close();
});

test('saved into a folder: the files of deovk x, and none overwritten by a second save', async () => {
  const archive = suite.fixtures.file('many.ovk');
  const { context, page, problems } = await openPage(archive);
  // The folder the user would pick: the page's own private folder.
  await page.evaluate(() => { window.showDirectoryPicker = () => navigator.storage.getDirectory(); });
  const digests = () => page.evaluate(async () => {
    const found = {};
    const walk = async (folder, prefix) => {
      for await (const [name, handle] of folder.entries()) {
        if (handle.kind === 'directory') {
          await walk(handle, `${prefix}${name}/`);
        } else {
          const bytes = await (await handle.getFile()).arrayBuffer();
          found[prefix + name] = [...new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))].map((b) => b.toString(16).padStart(2, '0')).join('');
        }
      }
    };
    await walk(await navigator.storage.getDirectory(), '');
    return found;
  });
  await page.click('#save-folder');
  await page.waitForFunction(() => /^Folder: /.test(document.getElementById('summary').textContent));
  const saved = await digests();
  const files = extracted(archive, Object.keys(saved).map((name) => name.split('/').slice(0, -1).join('/')));
  const expected = Object.fromEntries(Object.entries(files).map(([name, file]) => [name, createHash('sha256').update(file.bytes).digest('hex')]));
  assert.deepEqual(saved, expected);
  assert.equal(Object.keys(saved).length, 400);

  await page.click('#save-folder');
  await page.waitForFunction(() => /^Folder: 0 entries saved; left out: /.test(document.getElementById('summary').textContent));
  assert.deepEqual(await digests(), expected);
  assert.deepEqual(problems, []);
  await context.close();
});
