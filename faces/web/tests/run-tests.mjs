// Zarn's browser tests: the static site of `make web` served on 127.0.0.1 by
// a tiny server started here, opened in Debian's chromium through
// playwright-core (never a browser of its own download).
//
//   node run-tests.mjs SITE_DIR REFERENCE_DIR CHECKS_DIR ZARN [--screenshot FILE.png] [--only TEXT]
//
// REFERENCE_DIR holds what the native build wrote (zarn_web_reference:
// music.wav and reference.json), CHECKS_DIR the browser build's check of its
// vector paths (zarn-checks.js), ZARN the native zarn command, whose render
// of music.wav the page must match.
// Prints one line a test and "N passed, M failed" at the end; exits 1 on a
// failure.
import { chromium } from 'playwright-core';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';

const [siteDir, referenceDir, checksDir, zarnCommand] = process.argv.slice(2);
const screenshotAt = process.argv.indexOf('--screenshot');
const screenshotFile = screenshotAt > 0 ? process.argv[screenshotAt + 1] : null;
const onlyAt = process.argv.indexOf('--only');
const only = onlyAt > 0 ? process.argv[onlyAt + 1] : '';
if (!siteDir || !referenceDir || !checksDir || !zarnCommand) {
  console.error('usage: node run-tests.mjs SITE_DIR REFERENCE_DIR CHECKS_DIR ZARN [--screenshot FILE.png]');
  process.exit(2);
}

const CHROMIUM = '/usr/bin/chromium';
const TYPES = {
  '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.wasm': 'application/wasm',
  '.css': 'text/css', '.json': 'application/json', '.wav': 'audio/wav', '.png': 'image/png',
};

// Serves the site at /, the reference files at /reference/ and the checks at
// /checks/, nothing else.
function startServer() {
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    const mount = ['reference', 'checks'].find((name) => url.pathname.startsWith(`/${name}/`));
    const base = path.resolve(mount === 'reference' ? referenceDir : mount === 'checks' ? checksDir : siteDir);
    const relative = decodeURIComponent(mount ? url.pathname.slice(mount.length + 2) : url.pathname);
    const file = path.resolve(base, '.' + (relative === '/' ? '/index.html' : path.posix.join('/', relative)));
    if (!file.startsWith(base + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end('not found');
      return;
    }
    response.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

async function openBrowser() {
  if (!fs.existsSync(CHROMIUM)) {
    throw new Error(`no ${CHROMIUM}: run scripts/install-deps web`);
  }
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zarn-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    viewport: { width: 1280, height: 720 },
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required',
      '--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream'],
  });
  return { context, profile };
}

const tests = [];
const test = (name, run) => tests.push({ name, run });
const check = (condition, message) => {
  if (!condition) throw new Error(message);
};

// FNV-1a (32 bits) over the blue, green and red bytes of a frame, as
// zarn_web_reference computes it; also put in every page as frameDigest.
const FNV = function frameDigest(bytes) {
  let hash = 2166136261;
  for (let i = 0; i < bytes.length; i += 4) {
    hash = Math.imul(hash ^ bytes[i], 16777619);
    hash = Math.imul(hash ^ bytes[i + 1], 16777619);
    hash = Math.imul(hash ^ bytes[i + 2], 16777619);
  }
  return hash >>> 0;
};

// --- Exact frames -------------------------------------------------------------

// Runs every scenario of reference.json through the ES module in the page and
// returns, per scenario, the frames compared and the first that differed.
async function compareScenarios(page) {
  return page.evaluate(async () => {
    const { createEngine, frameClock, sampleWindow } = await import('/zarn.js');
    const sampleCount = await sampleWindow();
    const reference = await (await fetch('/reference/reference.json')).json();
    const wav = new DataView(await (await fetch('/reference/music.wav')).arrayBuffer());
    // 16-bit stereo PCM after a 44-byte header, as zarn_web_reference writes it.
    const frames = (wav.byteLength - 44) / 4;
    const left = new Float32Array(frames);
    const right = new Float32Array(frames);
    for (let n = 0; n < frames; ++n) {
      left[n] = wav.getInt16(44 + 4 * n, true) / 32768;
      right[n] = wav.getInt16(46 + 4 * n, true) / 32768;
    }
    const results = [];
    for (const s of reference.scenarios) {
      const engine = await createEngine({ width: s.width, height: s.height, seed: s.seed });
      const clock = await frameClock(reference.rate, s.fps);
      let firstDifference = -1;
      for (let i = 0; i < s.digests.length; ++i) {
        let forced = 0;
        for (const e of s.events) {
          if (e.frame !== i) continue;
          if (e.width > 0) engine.resize(e.width, e.height);
          forced = e.forcedMode;
        }
        let channels = null;
        if (s.audio) {
          const first = clock.firstSample(i);
          const end = Math.min(first + sampleCount, frames);
          channels = first < end ? [left.subarray(first, end), right.subarray(first, end)] : [];
        }
        const pixels = engine.render(channels, forced);
        if (window.frameDigest(pixels) !== s.digests[i] && firstDifference < 0) firstDifference = i;
      }
      engine.destroy();
      results.push({ name: s.name, frames: s.digests.length, firstDifference });
    }
    return results;
  });
}

