// Runs the browser test page RUNS times in Debian's Chromium against BASE (a Tarvik server) and
// waits for each run to end; the server posts every result, the caller reads them from there.
//   node page_latency.mjs BASE RUNS
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '..', 'tests', 'web', 'package.json'));
const { chromium } = require('playwright-core');

const [base, runs] = [process.argv[2], Number(process.argv[3] ?? 5)];
// Browsers give a page cross-origin isolation, and with it a clock finer than 0.1 ms, only in a
// secure context: https, or localhost. A LAN address over plain http is not one, so by default
// the page runs here as a person's browser runs it on a LAN. TVK_PAGE_SECURE=1 lets Chromium
// treat BASE as secure, as a page served over https or from localhost would be.
const secure = process.env.TVK_PAGE_SECURE === '1'
  ? [`--unsafely-treat-insecure-origin-as-secure=${new URL(base).origin}`] : [];
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync',
         ...secure],
});
try {
  // A person's browser is already running when they open the page, and they press Start a
  // moment after it has loaded: a click in the same millisecond as Chromium's own start-up
  // would time that start-up too.
  const blank = await browser.newPage();
  await blank.waitForTimeout(3000);
  await blank.close();
  for (let i = 0; i < runs; i++) {
    const page = await browser.newPage();
    await page.goto(`${base}/?seconds=2`);
    await page.waitForTimeout(1000);
    const isolated = await page.evaluate(() => self.crossOriginIsolated);
    console.error(`page run ${i + 1}: cross-origin isolated ${isolated}`);
    await page.click('#start');
    await page.waitForFunction(() => document.body.dataset.state === 'done', null,
                               { timeout: 60000 });
    await page.close();
    // The server keeps itself for this client 10 s after its last byte; the next run is the
    // same client, so it may start at once.
  }
} finally {
  await browser.close();
}
