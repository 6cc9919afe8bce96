// Tarvik's browser speed test: the same method as the app, run against the server that served
// this page. Ping: one unrecorded warm-up, then ten timed requests on one connection; the ping is
// the smallest, the jitter the mean difference of successive pings (TarvikPing). Download and
// upload: four parallel streams until the phase deadline, the first 1.5 s after the first byte
// left out, the rate scaled by 1.04 for protocol overhead.
'use strict';

// Ping and jitter of the timed pings, as the app takes them. The ping is the smallest. The jitter
// is the mean difference of successive pings, leaving out lone spikes: at most one ping in five
// that stands more than 1 ms, and more than four spreads (1.4826 x the median absolute
// deviation), above the median. A browser now and then times a ping late by milliseconds on a
// quiet link; a link whose pings vary does so more often than that, and then every ping counts.
const TarvikPing = Object.freeze({
  stats(samples) {
    const ping = samples.length ? Math.min(...samples) : 0;
    return { ping, jitter: TarvikPing.meanDifference(TarvikPing.withoutLoneSpikes(samples)) };
  },
  meanDifference(samples) {
    if (samples.length < 2) return 0;
    let sum = 0;
    for (let i = 1; i < samples.length; i++) sum += Math.abs(samples[i] - samples[i - 1]);
    return sum / (samples.length - 1);
  },
  withoutLoneSpikes(samples) {
    const mostLeftOut = Math.floor(samples.length / 5);
    if (mostLeftOut === 0) return samples;
    const median = (values) => {
      const sorted = [...values].sort((a, b) => a - b);
      const n = sorted.length;
      return n % 2 ? sorted[(n - 1) / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    };
    const middle = median(samples);
    const spread = 1.4826 * median(samples.map((v) => Math.abs(v - middle)));
    const limit = middle + Math.max(1, 4 * spread);
    const kept = samples.filter((v) => v <= limit);
    return samples.length - kept.length <= mostLeftOut ? kept : samples;
  },
});

// Latency under load as the app grades it: the median round trip under each load, the latency
// the worse load added over idle, its grade (A below 30 ms, B below 60, C below 100, D below 200,
// else F) and responsiveness in round trips per minute: 60000 over the trimmed mean (the slowest
// 5 % left out) of all loaded round trips, as the IETF responsiveness draft's formula comes out
// when one kind of probe stands in for all of its probe kinds.
const TarvikLoaded = Object.freeze({
  median(values) {
    if (!values.length) return null;
    const sorted = [...values].sort((a, b) => a - b);
    const n = sorted.length;
    return n % 2 ? sorted[(n - 1) / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  },
  grade(bloat) {
    if (bloat === null) return null;
    return bloat < 30 ? 'A' : bloat < 60 ? 'B' : bloat < 100 ? 'C' : bloat < 200 ? 'D' : 'F';
  },
  rpm(loaded) {
    if (!loaded.length) return null;
    const sorted = [...loaded].sort((a, b) => a - b);
    const kept = sorted.slice(0, sorted.length - Math.floor(sorted.length / 20));
    const mean = kept.reduce((sum, v) => sum + v, 0) / kept.length;
    return mean > 0 ? 60000 / mean : null;
  },
  summarize(idle, download, upload) {
    const down = TarvikLoaded.median(download);
    const up = TarvikLoaded.median(upload);
    const worse = down === null ? up : up === null || up <= down ? down : up;
    const bloat = worse === null || idle === null ? null : worse - idle;
    return { idle, download: down, upload: up, bloat, grade: TarvikLoaded.grade(bloat),
             rpm: TarvikLoaded.rpm([...download, ...upload]) };
  },
});

(() => {
  const params = new URLSearchParams(location.search);
  const shortened = Number(params.get('seconds'));  // test-only: a shorter measuring window
  const WINDOW_MS = shortened > 0 && shortened <= 12 ? shortened * 1000 : 12000;
  const GRACE_MS = shortened > 0 ? Math.min(1500, WINDOW_MS / 4) : 1500;
  const STREAMS = 4;
  const PINGS = 10;
  const OVERHEAD = 1.04;
  const STALL_MS = 5000;
  // A short pause between two timed pings, so that the browser's bookkeeping of one answer is
  // done before the next request leaves.
  const PING_SETTLE_MS = 25;
  const PROBE_INTERVAL_MS = 300;  // the pause before each latency probe under load
  const BUSY_TEXT =
    'Another device is testing this server right now. Try again in a few seconds.';

  class BusyError extends Error {}

  const $ = (id) => document.getElementById(id);
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  function formatMs(value) {
    if (!Number.isFinite(value)) return '—';
    const magnitude = Math.abs(value);
    const decimals = magnitude < 1 ? 2 : magnitude < 10 ? 1 : 0;
    return `${value.toFixed(decimals)} ms`;
  }
  const formatMbps = (value) => (Number.isFinite(value) ? `${value.toFixed(1)} Mbps` : '—');

  // Bytes to Mbit/s, leaving out the ramp-up after the first byte of the phase.
  class Meter {
    constructor(rampUpMs) {
      this.rampUpMs = rampUpMs;
      this.first = null;
      this.since = null;
      this.counted = 0;
      this.lastProgress = performance.now();
    }
    add(bytes) {
      const now = performance.now();
      this.lastProgress = now;
      if (this.first === null) this.first = now;
      if (now - this.first < this.rampUpMs) return;
      if (this.since === null) this.since = now;
      this.counted += bytes;
    }
    mbps() {
      if (this.since === null) return 0;
      const elapsedUs = (performance.now() - this.since) * 1000;
      return elapsedUs <= 0 ? 0 : (this.counted * 8 / elapsedUs) * OVERHEAD;
    }
  }

  const ui = {
    stage(text) { $('stage').textContent = text; },
    live(value, unit) {
      const live = $('live');
      live.textContent = value;
      const small = document.createElement('small');
      small.textContent = unit;
      live.appendChild(small);
    },
    progress(fraction) { $('progress').style.width = `${Math.round(fraction * 1000) / 10}%`; },
    figure(id, text) { $(id).textContent = text; },
    message(text) { $('message').textContent = text; },
  };

  // The network's share of one timed request, from the browser's own Resource Timing entry: from
  // sending the request to the first byte of its answer. A clock around fetch() also counts the
  // browser's inner hops between the page and its network service and the page's own
  // scheduling: milliseconds of delay and spread that the app, timing its own socket, does not
  // see. The entry may be filed a little after the answer is read, so it is awaited briefly.
  // Without a usable one, the wall-clock time.
  async function networkTime(url, wallTime) {
    const usable = (e) => e && e.requestStart > 0 && e.responseStart > e.requestStart;
    const find = () => performance.getEntriesByName(url, 'resource').find(usable);
    let entry = find();
    for (let waited = 0; !entry && waited < 500; waited += 10) {
      await new Promise((resolve) => setTimeout(resolve, 10));
      entry = find();
    }
    performance.clearResourceTimings();
    if (!entry) return wallTime;
    return Math.min(entry.responseStart - entry.requestStart, wallTime);
  }

  async function measurePing() {
    const samples = [];
    performance.clearResourceTimings();
    for (let i = 0; i <= PINGS; i++) {
      if (i > 0) await sleep(PING_SETTLE_MS);
      // A distinct address per request finds its timing entry; the server routes by path.
      const url = new URL(`api/empty?ping=${i}`, location.href).href;
      const start = performance.now();
      const response = await fetch(url, { cache: 'no-store' });
      await response.arrayBuffer();
      const elapsed = await networkTime(url, performance.now() - start);
      if (!response.ok) throw new Error(`ping returned HTTP ${response.status}`);
      if (i === 0) continue;  // the warm-up opens the connection the others reuse
      samples.push(elapsed);
    }
    // Drawn once, after the last ping: a page that paints while a ping is in flight delays the
    // browser's own timing of it by up to milliseconds, which reads as jitter the link has not.
    const stats = TarvikPing.stats(samples);
    ui.live(stats.ping.toFixed(stats.ping < 10 ? 2 : 1), 'ms');
    ui.figure('ping', formatMs(stats.ping));
    ui.figure('jitter', formatMs(stats.jitter));
    ui.progress(0.1);
    return stats;
  }

  // Latency probes while a throughput phase runs: one at a time to api/empty, PROBE_INTERVAL_MS
  // apart, timed as the pings are, never counted by the phase's meter. `onSample` gets the round
  // trips so far; stop() ends the probing and answers them.
  function sampleLoadedLatency(name, onSample) {
    const samples = [];
    let stopped = false;
    (async () => {
      for (let i = 0; !stopped; i++) {
        await sleep(PROBE_INTERVAL_MS);
        if (stopped) break;
        const url = new URL(`api/empty?${name}=${i}`, location.href).href;
        try {
          const start = performance.now();
          const response = await fetch(url, { cache: 'no-store' });
          await response.arrayBuffer();
          const elapsed = await networkTime(url, performance.now() - start);
          if (response.ok && !stopped) {
            samples.push(elapsed);
            onSample(samples);
          }
        } catch (error) {
          // no sample; the next probe tries again
        }
      }
    })();
    return () => { stopped = true; return samples; };
  }

  // The figures of latency under load, live while a phase runs and final at the end.
  function showLoadedLatency(down, up) {
    const parts = [];
    if (down !== null) parts.push(`${formatMs(down)} \u2193`);
    if (up !== null) parts.push(`${formatMs(up)} \u2191`);
    ui.figure('loaded', parts.length ? parts.join(' \u00b7 ') : '\u2014');
  }

  function showGrade(summary) {
    const rpm = summary.rpm === null ? '' : ` \u00b7 ${Math.round(summary.rpm).toLocaleString('en-US')} RPM`;
    ui.figure('grade', summary.grade === null ? '\u2014' : `${summary.grade}${rpm}`);
    $('grade').title = summary.bloat === null ? ''
      : `Latency under load rose by ${formatMs(summary.bloat)} over idle`;
  }

  // Runs `worker` on STREAMS parallel streams until the deadline, ticking every 100 ms.
  async function throughputPhase(worker, onTick) {
    const meter = new Meter(GRACE_MS);
    const started = performance.now();
    const phase = { meter, deadline: started + GRACE_MS + WINDOW_MS, busy: false, stalled: false,
                    stop: false, active: new Set() };
    const ticker = setInterval(() => {
      const now = performance.now();
      if (now - meter.lastProgress > STALL_MS && now < phase.deadline) {
        phase.stalled = true;
        phase.stop = true;
        phase.active.forEach((abort) => abort());
      }
      onTick(meter.mbps(), Math.min(1, (now - started) / (GRACE_MS + WINDOW_MS)));
    }, 100);
    try {
      await Promise.all(Array.from({ length: STREAMS }, () => worker(phase)));
    } finally {
      clearInterval(ticker);
    }
    if (phase.busy) throw new BusyError(BUSY_TEXT);
    if (phase.stalled) throw new Error('stalled');
    return meter.mbps();
  }

  const running = (phase) => performance.now() < phase.deadline && !phase.stop && !phase.busy;

  async function downloadWorker(phase) {
    while (running(phase)) {
      const controller = new AbortController();
      const abort = () => controller.abort();
      phase.active.add(abort);
      try {
        const response = await fetch('api/garbage?ckSize=4',
                                     { cache: 'no-store', signal: controller.signal });
        if (response.status === 409) {
          phase.busy = true;
          await response.arrayBuffer();
          return;
        }
        if (!response.ok) throw new Error(`download returned HTTP ${response.status}`);
        const reader = response.body.getReader();
        for (;;) {
          const { done, value } = await reader.read();
          if (done) break;
          phase.meter.add(value.byteLength);
          if (!running(phase)) {
            await reader.cancel();
            break;
          }
        }
      } catch (error) {
        if (running(phase)) await sleep(50);
      } finally {
        phase.active.delete(abort);
      }
    }
  }

  // One random payload per run, sent again and again: no bytes are made per request.
  function makeUploadBody() {
    const chunk = new Uint8Array(1024 * 1024);
    for (let offset = 0; offset < chunk.length; offset += 65536) {
      crypto.getRandomValues(chunk.subarray(offset, offset + 65536));
    }
    return new Blob(Array.from({ length: 16 }, () => chunk));
  }

  function uploadWorker(body) {
    return async (phase) => {
      while (running(phase)) {
        await new Promise((resolve) => {
          const xhr = new XMLHttpRequest();
          const abort = () => xhr.abort();
          let sent = 0;
          const done = () => { phase.active.delete(abort); resolve(); };
          xhr.open('POST', 'api/empty');
          xhr.upload.onprogress = (event) => {
            phase.meter.add(event.loaded - sent);
            sent = event.loaded;
            if (!running(phase)) xhr.abort();
          };
          xhr.onload = () => {
            if (xhr.status === 409) phase.busy = true;
            done();
          };
          xhr.onerror = done;
          xhr.onabort = done;
          phase.active.add(abort);
          xhr.send(body);
          const untilDeadline = Math.max(0, phase.deadline - performance.now());
          setTimeout(() => { if (phase.active.has(abort)) xhr.abort(); }, untilDeadline + STALL_MS);
        });
      }
    };
  }

  function browserName() {
    const agent = navigator.userAgent;
    const system = /Android/.test(agent) ? 'Android'
      : /iPhone|iPad|iPod/.test(agent) ? 'iOS'
      : /Mac OS X|Macintosh/.test(agent) ? 'macOS'
      : /Windows/.test(agent) ? 'Windows'
      : /CrOS/.test(agent) ? 'ChromeOS'
      : /Linux/.test(agent) ? 'Linux' : 'this device';
    return `Browser on ${system}`.trim().slice(0, 64);
  }

  async function postResult(result) {
    await fetch('api/result', {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({
        device_name: browserName(),
        dl_mbps: result.download,
        ul_mbps: result.upload,
        ping_ms: result.ping,
        jitter_ms: result.jitter,
        client_kind: 'browser',
      }),
    });
  }

  async function run() {
    const button = $('start');
    button.disabled = true;
    button.textContent = 'Testing…';
    ui.message('');
    ['ping', 'jitter', 'download', 'upload', 'loaded', 'grade'].forEach((id) => ui.figure(id, '—'));
    ui.progress(0);
    try {
      ui.stage('Ping');
      const { ping, jitter } = await measurePing();

      ui.stage('Download');
      const stopDownloadProbes = sampleLoadedLatency('probe-down', (samples) =>
        showLoadedLatency(TarvikLoaded.median(samples), null));
      const download = await throughputPhase(downloadWorker, (mbps, fraction) => {
        ui.live(mbps.toFixed(1), 'Mbps');
        ui.progress(0.1 + 0.45 * fraction);
      }).finally(() => stopDownloadProbes());
      const downloadRtts = stopDownloadProbes();
      ui.figure('download', formatMbps(download));

      ui.stage('Upload');
      const stopUploadProbes = sampleLoadedLatency('probe-up', (samples) =>
        showLoadedLatency(TarvikLoaded.median(downloadRtts), TarvikLoaded.median(samples)));
      const upload = await throughputPhase(uploadWorker(makeUploadBody()), (mbps, fraction) => {
        ui.live(mbps.toFixed(1), 'Mbps');
        ui.progress(0.55 + 0.45 * fraction);
      }).finally(() => stopUploadProbes());
      ui.figure('upload', formatMbps(upload));
      // Idle is the page's ping: the best of its ten timed pings.
      const loaded = TarvikLoaded.summarize(ping, downloadRtts, stopUploadProbes());
      showLoadedLatency(loaded.download, loaded.upload);
      showGrade(loaded);

      ui.progress(1);
      ui.stage('Done');
      ui.live(download.toFixed(1), 'Mbps down');
      document.body.dataset.state = 'done';
      await postResult({ ping, jitter, download, upload }).catch(() => {});
    } catch (error) {
      document.body.dataset.state = error instanceof BusyError ? 'busy' : 'failed';
      ui.stage(error instanceof BusyError ? 'Server busy' : 'Test failed');
      ui.message(error instanceof BusyError ? BUSY_TEXT : `The test failed: ${error.message}`);
    } finally {
      button.disabled = false;
      button.textContent = 'Run again';
    }
  }

  async function showServer() {
    try {
      const response = await fetch('api/info', { cache: 'no-store' });
      const info = await response.json();
      $('server').textContent = `Server: ${String(info.name ?? 'Tarvik server')}`;
    } catch (error) {
      $('server').textContent = 'The server did not answer.';
    }
  }

  $('start').addEventListener('click', run);
  showServer();
})();