test('the frames are byte-identical to the native C API in every scenario', async ({ page, base }) => {
  await page.goto(base + '/index.html');
  const results = await compareScenarios(page);
  const total = results.reduce((sum, r) => sum + r.frames, 0);
  const differing = results.filter((r) => r.firstDifference >= 0);
  check(results.length >= 4 && total >= 3000, `only ${total} frames in ${results.length} scenarios`);
  check(differing.length === 0,
    differing.map((r) => `${r.name}: frame ${r.firstDifference} of ${r.frames} differs`).join('; '));
  return `${total} frames, ${results.map((r) => r.name).join(', ')}`;
});


test('the WebAssembly SIMD paths match the plain code, the C library the native one where listed',
  async ({ page, base }) => {
    await page.goto(base + '/index.html');
    const result = await page.evaluate(async () => {
      const { default: load } = await import('/checks/zarn-checks.js');
      const m = await load();
      return { mismatches: m._zarn_check_vector_paths(), fastest: m.UTF8ToString(m._zarn_check_fastest_renderer()),
        libm: m._zarn_check_libm() };
    });
    check(result.fastest === 'wasm-simd128', `the engine renders with ${result.fastest}`);
    check(result.mismatches === 0, `${result.mismatches} cases differ from the plain code`);
    check(result.libm === 0, `${result.libm} listed arguments do not give the native library's result`);
    return `renderer ${result.fastest}`;
  });

// --- The page -----------------------------------------------------------------


async function openPage(page, base) {
  await page.goto(base + '/index.html');
  await page.waitForSelector('body[data-ready="true"]', { timeout: 20000 });
}

async function openMusic(page) {
  await page.setInputFiles('#file', path.join(referenceDir, 'music.wav'));
  await page.waitForFunction(() => window.zarnPage.state.playing === true, null, { timeout: 20000 });
}

// What the engine shows now: a digest and the share of pixels that are not black.
const pictureNow = (page) => page.evaluate(() => {
  const e = window.zarnPage.state.engine;
  const p = e.pixels;
  let lit = 0;
  let hash = 2166136261;
  for (let i = 0; i < p.length; i += 4) {
    if (p[i] > 8 || p[i + 1] > 8 || p[i + 2] > 8) lit += 1;
    hash = Math.imul(hash ^ p[i] ^ (p[i + 1] << 8) ^ (p[i + 2] << 16), 16777619);
  }
  return { lit: lit / (p.length / 4), hash: hash >>> 0, width: e.width, height: e.height };
});

// `zarn render`'s frames of a file (raw, at 30 fps, one thread), from
// --start seconds when start is given, with no pre-roll: the page starts
// from the engine's own opening.
function commandFrames(file, { width, height, count, look, start = null }) {
  const fps = 30;
  const output = path.join(os.tmpdir(), `zarn-web-render-${process.pid}.bgra`);
  const section = [...(start === null ? [] : ['--start', String(start)]), '--preroll', '0'];
  try {
    execFileSync(zarnCommand, ['render', file, '-o', output, '--size', `${width}x${height}`, '--fps', String(fps),
      ...section, '--duration', String(count / fps), '--threads', '1', '--look', look, '-q'], { stdio: 'pipe' });
    const native = fs.readFileSync(output);
    const frameBytes = width * height * 4;
    check(native.length === count * frameBytes, `zarn render wrote ${native.length / frameBytes} frames`);
    return Array.from({ length: count }, (_, i) => FNV(native.subarray(i * frameBytes, (i + 1) * frameBytes)));
  } finally {
    fs.rmSync(output, { force: true });
  }
}

// The first frame where the page's frames of the file it has open (from
// sample firstSample) differ from the command's, or -1.
async function firstDifferenceFromCommand(page, file, { width = 160, height = 90, count = 60, start = null,
  firstSample = 0 } = {}) {
  const look = await page.inputValue('#look');
  const expected = commandFrames(file, { width, height, count, look, start });
  const digests = await page.evaluate(async ([n, w, h, first]) => {
    const frames = await window.zarnPage.renderFileFrames(n, 30, w, h, first);
    return frames.map(window.frameDigest);
  }, [count, width, height, firstSample]);
  return digests.findIndex((digest, i) => digest !== expected[i]);
}

test('a file opened through the file input gives the frames of zarn render', async ({ page, base }) => {
  await openPage(page, base);
  await openMusic(page);
  // The page and the command both start with the default look: the same frames, look and all.
  const rate = await page.evaluate(() => window.zarnPage.state.sound.sampleRate);
  check(rate === 44100, `read at ${rate} Hz, not the file's 44100`);
  const differs = await firstDifferenceFromCommand(page, path.join(referenceDir, 'music.wav'),
    { width: 320, height: 180, count: 90 });
  check(differs < 0, `frame ${differs} differs from zarn render's`);
  return `90 frames at 320x180, look ${await page.inputValue('#look')}`;
});

// --- WAV files -------------------------------------------------------------

// Opens a file through the file input and waits until it plays; fails with
// what the page said if it refused it.
async function playFile(page, file) {
  await page.setInputFiles('#file', file);
  const outcome = await page.waitForFunction((name) => {
    const message = document.getElementById('message');
    if (!message.hidden && message.className !== 'note') return message.textContent;
    const s = window.zarnPage.state;
    return s.fileName === name && s.playing ? 'playing' : false;
  }, path.basename(file), { timeout: 20000 });
  const said = await outcome.jsonValue();
  check(said === 'playing', `${path.basename(file)} does not play: ${said}`);
}

