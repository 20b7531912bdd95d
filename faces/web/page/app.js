// The page: sound from a file, the microphone or a browser tab, through an
// AudioWorklet, and the engine drawing a frame for every display frame.
//
// A file is read at its own sample rate and each frame takes its window of
// samples by the library's frame clock, as `zarn render --fps` does, so a file
// gives the frames the command gives (fps is the display's, 60 unless the
// page says otherwise). A WAV file is read a piece at a time, so it may last
// hours; other files are decoded whole by the browser, and refused at once
// when they would not fit (DECODED_SAMPLES_MOST). Live sound gives each frame
// the latest window.
// The engine draws with the look of the menu, the library's default look first.
import {
  createEngine, defaultLook, frameClock, lookFileLimit, looks, missingFeature, sampleWindow, version,
} from './zarn.js';
import { soundFacts } from './audio-file.js';
import { DecodedSound, StreamedSound } from './file-sound.js';
import { createPicture, swizzle } from './picture.js';
import { readWavHeader, WavFile } from './wav-file.js';

const WINDOW = await sampleWindow().catch(() => 0); // 0 where the engine cannot load: start() says why
const FPS = 60;
// The browser decodes a file whole into floats of every channel (and cannot
// decode much more: two hours of stereo fail in Chromium): the page takes
// files of at most this many samples in all, an hour of 48 kHz stereo, 1.4 GB.
const DECODED_SAMPLES_MOST = 60 * 60 * 48000 * 2;
const LIMIT_TEXT = 'WAV files play at any length; files the browser decodes (MP3, Ogg, Opus, FLAC, M4A, WebM...)'
  + ' up to an hour of 48 kHz stereo';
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
  // The file: its sound (file-sound.js), and where playback stands.
  sound: null,
  fileName: '',
  playing: false, // asked to play: the sound starts once its first samples are read
  playTurns: 0, // each play and pause takes the next; a play started in an earlier turn stops
  startedAt: 0, // context time at which sample 0 would have played
  pausedAt: 0, // seconds into the file while paused
  playback: null, // the sound's playback: {startedAt, stop()}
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
  state.playTurns += 1;
  if (state.playback) {
    state.playback.stop();
    state.playback = null;
  }
  if (state.stream) {
    for (const track of state.stream.getTracks()) track.stop();
    state.stream = null;
  }
  if (state.tap) state.tap.disconnect();
  state.playing = false;
}

// A WAV file is read as it plays; any other is decoded whole by the browser,
// after a look at its header that refuses one too long for that at once.
async function openFile(file) {
  const load = ++state.loads;
  const superseded = () => load !== state.loads;
  state.loadsRunning += 1;
  showMessage(''); // what was said of the file before no longer holds
  showBusy(`Opening ${file.name}…`);
  try {
    const header = await readWavHeader(file);
    if (superseded()) return;
    let sound;
    let note = '';
    if (header) {
      await audioContext(header.rate);
      sound = new StreamedSound(new WavFile(file, header));
      if (sound.wav.mixedDown) {
        note = `${file.name} has ${sound.wav.channels} channels: the engine hears them mixed down to two, as with zarn render`;
      }
    } else {
      const facts = await soundFacts(file);
      if (superseded()) return;
      refuseTooLong(facts);
      const context = await audioContext(facts.rate || undefined);
      if (superseded()) return;
      showBusy(`Decoding ${file.name}…`);
      const bytes = await file.arrayBuffer();
      if (superseded()) return;
      sound = new DecodedSound(await decode(context, bytes, facts));
      if (!facts.rate) {
        note = `${file.name}: its sample rate is not read here, so it plays at ${context.sampleRate} Hz` +
          ' and its frames may differ from zarn render\'s';
      }
    }
    if (superseded()) return;
    if (sound.length === 0) throw new Error('it holds no sound');
    const clock = await frameClock(sound.sampleRate, FPS);
    if (superseded()) return;
    stopSound();
    state.source = 'file';
    state.sound = sound;
    state.clock = clock;
    state.fileName = file.name;
    state.pausedAt = 0;
    state.nextFrame = 0;
    $('seek').max = String(sound.duration);
    $('seek').disabled = false;
    $('play').disabled = false;
    showBusy('');
    showMessage(note, 'note');
    await play();
  } catch (error) {
    if (superseded()) return;
    showBusy('');
    showMessage(`${file.name}: cannot be played here (${error.message || 'not an audio file this browser decodes'})`);
  } finally {
    state.loadsRunning -= 1;
  }
}

// A file's length for a message: "2 h 05 min" or "7 min 03 s".
function lengthText(seconds) {
  const whole = Math.round(seconds);
  const two = (n) => String(n).padStart(2, '0');
  const [hours, mins, secs] = [Math.floor(whole / 3600), Math.floor((whole % 3600) / 60), whole % 60];
  return hours > 0 ? `${hours} h ${two(mins)} min` : `${mins} min ${two(secs)} s`;
}

// Refuses, before decoding, a file whose header says it is longer than the
// browser may decode here (a rate or channel count it does not say is taken
// as the usual one).
function refuseTooLong({ rate, seconds, channels }) {
  const samples = seconds * (rate || 48000) * (channels || 2);
  if (samples > DECODED_SAMPLES_MOST) {
    const what = `${lengthText(seconds)}${channels ? `, ${channels} channels` : ''}${rate ? ` at ${rate} Hz` : ''}`;
    throw new Error(`too long for the browser to decode: ${what}; ${LIMIT_TEXT}`);
  }
}

