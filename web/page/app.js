// The page: sound from a file, the microphone or a browser tab, through an
// AudioWorklet, and the engine drawing a frame for every display frame.
//
// A file is decoded at its own sample rate and each frame takes its window of
// samples by the library's frame clock, as `zarn render --fps` does, so a file
// gives the frames the command gives (fps is the display's, 60 unless the
// page says otherwise). Live sound gives each frame the latest window.
// The engine draws with the look of the menu, the library's default look first.
import { createEngine, defaultLook, frameClock, looks, missingFeature, sampleWindow, version } from './zarn.js';
import { fileSampleRate, readWav } from './audio-file.js';
import { createPicture, swizzle } from './picture.js';

const WINDOW = await sampleWindow().catch(() => 0); // 0 where the engine cannot load: start() says why
const FPS = 60;
const $ = (id) => document.getElementById(id);

const state = {
  engine: null,
  picture: null,
  context: null, // the AudioContext
  tap: null, // the AudioWorkletNode
  source: 'none', // 'none' | 'file' | 'live'
  // Files load one at a time: each load takes the next number, and a load
  // whose number is no longer the latest stops at its next step (the latest wins).
  loads: 0,
  loadsRunning: 0, // loads not yet settled, the superseded ones included
  // The file: its decoded channels, and where playback stands.
  buffer: null,
  fileName: '',
  playing: false,
  startedAt: 0, // context time at which sample 0 would have played
  pausedAt: 0, // seconds into the file while paused
  node: null, // the AudioBufferSourceNode playing
  clock: null, // the file's frame clock: its sample rate at FPS
  nextFrame: 0, // the next frame index of the file's timeline
  stream: null, // the live MediaStream
  live: [new Float32Array(WINDOW), new Float32Array(WINDOW)],
  presses: 0, // force-mode presses since the last frame
  quality: 0.5,
  seed: 1,
  look: '', // the look's name, set at the start
  // Measured on request (key I).
  showInfo: false,
  engineMs: 0,
  frameTimes: new Float64Array(120),
  frameCount: 0,
};

// Views of the file's channels for one frame, made once and moved along.
const windowViews = [null, null];

function showMessage(text, kind = 'error') {
  const box = $('message');
  box.textContent = text;
  box.className = kind === 'note' ? 'note' : '';
  box.hidden = !text;
  if (kind === 'note' && text) setTimeout(() => box.textContent === text && (box.hidden = true), 4000);
}

// While a file is read and decoded (a long one takes seconds, and the browser
// tells nothing of its progress): its name and the seconds it has taken.
let busyTimer = 0;
function showBusy(text) {
  clearInterval(busyTimer);
  const box = $('busy');
  box.hidden = !text;
  if (!text) return;
  const started = performance.now();
  const tell = () => {
    const seconds = Math.floor((performance.now() - started) / 1000);
    $('busy-text').textContent = seconds > 0 ? `${text} ${seconds} s` : text;
  };
  tell();
  busyTimer = setInterval(tell, 1000);
}

// --- Sizes ----------------------------------------------------------------------

// The engine's size: the canvas's size in device pixels times the quality.
function wantedSize() {
  const ratio = window.devicePixelRatio || 1;
  const scale = ratio * state.quality;
  return [Math.max(16, Math.round(window.innerWidth * scale)), Math.max(16, Math.round(window.innerHeight * scale))];
}

function fitEngine() {
  const [width, height] = wantedSize();
  if (state.engine && (state.engine.width !== width || state.engine.height !== height)) {
    state.engine.resize(width, height);
  }
}

// --- Audio ----------------------------------------------------------------------

// One change of context at a time: two loads asking at once must not both
// close and make contexts.
let contextTurn = Promise.resolve();
function audioContext(sampleRate) {
  const turn = contextTurn.then(() => switchContext(sampleRate));
  contextTurn = turn.catch(() => {});
  return turn;
}