// A WAV header: integer PCM or float, plain or extensible with a channel mask.
function wavHeader({ channels, rate, bits, float = false, mask = null, dataBytes }) {
  const fmtSize = mask === null ? 16 : 40;
  const header = Buffer.alloc(28 + fmtSize);
  const tag = float ? 3 : 1;
  header.write('RIFF', 0);
  header.writeUInt32LE(20 + fmtSize + dataBytes, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(fmtSize, 16);
  header.writeUInt16LE(mask === null ? tag : 0xfffe, 20);
  header.writeUInt16LE(channels, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE((rate * channels * bits) / 8, 28);
  header.writeUInt16LE((channels * bits) / 8, 32);
  header.writeUInt16LE(bits, 34);
  if (mask !== null) {
    header.writeUInt16LE(22, 36);
    header.writeUInt16LE(bits, 38);
    header.writeUInt32LE(mask, 40);
    // The sub-format GUID: the format tag, then the standard tail.
    Buffer.from([tag, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71]).copy(header, 44);
  }
  header.write('data', 20 + fmtSize);
  header.writeUInt32LE(dataBytes, 24 + fmtSize);
  return header;
}

// Channels made of the browser tests' music: each channel its own mix of
// the left and right, a little late, loud enough that the mixes clip.
function musicChannels() {
  const wav = fs.readFileSync(path.join(referenceDir, 'music.wav'));
  const music = (n, side) => (n >= 0 && 44 + 4 * n + 3 < wav.length ? wav.readInt16LE(44 + 4 * n + 2 * side) / 32768 : 0);
  const gains = [0.9, 0.8, 1.0, 0.7, 0.95, 0.85, 0.6, 0.75];
  return (n, c) => Math.max(-1, Math.min(1, gains[c % 8] * (music(n - 23 * c, c % 2) + 0.3 * music(n - 7 * c, 1 - (c % 2)))));
}

// The samples of frames of a WAV body, from sample(n, c) in -1..1.
function wavBody({ channels, bits, float = false }, frames, sample) {
  const width = bits / 8;
  const body = Buffer.alloc(frames * channels * width);
  for (let n = 0, at = 0; n < frames; ++n) {
    for (let c = 0; c < channels; ++c, at += width) {
      const x = sample(n, c);
      const whole = (scale) => Math.max(-scale, Math.min(scale - 1, Math.round(x * scale)));
      if (float && bits === 64) body.writeDoubleLE(x * (1 + 2 ** -40), at); // beyond what a float holds
      else if (float) body.writeFloatLE(x, at);
      else if (bits === 8) body.writeUInt8(whole(128) + 128, at);
      else if (bits === 16) body.writeInt16LE(whole(32768), at);
      else if (bits === 24) body.writeIntLE(whole(8388608), at, 3);
      else body.writeInt32LE(whole(2147483648), at);
    }
  }
  return body;
}

// Each layout the command mixes down (and one it cannot, whose first two
// channels it takes), in the sample formats a WAV holds.
const MIXED_WAVS = [
  { name: '5.1 (side), 16 bits', channels: 6, bits: 16, mask: 0x60f },
  { name: '7.1, 24 bits', channels: 8, bits: 24, mask: 0x63f },
  { name: '6 channels without a mask (5.1), 32 bits', channels: 6, bits: 32, mask: null },
  { name: '5.1 (back), float', channels: 6, bits: 32, float: true, mask: 0x3f },
  { name: '7.1, double', channels: 8, bits: 64, float: true, mask: 0x63f },
  { name: '6.1 (a back centre) without a mask, 8 bits', channels: 7, bits: 8, mask: null },
  { name: 'left, right and centre, 16 bits', channels: 3, bits: 16, mask: 0x7 },
  { name: 'left, right, back left (no matrix: the first two), 16 bits', channels: 3, bits: 16, mask: 0x13 },
];

test('WAV files of 5.1, 7.1 and other layouts give the frames of zarn render, mixed down as it mixes',
  async ({ page, base }) => {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'zarn-web-channels-'));
    try {
      await openPage(page, base);
      const rate = 44100;
      const frames = rate * 2;
      const failures = [];
      for (const layout of MIXED_WAVS) {
        const file = path.join(folder, `${layout.channels}-${layout.bits}-${layout.mask ?? 'plain'}.wav`);
        const body = wavBody(layout, frames, musicChannels());
        fs.writeFileSync(file, Buffer.concat([wavHeader({ ...layout, rate, dataBytes: body.length }), body]));
        try {
          await playFile(page, file);
        } catch (error) {
          failures.push(`${layout.name}: ${error.message}`);
          continue;
        }
        const differs = await firstDifferenceFromCommand(page, file);
        if (differs >= 0) failures.push(`${layout.name}: frame ${differs} of 60 differs`);
        const note = await page.evaluate(() => document.getElementById('message').textContent);
        const mixed = layout.mask !== 0x13;
        if (mixed !== /mixed down to two/.test(note)) failures.push(`${layout.name}: the page says "${note}"`);
      }
      check(failures.length === 0, failures.join('; '));
      return `${MIXED_WAVS.length} layouts, 60 frames each`;
    } finally {
      fs.rmSync(folder, { recursive: true, force: true });
    }
  });

