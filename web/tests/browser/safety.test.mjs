// Nothing leaves the page: after the page's own files, the server that
// served it sees no request, whatever the page does and whatever code in
// the page or in its worker tries; and a hostile archive never stops the
// page from answering.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { demoArchive, launch, makeFixtures, newPage, openByChooser, pageServer, testAll, webOut } from './harness.mjs';

let browser;
let server;
let fixtures;

before(async () => {
  fixtures = makeFixtures();
  server = await pageServer();
  browser = await launch();
});
after(async () => {
  await browser?.close();
  await server?.close();
  fixtures?.remove();
});

const policyOf = (html) => html.match(/http-equiv="Content-Security-Policy" content="([^"]*)"/)[1];

test('the policy forbids every connection and allows no script beyond the page\'s own', () => {
  for (const file of ['page/index.html', 'deovk.html']) {
    const policy = Object.fromEntries(policyOf(readFileSync(path.join(webOut, file), 'utf8'))
      .split(';').map((d) => d.trim().split(/\s+/)).map(([name, ...values]) => [name, values]));
    assert.deepEqual(policy['default-src'], ["'none'"], file);
    assert.deepEqual(policy['connect-src'], ["'none'"], file);
    assert.deepEqual(policy['worker-src'], ['blob:'], file);
    assert.deepEqual(policy['form-action'], ["'none'"], file);
    for (const value of policy['script-src']) {
      assert.match(value, /^('self'|'wasm-unsafe-eval'|'sha256-[A-Za-z0-9+/=]+')$/, `${file}: ${value}`);
    }
  }
});

test('no request leaves the page or its worker', async () => {
  const { context, page, problems } = await newPage(browser);
  const seen = [];
  page.on('request', (request) => seen.push(request.url()));
  await page.goto(server.url);
  await page.waitForSelector('body[data-ready="true"]');

  // Everything the page does: open, test, save one entry, save the zip.
  await openByChooser(page, demoArchive());
  await testAll(page);
  await Promise.all([page.waitForEvent('download'), page.click('#entries tbody tr button.save')]);
  await Promise.all([page.waitForEvent('download'), page.click('#save-zip')]);

  // And everything a script could try, in the page and in the worker.
  const leak = (what) => `${server.url}leak/${what}`;
  await page.evaluate(async (urls) => {
    const tries = [
      () => fetch(urls.fetch),
      () => new Promise((resolve) => { const x = new XMLHttpRequest(); x.open('GET', urls.xhr); x.onloadend = resolve; x.send(); }),
      () => new Promise((resolve) => { const i = new Image(); i.onload = i.onerror = resolve; i.src = urls.image; document.body.append(i); }),
      () => new Promise((resolve) => { const s = new EventSource(urls.events); s.onerror = () => { s.close(); resolve(); }; }),
      () => new Promise((resolve) => { const w = new WebSocket(urls.socket.replace('http', 'ws')); w.onerror = w.onclose = resolve; }),
      () => navigator.sendBeacon(urls.beacon, 'x'),
      () => new Promise((resolve) => { const l = document.createElement('link'); l.rel = 'stylesheet'; l.href = urls.style; l.onload = l.onerror = resolve; document.head.append(l); }),
      () => new Promise((resolve) => { const s = document.createElement('script'); s.src = urls.script; s.onload = s.onerror = resolve; document.head.append(s); }),
      () => import(urls.module),
    ];
    for (const attempt of tries) {
      try { await Promise.race([attempt(), new Promise((r) => setTimeout(r, 1000))]); } catch { /* refused */ }
    }
  }, {
    fetch: leak('fetch'), xhr: leak('xhr'), image: leak('image'), events: leak('events'), socket: leak('socket'),
    beacon: leak('beacon'), style: leak('style'), script: leak('script'), module: leak('module'),
  });
  const workers = page.workers();
  assert.ok(workers.length >= 1, 'the page runs its worker');
  for (const worker of workers) {
    await worker.evaluate(async (url) => {
      try { await fetch(url); } catch { /* refused */ }
      try { importScripts(url); } catch { /* refused */ }
    }, leak('worker'));
  }
  await page.waitForTimeout(500);

  assert.deepEqual(server.log.filter((url) => !['/', '/page.js', '/page.css'].includes(url)), []);
  const outside = seen.filter((url) => !url.startsWith('blob:') && !url.startsWith('data:') && !url.startsWith(server.url));
  assert.deepEqual(outside, []);
  assert.ok(problems.every((p) => /Content Security Policy|Refused|leak/.test(p)), problems.join('\n'));
  await context.close();
});

test('a hostile or damaged archive never stops the page from answering', async () => {
  const { context, page, problems } = await newPage(browser);
  await page.goto(server.url);
  await page.waitForSelector('body[data-ready="true"]');
  for (const name of ['bad-data.ovk', 'truncated.ovk', 'bad-header.ovk', 'hostile-names.ovk', 'many.ovk']) {
    await openByChooser(page, fixtures.file(name));
    await page.click('#test-all');
    // While the worker tests, the page itself answers at once.
    const started = Date.now();
    assert.equal(await page.evaluate(() => 1 + 1), 2);
    assert.ok(Date.now() - started < 1000);
    await page.waitForFunction(() => !document.body.classList.contains('busy'), null, { timeout: 60_000 });
  }
  // Bytes that are no archive at all: refused with the program's message.
  await openByChooser(page, path.join(webOut, 'page/page.css'));
  assert.match(await page.textContent('#status'), /cannot be read: .*not an OVK archive/);
  assert.deepEqual(problems, []);
  await context.close();
});