async function switchContext(sampleRate) {
  if (state.context && (!sampleRate || state.context.sampleRate === sampleRate)) {
    return state.context;
  }
  stopSound();
  if (state.context) await state.context.close();
  const context = sampleRate ? new AudioContext({ sampleRate }) : new AudioContext();
  await context.audioWorklet.addModule('audio-tap.js');
  const tap = new AudioWorkletNode(context, 'zarn-audio-tap', { numberOfInputs: 1, numberOfOutputs: 1,
    outputChannelCount: [2], processorOptions: { block: WINDOW } });
  tap.port.onmessage = (event) => {
    if (state.source === 'live') [state.live[0], state.live[1]] = event.data;
  };
  state.context = context;
  state.tap = tap;
  return context;
}

function stopSound() {
  if (state.node) {
    state.node.onended = null;
    state.node.stop();
    state.node.disconnect();
    state.node = null;
  }
  if (state.stream) {
    for (const track of state.stream.getTracks()) track.stop();
    state.stream = null;
  }
  if (state.tap) state.tap.disconnect();
  state.playing = false;
}

async function openFile(file) {
  const load = ++state.loads;
  const superseded = () => load !== state.loads;
  state.loadsRunning += 1;
  showMessage(''); // what was said of the file before no longer holds
  showBusy(`Decoding ${file.name}…`);
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    if (superseded()) return;
    const wav = readWav(bytes);
    const rate = wav ? wav.sampleRate : fileSampleRate(bytes);
    const context = await audioContext(rate || undefined);
    if (superseded()) return;
    let buffer;
    if (wav) {
      buffer = new AudioBuffer({ numberOfChannels: wav.channels.length, length: wav.channels[0].length,
        sampleRate: wav.sampleRate });
      wav.channels.forEach((samples, c) => buffer.copyToChannel(samples, c));
    } else {
      buffer = await context.decodeAudioData(bytes.buffer);
      if (superseded()) return;
    }
    if (buffer.length === 0) throw new Error('it holds no sound');
    const clock = await frameClock(buffer.sampleRate, FPS);
    if (superseded()) return;
    stopSound();
    state.source = 'file';
    state.buffer = buffer;
    state.clock = clock;
    state.fileName = file.name;
    windowViews[0] = buffer.getChannelData(0);
    windowViews[1] = buffer.getChannelData(Math.min(1, buffer.numberOfChannels - 1));
    state.pausedAt = 0;
    state.nextFrame = 0;
    $('seek').max = String(buffer.duration);
    $('seek').disabled = false;
    $('play').disabled = false;
    showBusy('');
    showMessage(rate ? '' : `${file.name}: its sample rate is not read here, so it plays at ${context.sampleRate} Hz` +
      ' and its frames may differ from zarn render\'s', 'note');
    await play();
  } catch (error) {
    if (superseded()) return;
    showBusy('');
    showMessage(`${file.name}: cannot be played here (${error.message || 'not an audio file this browser decodes'})`);
  } finally {
    state.loadsRunning -= 1;
  }
}

async function play() {
  if (state.source !== 'file' || state.playing) return;
  const context = state.context;
  await context.resume();
  const node = new AudioBufferSourceNode(context, { buffer: state.buffer });
  node.connect(state.tap);
  state.tap.connect(context.destination);
  node.onended = () => {
    if (state.node === node) {
      state.node = null;
      state.playing = false;
      state.pausedAt = 0;
      updateControls();
    }
  };
  node.start(0, state.pausedAt);
  state.node = node;
  state.startedAt = context.currentTime - state.pausedAt;
  state.playing = true;
  updateControls();
}

function pause() {
  if (!state.playing) return;
  state.pausedAt = filePosition();
  const node = state.node;
  state.node = null;
  node.stop();
  node.disconnect();
  state.playing = false;
  updateControls();
}

function seek(seconds) {
  if (state.source !== 'file') return;
  const target = Math.max(0, Math.min(seconds, state.buffer.duration - 0.01));
  const wasPlaying = state.playing;
  pause();
  state.pausedAt = target;
  state.nextFrame = state.clock.frameAt(target);
  if (wasPlaying) play();
  updateControls();
}