// The renderer of the page's tab: the Chromium process of this test's
// profile with the largest resident memory, in bytes (0 where not found).
function rendererResident(profile) {
  let most = 0;
  for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const command = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      if (!command.includes('--type=renderer')) continue;
      const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
      const resident = Number(/VmRSS:\s+(\d+) kB/.exec(status)?.[1] ?? 0) * 1024;
      if (profile && !fs.readFileSync(`/proc/${pid}/environ`, 'utf8').includes(profile) && !command.includes(profile)) {
        continue;
      }
      most = Math.max(most, resident);
    } catch {
      // a process that ended meanwhile
    }
  }
  return most;
}

// Two hours of 5.1 at 48 kHz, 4.1 GB of samples, made as a sparse file: a
// header, silence that takes no disk, and music near the end, past the
// first 2 GiB and the first 2^31 samples' bytes. The page reads what it
// plays and draws, so it opens at once and its heap stays small; the frames
// of the music there are the command's at --start.
test('a two-hour 5.1 WAV plays from a small heap, and its frames near the end are zarn render\'s',
  async ({ page, base, context, profile }) => {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'zarn-web-long-'));
    try {
      const layout = { channels: 6, bits: 16, mask: 0x60f, rate: 48000 };
      const seconds = 2 * 3600;
      const musicAt = 7140; // 1:59:00
      const frameBytes = layout.channels * 2;
      const dataBytes = seconds * layout.rate * frameBytes;
      const header = wavHeader({ ...layout, dataBytes });
      const file = path.join(folder, 'two-hours.wav');
      const music = wavBody(layout, layout.rate * 3, musicChannels());
      const descriptor = fs.openSync(file, 'w');
      fs.writeSync(descriptor, header, 0, header.length, 0);
      fs.writeSync(descriptor, music, 0, music.length, header.length + musicAt * layout.rate * frameBytes);
      fs.ftruncateSync(descriptor, header.length + dataBytes);
      fs.closeSync(descriptor);

      // Each piece of the sound is a node of its own, started where the one
      // before ends. Reads of the file can be slowed, as a busy disk or
      // machine slows them.
      await page.addInitScript(() => {
        const start = AudioBufferSourceNode.prototype.start;
        window.pieceStarts = [];
        AudioBufferSourceNode.prototype.start = function (when, ...rest) {
          window.pieceStarts.push([when, this.buffer.length, this.buffer.sampleRate]);
          return start.call(this, when, ...rest);
        };
        const arrayBuffer = Blob.prototype.arrayBuffer;
        window.readDelay = 0;
        Blob.prototype.arrayBuffer = function () {
          const delay = window.readDelay;
          const read = arrayBuffer.call(this);
          return delay ? new Promise((resolve) => setTimeout(resolve, delay)).then(() => read) : read;
        };
      });
      await openPage(page, base);
      const session = await context.newCDPSession(page);
      // The seek below comes while the first piece is still being read: the
      // playback that read was for must not start as well.
      await page.evaluate(() => { window.readDelay = 1000; });
      await playFile(page, file);
      const opened = await page.evaluate(() => [window.zarnPage.state.sound.duration, window.zarnPage.state.sound.sampleRate]);
      check(String(opened) === `${seconds},48000`, `the page reads ${opened} (seconds, rate)`);
      await page.evaluate((at) => {
        window.pieceStarts = [];
        window.readDelay = 0;
        window.zarnPage.seek(at);
      }, musicAt);
      await page.waitForFunction((at) => window.zarnPage.filePosition() > at + 1.5, musicAt, { timeout: 10000 });
      const starts = await page.evaluate(() => window.pieceStarts);
      const gaps = starts.slice(1).map(([when], k) => when - (starts[k][0] + starts[k][1] / starts[k][2]))
        .filter((gap) => Math.abs(gap) * 48000 > 0.01);
      check(starts.length >= 3 && gaps.length === 0, `${starts.length} pieces, gaps of ${gaps} s between them`);
      const lit = await pictureNow(page);
      check(lit.lit > 0.02, `the picture of the music at 1:59:00 is black (${lit.lit} lit)`);
      const differs = await firstDifferenceFromCommand(page, file, { start: musicAt, firstSample: musicAt * layout.rate });
      check(differs < 0, `frame ${differs} at 1:59:00 differs from zarn render --start 1:59:00's`);

      await session.send('HeapProfiler.collectGarbage');
      const heap = await session.send('Runtime.getHeapUsage');
      const resident = rendererResident(profile);
      const mib = (bytes) => `${(bytes / 2 ** 20).toFixed(0)} MiB`;
      const held = heap.usedSize + (heap.backingStorageSize ?? 0);
      check(held < 256 * 2 ** 20, `the page holds ${mib(held)} of JavaScript heap and array buffers`);
      check(resident === 0 || resident < 1024 * 2 ** 20, `the page's renderer is ${mib(resident)} resident`);
      return `JavaScript heap ${mib(heap.usedSize)}${heap.backingStorageSize === undefined ? ''
        : `, array buffers ${mib(heap.backingStorageSize)}`}, renderer ${resident ? mib(resident) : 'not found'} resident`;
    } finally {
      fs.rmSync(folder, { recursive: true, force: true });
    }
  });

