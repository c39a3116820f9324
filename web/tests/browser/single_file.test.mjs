// deovk.html, the page as one file, opened from disk with no server: it
// lists and tests the demo as the program does, and its screenshot is the
// one the README shows (written to DEOVK_SCREENSHOT, by default
// build/web/deovk-html.png; copy it to doc/web.png to refresh the README's).

import assert from 'node:assert/strict';
import { copyFileSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, test } from 'node:test';
import { demoArchive, deovk, launch, newPage, openByChooser, pageVerdicts, parseVerdicts, testAll, webOut } from './harness.mjs';

let browser;
let dir;

before(async () => {
  browser = await launch();
  dir = mkdtempSync(path.join(tmpdir(), 'deovk-single-'));
});
after(async () => {
  await browser?.close();
  rmSync(dir, { recursive: true, force: true });
});

test('deovk.html holds everything: no file beside it is loaded', () => {
  const html = readFileSync(path.join(webOut, 'deovk.html'), 'utf8');
  assert.doesNotMatch(html, /<script[^>]+src=|<link[^>]+stylesheet/);
});

test('deovk.html opened from disk lists and tests the demo as deovk does', async () => {
  // A copy alone in a folder of its own, as a user would save it.
  const single = path.join(dir, 'deovk.html');
  copyFileSync(path.join(webOut, 'deovk.html'), single);
  const { context, page, problems } = await newPage(browser, { viewport: { width: 1100, height: 560 }, colorScheme: 'light' });
  const requests = [];
  page.on('request', (request) => requests.push(request.url()));
  await page.goto(pathToFileURL(single).href);
  await page.waitForSelector('body[data-ready="true"]');
  await openByChooser(page, demoArchive());
  await testAll(page);
  assert.deepEqual(await pageVerdicts(page), parseVerdicts(deovk('t', demoArchive())));
  assert.deepEqual(requests.filter((url) => !/^(blob|data):/.test(url) && url !== pathToFileURL(single).href), []);
  assert.deepEqual(problems, []);
  await page.screenshot({ path: process.env.DEOVK_SCREENSHOT ?? path.join(webOut, 'deovk-html.png'), fullPage: true });
  await context.close();
});
