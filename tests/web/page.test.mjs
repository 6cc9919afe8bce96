// The browser test page in Debian's Chromium, against a real `tarvik-cli serve` on loopback.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import net from 'node:net';
import path from 'node:path';
import { chromium } from 'playwright-core';

const cli = process.env.TARVIK_CLI;
const shots = process.env.SCREENSHOT_DIR ?? mkdtempSync(path.join(tmpdir(), 'tarvik-shots-'));
const serverName = 'Den <b>&</b> "NAS"';  // markup must show as text
let server;
let output = '';
let base;
let browser;

const resultsSoFar = () => output.split('\n').filter((l) => l.startsWith('Result from')).length;

before(async () => {
  mkdirSync(shots, { recursive: true });
  const home = mkdtempSync(path.join(tmpdir(), 'tarvik-web-'));
  server = spawn(cli, ['serve', '--name', serverName], {
    env: { ...process.env, XDG_CONFIG_HOME: `${home}/config`, XDG_DATA_HOME: `${home}/data` },
  });
  server.stdout.on('data', (d) => { output += d; });
  const port = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`server did not start: ${output}`)), 10000);
    const check = () => {
      const match = output.match(/Serving on http:\/\/[0-9.]+:(\d+)/);
      if (match) { clearTimeout(timer); resolve(match[1]); } else setTimeout(check, 50);
    };
    check();
  });
  base = `http://127.0.0.1:${port}/?seconds=2`;
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  await browser?.close();
  server?.kill('SIGTERM');
});

async function openPage(width, height) {
  const page = await browser.newPage({ viewport: { width, height } });
  await page.goto(base);
  await page.waitForFunction(() => document.getElementById('server').textContent.startsWith('Server:'));
  return page;
}

test('a run completes with four figures and posts one browser result', async () => {
  for (const [width, height] of [[390, 844], [1280, 800]]) {
    const before = resultsSoFar();
    const page = await openPage(width, height);
    assert.equal(await page.textContent('#server'), `Server: ${serverName}`);
    await page.screenshot({ path: `${shots}/page-${width}x${height}-before.png` });
    await page.click('#start');
    await page.waitForFunction(() => document.getElementById('stage').textContent === 'Download');
    await page.waitForTimeout(1200);
    await page.screenshot({ path: `${shots}/page-${width}x${height}-during.png` });
    await page.waitForFunction(() => document.body.dataset.state === 'done', null, { timeout: 60000 });
    await page.screenshot({ path: `${shots}/page-${width}x${height}-after.png` });
    for (const id of ['ping', 'jitter', 'download', 'upload']) {
      const text = await page.textContent(`#${id}`);
      const value = parseFloat(text);
      assert.ok(Number.isFinite(value), `${id} shows ${text}`);
      if (id !== 'jitter') assert.ok(value > 0, `${id} shows ${text}`);
    }
    // Latency under load from the page's own probes, with its grade and responsiveness.
    assert.match(await page.textContent('#loaded'), /ms \u2193 \u00b7 .* ms \u2191$/);
    assert.match(await page.textContent('#grade'), /^[ABCDF] \u00b7 [0-9,]+ RPM$/);
    assert.equal(await page.textContent('#start'), 'Run again');
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal(resultsSoFar(), before + 1, output);
    assert.match(output, /Result from Browser on Linux \(127\.0\.0\.1, browser\)/);
    await page.close();
    // The guard keeps the server for this browser for 10 s; the next run is the same address.
  }
});

test('the page takes jitter as the app does, lone spikes left out', async () => {
  // The cases the app's own test reads (tests/support/jitter_cases.json).
  const { cases } = JSON.parse(readFileSync(new URL('../support/jitter_cases.json', import.meta.url)));
  const page = await openPage(390, 844);
  try {
    for (const c of cases) {
      const { ping, jitter } = await page.evaluate((samples) => TarvikPing.stats(samples), c.samples);
      assert.ok(Math.abs(jitter - c.withoutLoneSpikes) < 1e-6, `${c.name}: jitter ${jitter}`);
      assert.equal(ping, Math.min(...c.samples), c.name);
    }
  } finally {
    await page.close();
  }
});