// Files the browser decodes whole, two hours long: made in a moment by
// repeating ten seconds of encoded silence, but FLAC. Each is refused before the
// browser is asked to decode it, with the limit said, which the page also
// says on its Open button.
test('files too long for the browser to decode are refused at once, with the limit the page states',
  async ({ page, base }) => {
    await page.addInitScript(() => {
      const decode = BaseAudioContext.prototype.decodeAudioData;
      window.decodes = 0;
      BaseAudioContext.prototype.decodeAudioData = function (...args) {
        window.decodes += 1;
        return decode.apply(this, args);
      };
    });
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'zarn-web-decoded-'));
    try {
      await openPage(page, base);
      const stated = await page.getAttribute('#open', 'title');
      check(/any length/.test(stated) && /up to an hour of 48 kHz stereo/.test(stated), `the Open button says "${stated}"`);
      // FLAC is encoded whole (its header's count of samples is written by its
      // encoder), in a few seconds, as silence in long blocks.
      const formats = [['opus', 'libopus'], ['mp3', 'libmp3lame'], ['flac', 'flac'], ['m4a', 'aac'], ['webm', 'libopus']];
      const silence = (seconds, block) => ['-v', 'error', '-y', '-f', 'lavfi', '-i',
        `anullsrc=r=48000:cl=stereo:n=${block}`, '-t', String(seconds)];
      const failures = [];
      for (const [extension, codec] of formats) {
        const short = path.join(folder, `short.${extension}`);
        const long = path.join(folder, `two-hours.${extension}`);
        if (codec === 'flac') {
          execFileSync('ffmpeg', [...silence(7200, 16384), '-c:a', 'flac', '-compression_level', '0', '-frame_size',
            '16384', long]);
        } else {
          execFileSync('ffmpeg', [...silence(10, 1024), '-c:a', codec, short]);
          execFileSync('ffmpeg', ['-v', 'error', '-y', '-stream_loop', '-1', '-i', short, '-t', '7200', '-c', 'copy', long]);
        }
        await page.setInputFiles('#file', long);
        await page.waitForSelector('#message:not([hidden])', { timeout: 10000 });
        const text = await page.textContent('#message');
        if (!/two-hours\.\w+: cannot be played here \(too long for the browser to decode: 2 h 0\d min/.test(text)
          || !text.includes(stated.replace(/^.*\. (WAV.*)\.$/, '$1'))) {
          failures.push(`${extension}: "${text}"`);
        }
        await page.evaluate(() => document.getElementById('message').setAttribute('hidden', ''));
      }
      const decodes = await page.evaluate(() => window.decodes);
      check(failures.length === 0, failures.join('; '));
      check(decodes === 0, `the browser was asked to decode ${decodes} of them`);
      return formats.map(([extension]) => extension).join(', ');
    } finally {
      fs.rmSync(folder, { recursive: true, force: true });
    }
  });

// Opening files while one decodes: the latest wins (an older one that finishes
// later is dropped), a busy sign shows while it decodes, and the message of a
// file before goes. The browser's decoder is held here until the test lets it
// go, so that the order of events is the test's, not the machine's.
test('files load one at a time: the latest wins, a busy sign while decoding, old errors go', async ({ page, base }) => {
  await page.addInitScript(() => {
    const decode = BaseAudioContext.prototype.decodeAudioData;
    window.heldDecodes = [];
    BaseAudioContext.prototype.decodeAudioData = function (bytes) {
      const decoding = decode.call(this, bytes);
      decoding.catch(() => {}); // a failure is handed on when let go, not reported before
      return new Promise((resolve, reject) => window.heldDecodes.push(() => decoding.then(resolve, reject)));
    };
  });
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'zarn-web-files-'));
  try {
    const ogg = path.join(folder, 'long.ogg');
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', path.join(referenceDir, 'music.wav'), '-t', '4', '-c:a',
      'libvorbis', ogg]);
    const broken = path.join(folder, 'broken.mp3');
    fs.writeFileSync(broken, 'not sound at all '.repeat(64));
    await openPage(page, base);
    const release = () => page.evaluate(() => window.heldDecodes.shift()());
    const held = (n) => page.waitForFunction((count) => window.heldDecodes.length === count, n, { timeout: 10000 });
    const busy = () => page.evaluate(() => {
      const box = document.getElementById('busy');
      return box.hidden ? '' : box.textContent;
    });

    await page.setInputFiles('#file', broken);
    await held(1);
    check((await busy()).includes('broken.mp3'), `while decoding broken.mp3 the busy sign reads "${await busy()}"`);
    await release();
    await page.waitForSelector('#message:not([hidden])', { timeout: 10000 });
    check(await busy() === '', 'the busy sign stays after the failure');
    const failed = await page.textContent('#message');
    check(/^broken\.mp3: cannot be played here \(.+; WAV files play at any length; .+ up to an hour of 48 kHz stereo\)$/
      .test(failed), `the failure reads "${failed}"`);

    await page.setInputFiles('#file', ogg);
    await held(1);
    check(await page.isHidden('#message'), 'the old error stays while the next file loads');
    check((await busy()).includes('long.ogg'), `while decoding long.ogg the busy sign reads "${await busy()}"`);

    await openMusic(page); // music.wav, read by the page itself, while long.ogg still decodes
    check(await busy() === '', `the busy sign reads "${await busy()}" once music.wav plays`);
    await release();
    await page.waitForFunction(() => window.zarnPage.state.loadsRunning === 0, null, { timeout: 10000 });
    const now = await page.evaluate(() => {
      const s = window.zarnPage.state;
      return { name: s.fileName, playing: s.playing, seconds: s.sound.duration, message: !document
        .getElementById('message').hidden };
    });
    check(now.name === 'music.wav' && now.playing && now.seconds > 10 && !now.message,
      `after long.ogg finished decoding the page plays ${JSON.stringify(now)}`);
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

