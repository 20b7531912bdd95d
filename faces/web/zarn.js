// Zarn in the browser: the engine's C API (include/zarn/zarn.h) as a small ES
// module. The engine is the same code as the native library, compiled to
// WebAssembly: the same samples, size and seed give the same frames.
//
//   import { createEngine } from './zarn.js';
//   const engine = await createEngine({ width: 640, height: 360, seed: 1 });
//   const pixels = engine.render([left, right]);   // Float32Arrays, +-1.0, up to engine.window samples
//   // pixels: Uint8Array of width*height*4 bytes, blue, green, red, unused per pixel
//   engine.setParam('Bright Flash', 'Flash Intensity', 120);
//   engine.setLook(await defaultLook());            // engines start 'exact': the engine's own picture
//   engine.destroy();
//
//   for (const { name, summary } of await looks()) ...  // the looks the engine has
//
//   const clock = await frameClock(44100, 30000, 1001);   // which samples make which frame
//   const first = clock.firstSample(i);                   // frame i's window starts here
//
// The pixel view lives in the engine's memory: read it before the next call.
import loadZarnEngine from './zarn-engine.js';

const INFO_BYTES = 48; // sizeof(zarn_param_info): name, kind, writable, then four doubles from byte 16
let modulePromise = null;

// Loads and compiles the WebAssembly once per page. Rejects with a clear
// message where the browser cannot run it (no WebAssembly SIMD, say).
export function loadModule() {
  if (modulePromise === null) {
    const missing = missingFeature();
    modulePromise = missing ? Promise.reject(new Error(missing)) : loadZarnEngine();
  }
  return modulePromise;
}

// Why this browser cannot run the engine, or '' when it can.
export function missingFeature() {
  if (typeof WebAssembly !== 'object') {
    return 'This browser has no WebAssembly.';
  }
  // The smallest module that uses a 128-bit vector: (func (result v128) i32.const 0 i8x16.splat)
  const simdProbe = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1,
    8, 0, 65, 0, 253, 15, 253, 98, 11]);
  if (!WebAssembly.validate(simdProbe)) {
    return 'This browser has no WebAssembly SIMD, which Zarn needs: use a current Chrome, Edge, Firefox or Safari.';
  }
  return '';
}

const RESULT_TEXT = (m, code) => m.UTF8ToString(m._zarn_result_text(code));

export class ZarnError extends Error {}

// One engine: a frame size, a seed and its own state. Make it with createEngine.
export class Engine {
  constructor(m, width, height, seed) {
    this._m = m;
    this._handle = m._zarn_create(width, height, seed >>> 0);
    if (this._handle === 0) {
      throw new ZarnError(`cannot make an engine of ${width}x${height}`);
    }
    // Buffers shared with the engine, made once: two channels of a window of
    // floats, the two channel pointers, a parameter record and the frame.
    const window = m._zarn_web_sample_window();
    this.window = window;
    this._samples = m._malloc(2 * window * 4 + 8 + INFO_BYTES);
    this._pointers = this._samples + 2 * window * 4;
    this._info = this._pointers + 8;
    m.HEAP32[this._pointers >> 2] = this._samples;
    m.HEAP32[(this._pointers >> 2) + 1] = this._samples + window * 4;
    this._frame = 0;
    this._view = null;
    this._allocateFrame(width, height);
  }

  get width() {
    return this._width;
  }

  get height() {
    return this._height;
  }

  // Draws the next frame from up to a window of samples of each channel (an array of
  // one or two Float32Arrays, or null for silence). forcedMode 1..10 presses
  // the force-mode button. Returns the frame, blue, green, red, unused.
  render(channels, forcedMode = 0) {
    const m = this._m;
    let count = 0;
    let channelCount = 0;
    if (channels && channels.length > 0) {
      channelCount = Math.min(channels.length, 2);
      count = this.window;
      for (let c = 0; c < channelCount; ++c) {
        const data = channels[c];
        count = Math.min(count, data.length);
      }
      for (let c = 0; c < channelCount; ++c) {
        const data = channels[c];
        m.HEAPF32.set(data.length > count ? data.subarray(0, count) : data, (this._samples >> 2) + c * this.window);
      }
    }
    const result = m._zarn_render(this._handle, channelCount > 0 ? this._pointers : 0, channelCount, count,
      forcedMode | 0, this._frame);
    if (result !== 0) {
      throw new ZarnError(RESULT_TEXT(m, result));
    }
    return this.pixels;
  }