function filePosition() {
  if (!state.buffer) return 0;
  return state.playing ? state.context.currentTime - state.startedAt : state.pausedAt;
}

async function listen(kind) {
  // Listening supersedes a file still loading.
  state.loads += 1;
  showBusy('');
  try {
    const stream = kind === 'mic'
      ? await navigator.mediaDevices.getUserMedia({ audio: { echoCancellation: false, noiseSuppression: false,
        autoGainControl: false } })
      : await navigator.mediaDevices.getDisplayMedia({ audio: true, video: true });
    if (stream.getAudioTracks().length === 0) {
      for (const track of stream.getTracks()) track.stop();
      showMessage('The shared tab sends no sound: choose a tab and tick "Share tab audio".');
      return;
    }
    for (const track of stream.getVideoTracks()) track.stop();
    const context = await audioContext();
    stopSound();
    await context.resume();
    state.stream = stream;
    state.source = 'live';
    state.buffer = null;
    // Live sound is only listened to: the tap is not connected to the speakers.
    new MediaStreamAudioSourceNode(context, { mediaStream: stream }).connect(state.tap);
    $('play').disabled = true;
    $('seek').disabled = true;
    showMessage('');
    updateControls();
  } catch (error) {
    const what = kind === 'mic' ? 'the microphone' : "a tab's sound";
    const refused = error && (error.name === 'NotAllowedError' || error.name === 'SecurityError');
    showMessage(refused ? `Permission to use ${what} was refused: allow it in the browser's site settings and try again.`
      : `Cannot listen to ${what}: ${error.message || error.name}`);
  }
}

// --- Frames ---------------------------------------------------------------------

// The channels of frame index of the file, or null past its end: copied into
// two arrays made once (only the last, shorter window of a file makes views).
const frameChannels = [new Float32Array(WINDOW), new Float32Array(WINDOW)];
function fileWindow(index) {
  const buffer = state.buffer;
  const first = state.clock.firstSample(index);
  if (first >= buffer.length) return null;
  const count = Math.min(WINDOW, buffer.length - first);
  for (let c = 0; c < 2; ++c) {
    const from = windowViews[c];
    const to = frameChannels[c];
    for (let k = 0; k < count; ++k) to[k] = from[first + k];
  }
  return count === WINDOW ? frameChannels : frameChannels.map((samples) => samples.subarray(0, count));
}

function renderFrame() {
  fitEngine();
  let channels = null;
  if (state.source === 'file') {
    // Every frame of the timeline up to now is drawn (at most a few behind:
    // a slow machine skips rather than falls further back).
    const due = state.clock.frameAt(filePosition());
    if (state.playing) {
      if (due - state.nextFrame > 4) state.nextFrame = due;
      if (state.nextFrame > due) return false;
    }
    channels = fileWindow(state.nextFrame);
    if (state.playing) state.nextFrame += 1;
  } else if (state.source === 'live') {
    channels = state.live;
  }
  const forced = state.presses;
  state.presses = 0;
  const started = performance.now();
  const pixels = state.engine.render(channels, forced);
  state.engineMs = state.engineMs * 0.9 + (performance.now() - started) * 0.1;
  state.picture.draw(pixels, state.engine.width, state.engine.height);
  return true;
}

function loop(now) {
  requestAnimationFrame(loop);
  // A paused file stays still; anything else keeps drawing.
  if (state.source === 'file' && !state.playing) {
    state.picture.draw(state.engine.pixels, state.engine.width, state.engine.height);
  } else if (!renderFrame()) {
    return;
  }
  state.frameTimes[state.frameCount % state.frameTimes.length] = now;
  state.frameCount += 1;
  if (state.frameCount % 15 === 0) {
    updateControls();
    if (state.showInfo) updateInfo();
  }
}

// --- Controls -------------------------------------------------------------------

const clock = (seconds) => `${Math.floor(seconds / 60)}:${String(Math.floor(seconds % 60)).padStart(2, '0')}`;