test('the look menu lists the looks, starts at the default look and sets the engine\'s', async ({ page, base }) => {
  await openPage(page, base);
  const module = await page.evaluate(async () => {
    const { looks, defaultLook } = await import('/zarn.js');
    return { looks: await looks(), defaultLook: await defaultLook() };
  });
  const names = module.looks.map((look) => look.name);
  check(names[0] === 'exact' && names.length >= 2 && names.includes(module.defaultLook) && module.defaultLook !== 'exact'
    && module.looks.every((look) => look.summary.length > 0), `the module gives ${JSON.stringify(module)}`);
  const menu = await page.$$eval('#look option', (options) => options.map((o) => ({ name: o.value, summary: o.title })));
  check(JSON.stringify(menu) === JSON.stringify(module.looks), `the menu holds ${JSON.stringify(menu)}`);
  const shown = () => page.evaluate(() => [document.getElementById('look').value, window.zarnPage.state.engine.look]);
  check(String(await shown()) === `${module.defaultLook},${module.defaultLook}`, `the menu and engine start at ${await shown()}`);

  await openMusic(page);
  await page.selectOption('#look', 'exact');
  check(String(await shown()) === 'exact,exact', `choosing exact gives ${await shown()}`);
  const before = await pictureNow(page);
  await page.waitForTimeout(300);
  check((await pictureNow(page)).hash !== before.hash, 'the picture stops after a change of look');

  // An unknown name is refused by the module, which keeps the engine's look.
  const refusal = await page.evaluate(async () => {
    const { ZarnError } = await import('/zarn.js');
    try {
      window.zarnPage.state.engine.setLook('dazzling');
      return 'accepted';
    } catch (error) {
      return `${error instanceof ZarnError} ${error.message} ${window.zarnPage.state.engine.look}`;
    }
  });
  check(/^true look dazzling: .+ exact$/.test(refusal), `setLook('dazzling'): ${refusal}`);
});

test('a look file sets the look and parameters, and one refused says where, on the page and its console',
  async ({ page, base }) => {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'zarn-web-look-'));
    try {
      await openPage(page, base);
      const warnings = [];
      page.on('console', (message) => message.type() === 'warning' && warnings.push(message.text()));
      const good = path.join(folder, 'mine.look');
      fs.writeFileSync(good, '# for the party\nlook = lively\nBright Flash/Flash Intensity = 150\n');
      await page.setInputFiles('#look-file', good);
      await page.waitForFunction(() => window.zarnPage.state.engine.look === 'lively', null, { timeout: 5000 });
      const taken = await page.evaluate(() => [document.getElementById('look').value,
        window.zarnPage.state.engine.params().find((p) => p.name === 'Flash Intensity').value]);
      check(String(taken) === 'lively,150', `the menu and Flash Intensity after the file: ${taken}`);

      const bad = path.join(folder, 'bad.look');
      fs.writeFileSync(bad, 'look = calm\nlook = dull\n');
      await page.setInputFiles('#look-file', bad);
      await page.waitForFunction(() => /bad\.look:2/.test(document.getElementById('message').textContent), null,
        { timeout: 5000 });
      const message = await page.textContent('#message');
      check(/^bad\.look:2: unknown look 'dull': the looks are exact, /.test(message), `the refusal reads "${message}"`);
      check(warnings.includes(message), `the console has ${JSON.stringify(warnings)}`);
      const kept = await page.evaluate(() => window.zarnPage.state.engine.look);
      check(kept === 'lively', `a refused file changed the look to ${kept}`);
    } finally {
      fs.rmSync(folder, { recursive: true, force: true });
    }
  });

test('the picture lives while music plays, and pause, seek and play work', async ({ page, base }) => {
  await openPage(page, base);
  await openMusic(page);
  await page.waitForTimeout(1500);
  const first = await pictureNow(page);
  await page.waitForTimeout(400);
  const second = await pictureNow(page);
  check(first.lit > 0.02 && second.lit > 0.02, `the picture is black (${first.lit}, ${second.lit} lit)`);
  check(first.hash !== second.hash, 'the picture does not change');

  await page.click('#play');
  check(await page.textContent('#play') === 'Play', 'the button does not offer to play after a pause');
  const pausedAt = await page.evaluate(() => window.zarnPage.filePosition());
  const still = await pictureNow(page);
  await page.waitForTimeout(400);
  const later = await pictureNow(page);
  const stillAt = await page.evaluate(() => window.zarnPage.filePosition());
  check(stillAt === pausedAt && later.hash === still.hash, 'the picture or the position moves while paused');

  await page.$eval('#seek', (seek) => {
    seek.value = '20';
    seek.dispatchEvent(new Event('change'));
  });
  const seeked = await page.evaluate(() => window.zarnPage.filePosition());
  check(Math.abs(seeked - 20) < 0.01, `seeking to 20 s went to ${seeked}`);
  await page.keyboard.press('ArrowRight');
  const forward = await page.evaluate(() => window.zarnPage.filePosition());
  check(Math.abs(forward - 30) < 0.01, `Right went to ${forward}, not 30`);

  await page.keyboard.press(' ');
  await page.waitForFunction(() => window.zarnPage.filePosition() > 30.3, null, { timeout: 5000 });
  check(await page.textContent('#play') === 'Pause', 'playing again does not show Pause');
});