// The browser's decoder says no more than that it failed, which is also
// how it fails for a file too long for it: the limit is said with it.
async function decode(context, bytes, facts) {
  try {
    return await context.decodeAudioData(bytes);
  } catch (error) {
    const length = facts.seconds ? `, ${lengthText(facts.seconds)}` : '';
    throw new Error(`${error.message || 'not an audio file this browser decodes'}${length}; ${LIMIT_TEXT}`);
  }
}

async function play() {
  if (state.source !== 'file' || state.playing) return;
  const { context, sound } = state;
  const turn = ++state.playTurns;
  state.playing = true;
  updateControls();
  await context.resume();
  state.tap.connect(context.destination);
  const ended = () => {
    if (state.playback === playback) {
      state.playback = null;
      state.playing = false;
      state.pausedAt = 0;
      updateControls();
    }
  };
  const from = Math.min(Math.floor(state.pausedAt * sound.sampleRate), sound.length - 1);
  let playback = null;
  try {
    playback = await sound.play(context, state.tap, from, ended,
      () => turn === state.playTurns && state.sound === sound);
  } catch (error) {
    if (turn !== state.playTurns) return;
    state.playing = false;
    showMessage(`${state.fileName}: cannot be read any more (${error.message})`);
    updateControls();
    return;
  }
  if (turn !== state.playTurns || state.sound !== sound) {
    if (playback) playback.stop();
    return;
  }
  state.playback = playback;
  state.startedAt = playback.startedAt;
  updateControls();
}

function pause() {
  if (!state.playing) return;
  state.pausedAt = filePosition();
  state.playTurns += 1;
  if (state.playback) {
    state.playback.stop();
    state.playback = null;
  }
  state.playing = false;
  updateControls();
}

function seek(seconds) {
  if (state.source !== 'file') return;
  const target = Math.max(0, Math.min(seconds, state.sound.duration - 0.01));
  const wasPlaying = state.playing;
  pause();
  state.pausedAt = target;
  state.nextFrame = state.clock.frameAt(target);
  if (wasPlaying) play();
  updateControls();
}

// Seconds into the file: from the context's clock while the sound plays, and
// where it stopped (or is about to start) otherwise.
function filePosition() {
  if (!state.sound) return 0;
  return state.playback ? state.context.currentTime - state.startedAt : state.pausedAt;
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
    state.sound = null;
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

// The two channels of frame index of the file, copied into two arrays made
// once (empty past its end), or null while they are being read.
const frameChannels = [new Float32Array(WINDOW), new Float32Array(WINDOW)];
function fileWindow(index) {
  return state.sound.window(state.clock.firstSample(index), WINDOW, frameChannels);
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
    if (channels === null) {
      if (state.sound.failure) {
        pause();
        showMessage(`${state.fileName}: cannot be read any more (${state.sound.failure.message})`);
        state.sound.failure = null;
      }
      return false;
    }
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
    $('time').textContent = `${clock(position)} / ${clock(state.sound.duration)}`;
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
    state.source === 'file' ? `${state.fileName}, ${state.sound.sampleRate} Hz` : state.source,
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
  if (state.engine) state.presses = state.engine.forcedModeAfter(state.presses);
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

// A look file sets the engine's look and parameters, as zarn render --look
// FILE does; a refusal is the library's line, on the page and its console.
async function openLookFile(file) {
  const limit = await lookFileLimit();
  // No more of it than a look file may hold, and a byte over for the library to refuse.
  const bytes = new Uint8Array(await file.slice(0, limit + 1).arrayBuffer());
  try {
    state.engine.loadLook(bytes, file.name);
    state.look = state.engine.look;
    $('look').value = state.look;
    if (!$('params').hidden) buildParams();
    showMessage(`look file ${file.name}: look ${state.look}`, 'note');
  } catch (error) {
    console.warn(error.message);
    showMessage(error.message);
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
  $('look-file').addEventListener('change', () => {
    const file = $('look-file').files[0];
    $('look-file').value = '';
    if (file) openLookFile(file);
  });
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
// engine at the page's seed and look, as `zarn render --fps fps` draws them,
// or from sample start on, as `zarn render --start --preroll 0` does.
async function renderFileFrames(count, fps, width, height, start = 0) {
  const engine = await createEngine({ width, height, seed: state.seed });
  engine.setLook(state.look);
  const frames = [];
  const sound = state.sound;
  const clock = await frameClock(sound.sampleRate, fps);
  for (let i = 0; i < count; ++i) {
    const channels = await sound.read(start + clock.firstSample(i), WINDOW);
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
  $('open').title = `Open an audio file (or drop one on the page). ${LIMIT_TEXT}.`;
  $('drop').textContent = `Drop an audio file to play it. ${LIMIT_TEXT}.`;
  wireControls();
  window.addEventListener('resize', fitEngine);
  requestAnimationFrame(loop);
  window.zarnPage = { state, play, pause, seek, openFile, renderFileFrames, filePosition };
  document.body.dataset.ready = 'true';
}

start().catch((error) => showMessage(`Zarn cannot start: ${error.message}`));