test('the page grades latency under load and counts responsiveness as the app does', async () => {
  const page = await openPage(390, 844);
  try {
    const cases = [
      // idle, download, upload -> download, upload median, bloat, grade, rpm
      [20, [80], [50], 80, 50, 60, 'C', 60000 / 65],
      [20, [50], [50], 50, 50, 30, 'B', 1200],
      [20, [], [45], null, 45, 25, 'A', 60000 / 45],
      [30, [25], [], 25, null, -5, 'A', 2400],
      [null, [80], [90], 80, 90, null, null, 60000 / 85],
      [1, [], [], null, null, null, null, null],
      // Twenty loaded round trips: the slowest (5 %) is left out of the responsiveness.
      [1, Array(19).fill(2), [5000], 2, 5000, 4999, 'F', 30000],
    ];
    for (const [idle, down, up, d, u, bloat, grade, rpm] of cases) {
      const s = await page.evaluate(([i, a, b]) => TarvikLoaded.summarize(i, a, b), [idle, down, up]);
      const what = JSON.stringify([idle, down, up]);
      assert.equal(s.download, d, what);
      assert.equal(s.upload, u, what);
      assert.equal(s.bloat, bloat, what);
      assert.equal(s.grade, grade, what);
      if (rpm === null) assert.equal(s.rpm, null, what);
      else assert.ok(Math.abs(s.rpm - rpm) < 1e-6, `${what}: rpm ${s.rpm}`);
    }
  } finally {
    await page.close();
  }
});

test('the page is cross-origin isolated and its clock is finer than 0.1 ms', async () => {
  const page = await openPage(390, 844);
  try {
    const { isolated, finestStep } = await page.evaluate(() => {
      // The smallest step the clock takes; a browser coarsens it to 0.1 ms without isolation.
      let finest = Infinity;
      let last = performance.now();
      for (const end = last + 50; last < end;) {
        const now = performance.now();
        if (now > last) finest = Math.min(finest, now - last);
        last = now;
      }
      return { isolated: self.crossOriginIsolated, finestStep: finest };
    });
    assert.equal(isolated, true);
    assert.ok(finestStep < 0.05, `finest step ${finestStep} ms`);
  } finally {
    await page.close();
  }
});

test('a page whose thread is busy still reads the network\'s ping', async () => {
  const page = await openPage(390, 844);
  // 12 ms of every 16 the page's thread runs script: an answer that arrives meanwhile waits.
  await page.evaluate(() => {
    setInterval(() => { const end = performance.now() + 12; while (performance.now() < end); }, 16);
  });
  try {
    await page.click('#start');
    await page.waitForFunction(() => document.getElementById('stage').textContent === 'Download',
                               null, { timeout: 30000 });
    // The server answers on loopback in a fraction of a millisecond. Timed by a clock around
    // fetch(), even the best of ten read 8 ms or more here (the browser's inner hops, then the
    // wait behind the busy script).
    const ping = parseFloat(await page.textContent('#ping'));
    assert.ok(ping > 0 && ping < 4, `ping ${ping}`);
    await page.waitForFunction(() => document.body.dataset.state === 'done', null,
                               { timeout: 60000 });
  } finally {
    await page.close();
  }
});

test('a busy server shows the busy message and nothing is posted', async () => {
  // Another client (127.0.0.2) holds the server with a download it reads slowly.
  await new Promise((resolve) => setTimeout(resolve, 10500));  // the last run's hold lapses
  const port = Number(new URL(base).port);
  const holder = net.connect({ host: '127.0.0.1', port, localAddress: '127.0.0.2' });
  holder.write('GET /api/garbage?ckSize=1024 HTTP/1.1\r\nHost: x\r\n\r\n');
  await new Promise((resolve) => holder.once('data', () => { holder.pause(); resolve(); }));
  const before = resultsSoFar();
  const page = await openPage(390, 844);
  await page.click('#start');
  await page.waitForFunction(() => document.body.dataset.state === 'busy', null, { timeout: 30000 });
  assert.equal(await page.textContent('#message'),
               'Another device is testing this server right now. Try again in a few seconds.');
  await page.screenshot({ path: `${shots}/page-390x844-busy.png` });
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.equal(resultsSoFar(), before);
  holder.destroy();
  await page.close();
});
