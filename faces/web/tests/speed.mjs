// The browser build's speed, for docs/performance.md: the engine's time per
// frame at 1280x720 in headless Chromium on one thread, over frames of the
// reference music (after make test-web, which writes it), and the page's
// frame rate at that size with the music playing.
//
//   node faces/web/tests/speed.mjs build/web build/web-reference
//
// Prints the fastest, the tenth-percentile and the median engine time of 600
// frames (after 200 of warm-up), then the frames the page drew in 5 seconds.
import { chromium } from 'playwright-core';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

const [siteDir, referenceDir] = process.argv.slice(2);
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.css': 'text/css' };
const server = http.createServer((request, response) => {
  const name = new URL(request.url, 'http://127.0.0.1').pathname;
  const file = name === '/music.wav' ? path.join(referenceDir, 'music.wav') : path.join(siteDir, path.normalize(name));
  if (!fs.existsSync(file)) return response.writeHead(404).end();
  response.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream' });
  fs.createReadStream(file).pipe(response);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zarn-chromium-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium', headless: true, viewport: { width: 1280, height: 720 },
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required'],
});
const page = await context.newPage();
await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
await page.waitForSelector('body[data-ready="true"]');
const engine = await page.evaluate(async () => {
  const { createEngine, frameClock, sampleWindow } = await import('/zarn.js');
  const wav = new DataView(await (await fetch('/music.wav')).arrayBuffer());
  const e = await createEngine({ width: 1280, height: 720, seed: 1 });
  const clock = await frameClock(44100, 60);
  const samples = await sampleWindow();
  const left = new Float32Array(samples);
  const right = new Float32Array(samples);
  const times = [];
  for (let i = 0; i < 800; ++i) {
    const first = clock.firstSample(i);
    for (let k = 0; k < samples; ++k) {
      left[k] = wav.getInt16(44 + 4 * (first + k), true) / 32768;
      right[k] = wav.getInt16(46 + 4 * (first + k), true) / 32768;
    }
    const started = performance.now();
    e.render([left, right], 0);
    if (i >= 200) times.push(performance.now() - started);
  }
  e.destroy();
  times.sort((a, b) => a - b);
  return { fastest: times[0], p10: times[times.length / 10], median: times[times.length / 2] };
});
console.log(`engine at 1280x720: fastest ${engine.fastest.toFixed(2)} ms, tenth percentile ` +
  `${engine.p10.toFixed(2)} ms, median ${engine.median.toFixed(2)} ms`);
await page.selectOption('#quality', '1');
await page.evaluate(async () => {
  const blob = await (await fetch('/music.wav')).blob();
  await window.zarnPage.openFile(new File([blob], 'music.wav'));
});
await page.waitForTimeout(1000);
const count = () => page.evaluate(() => [window.zarnPage.state.frameCount, performance.now()]);
const [frames0, at0] = await count();
await page.waitForTimeout(5000);
const [frames1, at1] = await count();
const size = await page.evaluate(() => `${window.zarnPage.state.engine.width}x${window.zarnPage.state.engine.height}`);
console.log(`page at ${size}: ${(((frames1 - frames0) * 1000) / (at1 - at0)).toFixed(1)} frames a second`);
await context.close();
server.close();
fs.rmSync(profile, { recursive: true, force: true });