function updateControls() {
  $('play').textContent = state.playing ? 'Pause' : 'Play';
  if (state.source === 'file') {
    const position = filePosition();
    if (document.activeElement !== $('seek')) $('seek').value = String(position);
    $('time').textContent = `${clock(position)} / ${clock(state.buffer.duration)}`;
  } else {
    $('time').textContent = state.source === 'live' ? 'live' : '';
  }
  $('mic').setAttribute('aria-pressed', String(state.source === 'live' && state.stream?.getVideoTracks().length === 0));
}

function framesPerSecond() {
  const n = Math.min(state.frameCount, state.frameTimes.length);
  if (n < 2) return 0;
  const size = state.frameTimes.length;
  const last = state.frameTimes[(state.frameCount - 1) % size];
  const first = state.frameTimes[(state.frameCount - n) % size];
  return ((n - 1) * 1000) / (last - first);
}

function updateInfo() {
  const e = state.engine;
  $('info').textContent = [
    `${framesPerSecond().toFixed(1)} fps`,
    `engine ${state.engineMs.toFixed(2)} ms a frame`,
    `${e.width}x${e.height} (quality ${state.quality}, device pixel ratio ${window.devicePixelRatio || 1})`,
    `drawn with ${state.picture.kind}, look ${e.look}`,
    state.source === 'file' ? `${state.fileName}, ${state.buffer.sampleRate} Hz` : state.source,
    `zarn ${state.version}`,
  ].join('\n');
}

function toggleInfo() {
  state.showInfo = !state.showInfo;
  $('info').hidden = !state.showInfo;
  $('show-info').setAttribute('aria-pressed', String(state.showInfo));
  if (state.showInfo) updateInfo();
}

function pressMode() {
  state.presses = state.presses >= 10 ? 0 : state.presses + 1;
}

function snapshot() {
  const e = state.engine;
  const canvas = document.createElement('canvas');
  canvas.width = e.width;
  canvas.height = e.height;
  const context = canvas.getContext('2d');
  const image = context.createImageData(e.width, e.height);
  const pixels = e.pixels;
  swizzle(new Uint32Array(pixels.buffer, pixels.byteOffset, e.width * e.height), new Uint32Array(image.data.buffer));
  context.putImageData(image, 0, 0);
  canvas.toBlob((blob) => {
    const stamp = new Date().toISOString().replace(/[-:]/g, '').replace('T', '-').slice(0, 15);
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = `zarn-${stamp}.png`;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  }, 'image/png');
}

function buildParams() {
  const list = $('param-list');
  list.textContent = '';
  let group = '';
  for (const p of state.engine.params()) {
    if (!p.writable) continue;
    if (p.group !== group) {
      group = p.group;
      const title = document.createElement('h3');
      title.textContent = group;
      list.append(title);
    }
    const label = document.createElement('label');
    const name = document.createElement('span');
    name.textContent = p.name;
    const input = document.createElement('input');
    const shown = document.createElement('output');
    if (p.kind === 'bool') {
      input.type = 'checkbox';
      input.checked = p.value !== 0;
    } else {
      input.type = 'range';
      input.min = String(p.minimum);
      input.max = String(p.maximum);
      input.step = String(p.step > 0 ? p.step : p.kind === 'int' ? 1 : (p.maximum - p.minimum) / 100);
      input.value = String(p.value);
    }
    shown.textContent = p.kind === 'bool' ? '' : String(p.value);
    input.dataset.group = p.group;
    input.dataset.name = p.name;
    input.addEventListener('input', () => {
      const value = input.type === 'checkbox' ? Number(input.checked) : Number(input.value);
      state.engine.setParam(p.group, p.name, value);
      shown.textContent = input.type === 'checkbox' ? '' : String(value);
    });
    label.append(name, shown, input);
    list.append(label);
  }
}

function toggleParams() {
  const panel = $('params');
  panel.hidden = !panel.hidden;
  $('show-params').setAttribute('aria-pressed', String(!panel.hidden));
  if (!panel.hidden) buildParams();
}

