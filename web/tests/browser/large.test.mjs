// A large archive: testing it can be cancelled at once, and the browser's
// memory stays far below the archive's size while it is tested whole. (Its
// resident memory moves by up to 100 MiB as the garbage collector goes, the
// same for 256 MiB as for 768: the bound, half of what is read, is what a
// reader that kept what it read would pass half-way.)

import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  browserResidentBytes, browserSuite, deovk, newPage, openByChooser, pageVerdicts, parseVerdicts,
} from './harness.mjs';

const LARGE_MIB = 384;
const MiB = 1024 * 1024;

const suite = browserSuite(LARGE_MIB);

async function openLarge() {
  const opened = await newPage(suite.browser);
  await opened.page.goto(suite.server.url);
  await opened.page.waitForSelector('body[data-ready="true"]');
  await openByChooser(opened.page, suite.fixtures.file('large.ovk'));
  return opened;
}

let opened;

test('a long test is cancelled at once', async () => {
  opened = await openLarge();
  const { page } = opened;
  // By the keyboard: Enter on "Test all", which hands the focus to Cancel,
  // then Enter there; and once more with Escape.
  for (const key of ['Enter', 'Escape']) {
    await page.focus('#test-all');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.getElementById('progress').value > 0.02);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'cancel');
    const started = Date.now();
    await page.keyboard.press(key);
    await page.waitForFunction(() => !document.body.classList.contains('busy'));
    assert.ok(Date.now() - started < 2000, `cancelled in ${Date.now() - started} ms`);
    assert.match(await page.textContent('#summary'), /cancelled after \d+ of 4 entries/);
    const verdicts = await page.$$eval('#entries td.col-verdict', (cells) => cells.filter((c) => c.textContent).length);
    assert.ok(verdicts < 4, 'the test stopped before the end');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'test-all');
  }
});

// On the same page: the archive serves again after the cancel.
test(`memory stays bounded while ${LARGE_MIB} MiB are tested`, async () => {
  const { context, page, problems } = opened ?? await openLarge();
  // The baseline is taken once the test is under way, its worker and
  // buffers made: what grows after it would grow with the archive.
  await page.click('#test-all');
  await page.waitForFunction(() => document.getElementById('progress').value > 0.1);
  const start = browserResidentBytes();
  const startedAt = await page.$eval('#progress', (p) => p.value);
  let peak = start;
  const sampler = setInterval(() => { peak = Math.max(peak, browserResidentBytes()); }, 100);
  try {
    await page.waitForFunction(() => !document.body.classList.contains('busy'), null, { timeout: 240_000 });
  } finally {
    clearInterval(sampler);
  }
  assert.deepEqual(await pageVerdicts(page), parseVerdicts(deovk('t', suite.fixtures.file('large.ovk'))));
  const read = (1 - startedAt) * LARGE_MIB;
  const grown = (peak - start) / MiB;
  console.log(`browser resident memory: ${(start / MiB).toFixed(0)} MiB with the test under way, peak ${(peak / MiB).toFixed(0)} MiB (+${grown.toFixed(0)} MiB) over the last ${read.toFixed(0)} MiB of the archive`);
  assert.ok(grown < read / 2, `the browser grew by ${grown.toFixed(0)} MiB while it read ${read.toFixed(0)} MiB`);
  assert.deepEqual(problems, []);
  await context.close();
});