test('without WebGL the picture goes to a 2D canvas with red and blue in place', async ({ page, base }) => {
  await page.addInitScript(() => {
    const getContext = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (kind, options) {
      return kind.startsWith('webgl') ? null : getContext.call(this, kind, options);
    };
  });
  await openPage(page, base);
  await openMusic(page);
  await page.waitForTimeout(800);
  await page.click('#play');
  const result = await page.evaluate(() => {
    const { engine, picture } = window.zarnPage.state;
    const canvas = document.getElementById('picture');
    const shown = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const frame = engine.pixels;
    let wrong = 0;
    for (let i = 0; i < frame.length; i += 4) {
      if (shown[i] !== frame[i + 2] || shown[i + 1] !== frame[i + 1] || shown[i + 2] !== frame[i] || shown[i + 3] !== 255) {
        wrong += 1;
      }
    }
    return { kind: picture.kind, wrong, size: [canvas.width, canvas.height, engine.width, engine.height] };
  });
  check(result.kind === '2d', `drawn with ${result.kind}`);
  check(result.size[0] === result.size[2] && result.size[1] === result.size[3], `canvas and engine sizes ${result.size}`);
  check(result.wrong === 0, `${result.wrong} pixels on the canvas are not the engine's`);
});

test('the engine follows the window size, the device pixel ratio and the quality', async ({ page, base }) => {
  await openPage(page, base);
  const size = () => page.evaluate(() => [window.zarnPage.state.engine.width, window.zarnPage.state.engine.height]);
  await page.setViewportSize({ width: 800, height: 600 });
  await page.waitForFunction(() => window.zarnPage.state.engine.width === 400, null, { timeout: 5000 });
  check(String(await size()) === '400,300', `800x600 at quality 1/2 gave ${await size()}`);
  await page.selectOption('#quality', '1');
  await page.waitForFunction(() => window.zarnPage.state.engine.width === 800, null, { timeout: 5000 });
  check(String(await size()) === '800,600', `quality 1 gave ${await size()}`);
  await page.evaluate(() => {
    Object.defineProperty(window, 'devicePixelRatio', { value: 2, configurable: true });
    window.dispatchEvent(new Event('resize'));
  });
  check(String(await size()) === '1600,1200', `device pixel ratio 2 gave ${await size()}`);
});

test('M forces mode changes, P shows the parameters, I the frame rate', async ({ page, base }) => {
  await openPage(page, base);
  await openMusic(page);
  // Presses between two frames add up, wrapped as the host's button does.
  const forced = await page.evaluate(async () => {
    const engine = window.zarnPage.state.engine;
    const seen = [];
    const render = engine.render.bind(engine);
    engine.render = (channels, mode) => {
      if (mode) seen.push(mode);
      return render(channels, mode);
    };
    for (const presses of [3, 12]) {
      for (let i = 0; i < presses; ++i) window.dispatchEvent(new KeyboardEvent('keydown', { key: 'm' }));
      await new Promise((resolve) => setTimeout(resolve, 300));
    }
    engine.render = render;
    return seen;
  });
  // Ten presses are mode 10 and an eleventh is none again: twelve are one.
  check(String(forced) === '3,1', `three and then twelve presses reached the engine as ${JSON.stringify(forced)}`);

  await page.keyboard.press('p');
  check(await page.isVisible('#params'), 'P does not show the parameters');
  const slider = page.locator('#params input[data-name="Flash Intensity"]');
  await slider.evaluate((input) => {
    input.value = input.min;
    input.dispatchEvent(new Event('input'));
  });
  const value = await page.evaluate(() =>
    window.zarnPage.state.engine.params().find((p) => p.name === 'Flash Intensity').value);
  const minimum = Number(await slider.getAttribute('min'));
  check(value === minimum, `the engine's Flash Intensity is ${value} after setting ${minimum}`);
  // The C API's range, which the command and the element show too: the engine
  // starts FX Mode at 0 and moves it among 0 .. 8 itself; 9 is refused.
  const fxMode = await page.locator('#params input[data-name="FX Mode"]').evaluate((input) =>
    [input.min, input.max, input.value].map(Number));
  check(fxMode[0] === 0 && fxMode[1] === 8 && fxMode[2] >= 0 && fxMode[2] <= 8,
    `the FX Mode slider is ${fxMode} (min, max, value)`);
  const refused = await page.evaluate(() => {
    try {
      window.zarnPage.state.engine.setParam('Particule System', 'FX Mode', 9);
      return 'accepted';
    } catch (error) {
      return error.message;
    }
  });
  check(/^Particule System\/FX Mode: invalid argument/.test(refused), `setting FX Mode to 9: ${refused}`);

  await page.keyboard.press('i');
  await page.waitForFunction(() => /fps/.test(document.getElementById('info').textContent), null, { timeout: 5000 });
  check(await page.isVisible('#info'), 'I does not show the information');
});