// The menu of looks, each with its summary as its title, at the engine's look.
async function buildLooks() {
  const menu = $('look');
  for (const { name, summary } of await looks()) {
    const option = document.createElement('option');
    option.value = name;
    option.textContent = name;
    option.title = summary;
    menu.append(option);
  }
  menu.value = state.look;
}

function chooseLook(name) {
  try {
    state.engine.setLook(name);
    state.look = name;
  } catch (error) {
    showMessage(error.message);
    $('look').value = state.look;
  }
}

function toggleFullscreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else document.documentElement.requestFullscreen().catch((e) => showMessage(`No full screen: ${e.message}`));
}

function wireControls() {
  $('file').addEventListener('change', () => $('file').files[0] && openFile($('file').files[0]));
  $('mic').addEventListener('click', () => listen('mic'));
  $('tab').addEventListener('click', () => listen('tab'));
  $('play').addEventListener('click', () => (state.playing ? pause() : play()));
  $('seek').addEventListener('change', () => seek(Number($('seek').value)));
  $('quality').addEventListener('change', () => {
    state.quality = Number($('quality').value);
    fitEngine();
  });
  $('look').addEventListener('change', () => chooseLook($('look').value));
  $('mode').addEventListener('click', pressMode);
  $('show-params').addEventListener('click', toggleParams);
  $('snapshot').addEventListener('click', snapshot);
  $('show-info').addEventListener('click', toggleInfo);
  $('fullscreen').addEventListener('click', toggleFullscreen);
  window.addEventListener('keydown', (event) => {
    if (event.target instanceof HTMLInputElement && event.target.type !== 'range') return;
    const keys = {
      ' ': () => (state.playing ? pause() : play()),
      m: pressMode, s: snapshot, i: toggleInfo, p: toggleParams, f: toggleFullscreen,
      ArrowLeft: () => seek(filePosition() - 10), ArrowRight: () => seek(filePosition() + 10),
    };
    const action = keys[event.key.length === 1 ? event.key.toLowerCase() : event.key];
    if (action) {
      event.preventDefault();
      action();
    }
  });
  const drop = $('drop');
  window.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.hidden = false;
  });
  window.addEventListener('dragleave', (event) => event.relatedTarget === null && (drop.hidden = true));
  window.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.hidden = true;
    const file = event.dataTransfer.files[0];
    if (file) openFile(file);
  });
  let idle = 0;
  window.addEventListener('pointermove', () => {
    document.body.classList.remove('idle');
    clearTimeout(idle);
    idle = setTimeout(() => document.body.classList.add('idle'), 3000);
  });
}

// For tests and scripts: the first frames of the open file drawn by a fresh
// engine at the page's seed and look, as `zarn render --fps fps` draws them.
async function renderFileFrames(count, fps, width, height) {
  const engine = await createEngine({ width, height, seed: state.seed });
  engine.setLook(state.look);
  const frames = [];
  const buffer = state.buffer;
  const clock = await frameClock(buffer.sampleRate, fps);
  for (let i = 0; i < count; ++i) {
    const first = clock.firstSample(i);
    const end = Math.min(first + WINDOW, buffer.length);
    const channels = [windowViews[0].subarray(first, end), windowViews[1].subarray(first, end)];
    frames.push(engine.render(channels, 0).slice());
  }
  engine.destroy();
  return frames;
}

async function start() {
  const missing = missingFeature();
  if (missing) {
    showMessage(missing);
    return;
  }
  const [width, height] = wantedSize();
  state.engine = await createEngine({ width, height, seed: state.seed });
  state.look = await defaultLook();
  state.engine.setLook(state.look);
  state.version = await version();
  await buildLooks();
  state.picture = createPicture($('picture'));
  wireControls();
  window.addEventListener('resize', fitEngine);
  requestAnimationFrame(loop);
  window.zarnPage = { state, play, pause, seek, openFile, renderFileFrames, filePosition };
  document.body.dataset.ready = 'true';
}

start().catch((error) => showMessage(`Zarn cannot start: ${error.message}`));