  // The last frame drawn (blue, green, red, unused), a view into the engine.
  get pixels() {
    const m = this._m;
    if (this._view === null || this._view.buffer !== m.HEAPU8.buffer) {
      this._view = new Uint8Array(m.HEAPU8.buffer, this._frame, this._width * this._height * 4);
    }
    return this._view;
  }

  resize(width, height) {
    const result = this._m._zarn_resize(this._handle, width, height);
    if (result !== 0) {
      throw new ZarnError(RESULT_TEXT(this._m, result));
    }
    this._allocateFrame(width, height);
  }

  // The published parameters: [{group, name, kind: 'int'|'float'|'bool',
  // writable, value, minimum, maximum, step}], spacers left out.
  params() {
    const m = this._m;
    const list = [];
    const groups = m._zarn_param_group_count(this._handle);
    for (let g = 0; g < groups; ++g) {
      const group = m.UTF8ToString(m._zarn_param_group_name(this._handle, g));
      const count = m._zarn_param_count(this._handle, g);
      for (let i = 0; i < count; ++i) {
        if (m._zarn_param_get(this._handle, g, i, this._info) !== 0) {
          continue;
        }
        const at = this._info >> 2;
        const doubles = this._info >> 3;
        list.push({
          group,
          name: m.UTF8ToString(m.HEAP32[at]),
          kind: ['int', 'float', 'bool'][m.HEAP32[at + 1]] ?? 'float',
          writable: m.HEAP32[at + 2] !== 0,
          value: m.HEAPF64[doubles + 2],
          minimum: m.HEAPF64[doubles + 3],
          maximum: m.HEAPF64[doubles + 4],
          step: m.HEAPF64[doubles + 5],
        });
      }
    }
    return list;
  }

  // Loads a look file's bytes (a Uint8Array), named fileName in its refusals:
  // its look and parameters, checked whole first. A refusal throws with the
  // library's line, "FILE:LINE: reason", and leaves the engine as it was.
  loadLook(bytes, fileName) {
    const m = this._m;
    const text = m._malloc(Math.max(bytes.length, 1));
    m.HEAPU8.set(bytes, text);
    const nameBytes = m.lengthBytesUTF8(String(fileName)) + 1;
    const name = m._malloc(nameBytes);
    m.stringToUTF8(String(fileName), name, nameBytes);
    const errorBytes = 1024;
    const error = m._malloc(errorBytes);
    const result = m._zarn_load_look(this._handle, text, bytes.length, name, error, errorBytes);
    const message = m.UTF8ToString(error);
    m._free(error);
    m._free(name);
    m._free(text);
    if (result !== 0) {
      throw new ZarnError(message || RESULT_TEXT(m, result));
    }
  }

  // The forced mode for render after more presses of the force-mode button
  // from mode: 1, 2, ... 10 presses, and an eleventh is no request again.
  forcedModeAfter(mode, presses = 1) {
    return this._m._zarn_forced_mode_press(mode | 0, BigInt(presses));
  }

  // The name of the engine's look.
  get look() {
    return this._m.UTF8ToString(this._m._zarn_get_look(this._handle));
  }

  // Sets the look by name and starts it afresh: the next frame is its first.
  // An unknown name throws, and the engine keeps its look.
  setLook(name) {
    const m = this._m;
    const bytes = m.lengthBytesUTF8(String(name)) + 1;
    const text = m._malloc(bytes);
    m.stringToUTF8(String(name), text, bytes);
    const result = m._zarn_set_look(this._handle, text);
    m._free(text);
    if (result !== 0) {
      throw new ZarnError(`look ${name}: ${RESULT_TEXT(m, result)}`);
    }
  }