test('S saves the picture as a PNG of the engine size', async ({ page, base }) => {
  await openPage(page, base);
  await openMusic(page);
  await page.waitForTimeout(500);
  const [download] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('s')]);
  check(/^zarn-\d{8}-\d{6}\.png$/.test(download.suggestedFilename()), `named ${download.suggestedFilename()}`);
  const file = await download.path();
  const png = fs.readFileSync(file);
  check(png.subarray(1, 4).toString() === 'PNG', 'not a PNG');
  const [w, h] = [png.readUInt32BE(16), png.readUInt32BE(20)];
  const engine = await page.evaluate(() => [window.zarnPage.state.engine.width, window.zarnPage.state.engine.height]);
  check(`${w},${h}` === String(engine), `the PNG is ${w}x${h}, the engine ${engine}`);
});

test('the microphone drives the picture, and a refusal says so', async ({ page, base, context }) => {
  await openPage(page, base);
  await page.click('#mic');
  await page.waitForFunction(() => window.zarnPage.state.source === 'live', null, { timeout: 10000 });
  const first = await pictureNow(page);
  await page.waitForTimeout(500);
  const second = await pictureNow(page);
  check(first.hash !== second.hash, 'the picture does not move with the microphone');

  const refused = await context.newPage();
  await refused.addInitScript(() => {
    navigator.mediaDevices.getUserMedia = () => Promise.reject(new DOMException('denied', 'NotAllowedError'));
  });
  await openPage(refused, base);
  await refused.click('#mic');
  await refused.waitForSelector('#message:not([hidden])', { timeout: 5000 });
  const text = await refused.textContent('#message');
  await refused.close();
  check(/microphone was refused/.test(text), `the message reads "${text}"`);
});

test('a browser without WebAssembly SIMD gets a clear message', async ({ page, base }) => {
  await page.addInitScript(() => {
    const validate = WebAssembly.validate;
    WebAssembly.validate = (bytes) => (bytes.length < 64 ? false : validate(bytes));
  });
  await page.goto(base + '/index.html');
  await page.waitForSelector('#message:not([hidden])', { timeout: 10000 });
  const text = await page.textContent('#message');
  check(/no WebAssembly SIMD/.test(text), `the message reads "${text}"`);
});

// Without a GPU (these tests run Chromium with --disable-gpu) the picture goes
// to a 2D canvas: WebGL would be drawn in software, and the software
// compositor would read it back after every frame ("GPU stall due to
// ReadPixels", logged for the first few frames of the browser only).
test('frame rate at 1280x720 in headless Chromium (measured, not judged), nothing read back', async ({ page, base }) => {
  await page.setViewportSize({ width: 1280, height: 720 });
  await openPage(page, base);
  await page.selectOption('#quality', '1');
  await openMusic(page);
  // The quiet third part of the music, whose picture the README shows.
  await page.evaluate(() => window.zarnPage.seek(17.5));
  await page.waitForTimeout(1000);
  const measure = () => page.evaluate(() => ({ frames: window.zarnPage.state.frameCount, at: performance.now() }));
  const start = await measure();
  await page.waitForTimeout(3000);
  const end = await measure();
  const info = await page.evaluate(() => ({
    engineMs: window.zarnPage.state.engineMs, size: [window.zarnPage.state.engine.width,
      window.zarnPage.state.engine.height], kind: window.zarnPage.state.picture.kind }));
  check(String(info.size) === '1280,720', `the engine is ${info.size}`);
  check(info.kind === '2d', `drawn with ${info.kind} on WebGL without a GPU`);
  if (screenshotFile) {
    await page.keyboard.press('i');
    await page.waitForTimeout(600);
    await page.screenshot({ path: screenshotFile });
  }
  const fps = ((end.frames - start.frames) * 1000) / (end.at - start.at);
  return `${fps.toFixed(1)} fps, engine ${info.engineMs.toFixed(2)} ms a frame, drawn with ${info.kind}`;
});

// --- Running ------------------------------------------------------------------

async function main() {
  const server = await startServer();
  const base = `http://127.0.0.1:${server.address().port}`;
  const { context, profile } = await openBrowser();
  // A failure on one machine and not another is often the node that drives the browser.
  console.log(`node ${process.version} (${process.execPath})`);
  let passed = 0;
  let failed = 0;
  try {
    for (const t of tests.filter((candidate) => candidate.name.includes(only))) {
      const page = await context.newPage();
      await page.addInitScript(`window.frameDigest = ${FNV.toString()}`);
      const errors = [];
      page.on('pageerror', (error) => errors.push(error.message));
      try {
        const note = await t.run({ page, base, context, profile });
        check(errors.length === 0, `page errors: ${errors.join('; ')}`);
        console.log(`ok   ${t.name}${note ? ` (${note})` : ''}`);
        passed += 1;
      } catch (error) {
        console.log(`FAIL ${t.name}: ${error.message.split('\n')[0]}`);
        failed += 1;
      } finally {
        await page.close();
      }
    }
  } finally {
    await context.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}

main().catch((error) => {
  console.error(`web tests: ${error.message}`);
  process.exit(1);
});
