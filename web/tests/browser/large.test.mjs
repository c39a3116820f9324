// A large archive: testing it can be cancelled at once, and the browser's
// memory stays far below the archive's size while it is tested whole.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { browserResidentBytes, deovk, launch, makeFixtures, newPage, openByChooser, pageServer, pageVerdicts, parseVerdicts, testAll } from './harness.mjs';

const LARGE_MIB = 768;
const MiB = 1024 * 1024;

let browser;
let server;
let fixtures;

before(async () => {
  fixtures = makeFixtures(LARGE_MIB);
  server = await pageServer();
  browser = await launch();
});
after(async () => {
  await browser?.close();
  await server?.close();
  fixtures?.remove();
});

async function openLarge() {
  const opened = await newPage(browser);
  await opened.page.goto(server.url);
  await opened.page.waitForSelector('body[data-ready="true"]');
  await openByChooser(opened.page, fixtures.file('large.ovk'));
  return opened;
}

let opened;

test('a long test is cancelled at once', async () => {
  opened = await openLarge();
  const { page } = opened;
  await page.click('#test-all');
  await page.waitForFunction(() => document.getElementById('progress').value > 0.02);
  const started = Date.now();
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.body.classList.contains('busy'));
  assert.ok(Date.now() - started < 2000, `cancelled in ${Date.now() - started} ms`);
  assert.match(await page.textContent('#summary'), /cancelled after \d+ of 4 entries/);
  const verdicts = await page.$$eval('#entries td.col-verdict', (cells) => cells.filter((c) => c.textContent).length);
  assert.ok(verdicts < 4, 'the test stopped before the end');
});

// On the same page: the archive serves again after the cancel.
test(`memory stays bounded while ${LARGE_MIB} MiB are tested`, async () => {
  const { context, page, problems } = opened ?? await openLarge();
  const before = browserResidentBytes();
  let peak = before;
  const sampler = setInterval(() => { peak = Math.max(peak, browserResidentBytes()); }, 100);
  try {
    await testAll(page);
  } finally {
    clearInterval(sampler);
  }
  assert.deepEqual(await pageVerdicts(page), parseVerdicts(deovk('t', fixtures.file('large.ovk'))));
  const grown = (peak - before) / MiB;
  console.log(`browser resident memory: ${(before / MiB).toFixed(0)} MiB before, peak ${(peak / MiB).toFixed(0)} MiB (+${grown.toFixed(0)} MiB) for a ${LARGE_MIB} MiB archive`);
  assert.ok(grown < 160, `the browser grew by ${grown.toFixed(0)} MiB`);
  assert.deepEqual(problems, []);
  await context.close();
});