  setParam(group, name, value) {
    const m = this._m;
    const groupBytes = m.lengthBytesUTF8(group) + 1;
    const nameBytes = m.lengthBytesUTF8(name) + 1;
    const text = m._malloc(groupBytes + nameBytes);
    m.stringToUTF8(group, text, groupBytes);
    m.stringToUTF8(name, text + groupBytes, nameBytes);
    const result = m._zarn_param_set(this._handle, text, text + groupBytes, Number(value));
    m._free(text);
    if (result !== 0) {
      throw new ZarnError(`${group}/${name}: ${RESULT_TEXT(m, result)}`);
    }
  }

  destroy() {
    if (this._handle !== 0) {
      this._m._zarn_destroy(this._handle);
      this._m._free(this._samples);
      this._m._free(this._frame);
      this._handle = 0;
    }
  }

  _allocateFrame(width, height) {
    const m = this._m;
    const frame = m._malloc(width * height * 4);
    if (frame === 0) {
      throw new ZarnError(`no memory for a ${width}x${height} frame`);
    }
    if (this._frame !== 0) {
      m._free(this._frame);
    }
    this._frame = frame;
    this._width = width;
    this._height = height;
    this._view = null;
  }
}

// A new engine for frames of width x height pixels; the same seed, samples
// and calls give the same frames as the native library.
export async function createEngine({ width, height, seed = 1 } = {}) {
  const m = await loadModule();
  return new Engine(m, width, height, seed);
}

// The engine library's version, "major.minor.patch".
export async function version() {
  const m = await loadModule();
  return m.UTF8ToString(m._zarn_version_string());
}

// The library's frame clock for a stream at rate samples a second shown
// fpsNum/fpsDen times a second: the functions of zarn.h's frame clock, called
// in the engine itself, so the page draws a file's frames from the samples the
// zarn command draws them from. Frame numbers and sample counts are Numbers.
export class FrameClock {
  constructor(m, rate, fpsNum, fpsDen) {
    this._m = m;
    this.rate = rate;
    this.fpsNum = fpsNum;
    this.fpsDen = fpsDen;
  }

  // The first sample of frame index's window.
  firstSample(index) {
    return Number(this._m._zarn_frame_first_sample(this.rate, this.fpsNum, this.fpsDen, BigInt(index)));
  }

  // The frames a stream of sampleCount samples lasts.
  frameCount(sampleCount) {
    return Number(this._m._zarn_frame_count(this.rate, this.fpsNum, this.fpsDen, BigInt(sampleCount)));
  }

  // The frame on screen seconds after the stream's start (0 before it).
  frameAt(seconds) {
    const nanoseconds = BigInt(Math.max(0, Math.floor(seconds * 1e9)));
    return Number(this._m._zarn_frame_at_time_ns(this.fpsNum, this.fpsDen, nanoseconds));
  }
}

export async function frameClock(rate, fpsNum, fpsDen = 1) {
  const m = await loadModule();
  if (m._zarn_frame_first_sample(rate, fpsNum, fpsDen, 0n) < 0n) {
    throw new ZarnError(`no frame clock for ${rate} Hz at ${fpsNum}/${fpsDen} frames a second`);
  }
  return new FrameClock(m, rate, fpsNum, fpsDen);
}

// The looks the engine has, exact first: [{name, summary}].
export async function looks() {
  const m = await loadModule();
  const list = [];
  for (let i = 0; i < m._zarn_look_count(); ++i) {
    list.push({ name: m.UTF8ToString(m._zarn_look_name(i)), summary: m.UTF8ToString(m._zarn_look_summary(i)) });
  }
  return list;
}

// The name of the look the project's programs start with (engines start exact).
export async function defaultLook() {
  const m = await loadModule();
  return m.UTF8ToString(m._zarn_web_default_look());
}

// The most bytes a look file may hold.
export async function lookFileLimit() {
  const m = await loadModule();
  return m._zarn_web_look_file_limit();
}

// The most samples of each channel one frame is drawn from.
export async function sampleWindow() {
  const m = await loadModule();
  return m._zarn_web_sample_window();
}
