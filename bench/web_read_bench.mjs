// The page reading an archive from a File in headless Chromium: "Test all"
// on ARCHIVE, opened by the page's file chooser, for each built page folder
// in turn (e.g. build/web/page beside a copy built before a change), RUNS
// rounds. Prints each page's median time and MiB/s, and the ratio to the
// first page's time round by round.
//
//   node bench/web_read_bench.mjs CHROMIUM ARCHIVE RUNS PAGE_DIR...
//
// playwright-core comes from web/node_modules (`npm ci` in web/).
import { createServer } from 'node:http';
import { readFileSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const [chromiumPath, archive, runsText, ...pages] = process.argv.slice(2);
const runs = Number(runsText);
const require = createRequire(path.resolve('web/package.json'));
const { chromium } = require('playwright-core');
const MiB = 1024 * 1024;
const size = statSync(archive).size / MiB;

// A server of one page folder on 127.0.0.1.
async function serve(root) {
  const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css' };
  const server = createServer((request, response) => {
    const name = new URL(request.url, 'http://x').pathname.replace(/^\/$/, '/index.html');
    try {
      const body = readFileSync(path.join(root, path.normalize(name)));
      response.writeHead(200, { 'content-type': types[path.extname(name)] ?? 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() };
}

// Seconds from "Test all" to its end, on a fresh page.
async function timeTest(browser, url) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForSelector('body[data-ready="true"]');
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#choose')]);
  await chooser.setFiles(archive);
  await page.waitForFunction(() => !document.body.classList.contains('busy') && /open/.test(document.getElementById('status').textContent));
  const started = Date.now();
  await page.click('#test-all');
  await page.waitForFunction(() => !document.body.classList.contains('busy'), null, { timeout: 600_000, polling: 20 });
  const seconds = (Date.now() - started) / 1000;
  await context.close();
  return seconds;
}

const browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: ['--no-sandbox', '--disable-gpu'] });
const servers = await Promise.all(pages.map(serve));
const times = pages.map(() => []);
for (let round = 0; round < runs; ++round) {
  for (const [k, server] of servers.entries()) times[k].push(await timeTest(browser, server.url));
}
await browser.close();
servers.forEach((server) => server.close());
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
console.log(`${archive}: ${size.toFixed(0)} MiB, ${runs} rounds`);
for (const [k, page] of pages.entries()) {
  const ratio = median(times[k].map((t, round) => t / times[0][round]));
  console.log(`${page}: median ${median(times[k]).toFixed(2)} s, ${(size / median(times[k])).toFixed(1)} MiB/s, ` +
    `time ratio to the first ${ratio.toFixed(3)} (${times[k].map((t) => t.toFixed(2)).join(' ')})`);
}
