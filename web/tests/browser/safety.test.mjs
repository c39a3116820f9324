// Nothing leaves the page: after the page's own files, the server that
// served it sees no request, whatever the page does and whatever code in
// the page or in its worker tries; and a hostile archive never stops the
// page from answering.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { test } from 'node:test';
import { browserSuite, demoArchive, newPage, openByChooser, pageServer, testAll, webOut } from './harness.mjs';

const suite = browserSuite();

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

// Every way a script in the page or in its worker could send a request,
// each tried against `base` (a server elsewhere) and given a second.
async function tryToLeak(page, base) {
  const leak = (what) => `${base}leak/${what}`;
  const urls = Object.fromEntries(['fetch', 'xhr', 'image', 'events', 'socket', 'beacon', 'style', 'script', 'module', 'frame', 'form']
    .map((what) => [what, leak(what)]));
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
      () => new Promise((resolve) => { const f = document.createElement('iframe'); f.src = urls.frame; f.onload = resolve; document.body.append(f); }),
      () => { const f = document.createElement('form'); f.method = 'post'; f.action = urls.form; f.target = '_blank'; document.body.append(f); f.submit(); },
    ];
    for (const attempt of tries) {
      try { await Promise.race([attempt(), new Promise((r) => setTimeout(r, 1000))]); } catch { /* refused */ }
    }
  }, urls);
  const workers = page.workers();
  assert.ok(workers.length >= 1, 'the page runs its worker');
  for (const worker of workers) {
    await worker.evaluate(async (url) => {
      try { await fetch(`${url}-fetch`); } catch { /* refused */ }
      try { importScripts(`${url}-script`); } catch { /* refused */ }
      try { await import(`${url}-module`); } catch { /* refused */ }
    }, leak('worker'));
  }
  await page.waitForTimeout(500);
}

test('no request leaves the page or its worker', async (t) => {
  // A server elsewhere: another origin, as anything on the network is.
  const elsewhere = await pageServer();
  t.after(() => elsewhere.close());
  const { context, page, problems } = await newPage(suite.browser);
  const seen = [];
  page.on('request', (request) => seen.push(request.url()));
  await page.goto(suite.server.url);
  await page.waitForSelector('body[data-ready="true"]');

  // Everything the page does: open, test, save one entry, save the zip.
  await openByChooser(page, demoArchive());
  await testAll(page);
  await Promise.all([page.waitForEvent('download'), page.click('#entries tbody tr button.save')]);
  await Promise.all([page.waitForEvent('download'), page.click('#save-zip')]);
  assert.deepEqual([...suite.server.log].sort(), ['/', '/page.css', '/page.js']);
  assert.deepEqual(seen.filter((url) => !/^(blob|data):/.test(url) && !['', 'page.js', 'page.css'].map((f) => suite.server.url + f).includes(url)), []);

  // And everything a script could try, in the page and in its worker.
  await tryToLeak(page, elsewhere.url);
  assert.deepEqual(elsewhere.log, []);
  assert.ok(problems.every((p) => /Content Security Policy|Refused|leak/.test(p)), problems.join('\n'));
  await context.close();

  // The single file, opened from disk, where no source is its own.
  const opened = await newPage(suite.browser);
  await opened.page.goto(pathToFileURL(path.join(webOut, 'deovk.html')).href);
  await opened.page.waitForSelector('body[data-ready="true"]');
  await openByChooser(opened.page, demoArchive());
  await tryToLeak(opened.page, elsewhere.url);
  await tryToLeak(opened.page, suite.server.url);
  assert.deepEqual(elsewhere.log, []);
  assert.deepEqual(suite.server.log.filter((url) => url.startsWith('/leak')), []);
  await opened.context.close();
});

test('a hostile or damaged archive never stops the page from answering', async () => {
  const { context, page, problems } = await newPage(suite.browser);
  await page.goto(suite.server.url);
  await page.waitForSelector('body[data-ready="true"]');
  for (const name of ['bad-data.ovk', 'truncated.ovk', 'bad-header.ovk', 'hostile-names.ovk', 'many.ovk']) {
    await openByChooser(page, suite.fixtures.file(name), '437', { keyboard: false });
    await page.click('#test-all');
    // While the worker tests, the page itself answers at once.
    const started = Date.now();
    assert.equal(await page.evaluate(() => 1 + 1), 2);
    assert.ok(Date.now() - started < 1000);
    await page.waitForFunction(() => !document.body.classList.contains('busy'), null, { timeout: 60_000 });
  }
  // Bytes that are no archive at all: refused with the program's message.
  await openByChooser(page, path.join(webOut, 'page/page.css'), '437', { keyboard: false });
  assert.match(await page.textContent('#status'), /cannot be read: .*not an OVK archive/);
  assert.deepEqual(problems, []);
  await context.close();
});
