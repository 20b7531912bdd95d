// WAV files read as `zarn render` reads them, a piece at a time.
//
// Only the header is read when a file opens; samples are read from the File
// (Blob.slice) by sample number as frames and playback need them, so a file
// of hours costs what a song does. Their floats are the command's: a 16-bit
// sample s is s / 32768 (the browser's own WAV decoder divides the positive
// ones by 32767, which would change frames), 24 and 32 bits are scaled by
// 2^-31 in float, and more than two channels are mixed down by the
// command's matrix (mix-down.js). The header is read as FFmpeg reads it:
// plain and extensible PCM and float, RF64's 64-bit sizes, and a data size
// of 0 or 0xFFFFFFFF meaning "to the end of the file".
import { channelMask, mixDown, mixDownPlan } from './mix-down.js';

const HEAD_BYTES = 1 << 16; // read at once; chunks beyond it are read one header at a time
const MOST_CHUNKS = 4096; // a header of more chunks before its samples is not read here

// Each format: the bytes of a sample and its float (or double) at a byte.
const SAMPLE_FORMATS = {
  '1:8': [1, (view, at) => (view.getUint8(at) - 128) / 128],
  '1:16': [2, (view, at) => view.getInt16(at, true) / 32768],
  // FFmpeg decodes 24 bits into the top of 32: the same scale as 32 bits.
  '1:24': [3, (view, at) => (view.getUint8(at) | (view.getUint8(at + 1) << 8) | (view.getInt8(at + 2) << 16)) / 8388608],
  '1:32': [4, (view, at) => Math.fround(view.getInt32(at, true)) / 2147483648],
  '3:32': [4, (view, at) => view.getFloat32(at, true)],
  '3:64': [8, (view, at) => view.getFloat64(at, true)],
};

const text = (bytes, at, length) => String.fromCharCode(...bytes.subarray(at, at + length));

// Reads from a File: the first HEAD_BYTES held, anything else sliced.
async function bytesAt(file, head, at, length) {
  if (at + length <= head.length) return head.subarray(at, at + length);
  return new Uint8Array(await file.slice(at, at + length).arrayBuffer());
}

// The format and the place of the samples of a WAV file, or null for a file
// that is no WAV of the formats read here (the browser's decoder then tries).
// {tag, bits, channels, rate, mask, dataStart, dataBytes}
export async function readWavHeader(file) {
  const head = new Uint8Array(await file.slice(0, HEAD_BYTES).arrayBuffer());
  const riff = text(head, 0, 4);
  if (head.length < 12 || (riff !== 'RIFF' && riff !== 'RF64') || text(head, 8, 4) !== 'WAVE') return null;
  let format = null;
  let longDataBytes = -1; // RF64's size of the samples
  for (let at = 12, chunks = 0; at + 8 <= file.size && chunks < MOST_CHUNKS; ++chunks) {
    const header = await bytesAt(file, head, at, 8);
    const id = text(header, 0, 4);
    const size = new DataView(header.buffer, header.byteOffset, 8).getUint32(4, true);
    if (id === 'ds64' && riff === 'RF64') {
      const body = await bytesAt(file, head, at + 8, 16);
      if (body.length === 16) longDataBytes = Number(new DataView(body.buffer, body.byteOffset, 16).getBigUint64(8, true));
    } else if (id === 'fmt ') {
      format = parseFormat(await bytesAt(file, head, at + 8, Math.min(size, 40)));
      if (!format) return null;
    } else if (id === 'data') {
      if (!format) return null; // FFmpeg wants the format first too
      const start = at + 8;
      const rest = file.size - start;
      let dataBytes = longDataBytes >= 0 ? longDataBytes : size;
      if (longDataBytes < 0 && (size === 0 || size === 0xffffffff)) dataBytes = rest;
      return { ...format, dataStart: start, dataBytes: Math.min(dataBytes, rest) };
    }
    at += 8 + size + (size & 1);
  }
  return null;
}

function parseFormat(body) {
  if (body.length < 16) return null;
  const view = new DataView(body.buffer, body.byteOffset, body.length);
  let tag = view.getUint16(0, true);
  let mask = 0;
  if (tag === 0xfffe && body.length >= 40) {
    mask = view.getUint32(20, true);
    tag = view.getUint16(24, true); // the first two bytes of the sub-format's GUID
  }
  const format = { tag, channels: view.getUint16(2, true), rate: view.getUint32(4, true), bits: view.getUint16(14, true) };
  if (!SAMPLE_FORMATS[`${tag}:${format.bits}`] || format.channels < 1 || format.rate < 1) return null;
  return { ...format, mask: channelMask(format.channels, mask) };
}

// A WAV file's samples by number, as two channels: {sampleRate, length,
// channels (the file's), mixedDown, read(first, count)}.
export class WavFile {
  constructor(file, header) {
    this.file = file;
    this.header = header;
    const [width, read] = SAMPLE_FORMATS[`${header.tag}:${header.bits}`];
    this.width = width;
    this.readSample = read;
    this.frameBytes = width * header.channels;
    this.sampleRate = header.rate;
    this.channels = header.channels;
    this.length = Math.floor(header.dataBytes / this.frameBytes);
    this.double = header.tag === 3 && header.bits === 64;
    // The command mixes more than two channels down when their layout has a
    // matrix and otherwise takes the first two, as this does.
    this.plan = mixDownPlan(header.channels, header.mask, this.double);
    this.mixedDown = this.plan !== null;
  }

  // The samples first .. first + count - 1 (fewer at the end) as
  // [left, right] Float32Arrays; a mono file gives its channel twice.
  async read(first, count) {
    const frames = Math.max(0, Math.min(count, this.length - first));
    const start = this.header.dataStart + first * this.frameBytes;
    const bytes = await this.file.slice(start, start + frames * this.frameBytes).arrayBuffer();
    const view = new DataView(bytes);
    const got = Math.min(frames, Math.floor(bytes.byteLength / this.frameBytes));
    const left = new Float32Array(got);
    const right = new Float32Array(got);
    const channels = this.channels;
    if (this.plan) {
      const samples = new (this.double ? Float64Array : Float32Array)(got * channels);
      for (let i = 0, at = 0; i < samples.length; ++i, at += this.width) samples[i] = this.readSample(view, at);
      mixDown(this.plan, samples, channels, got, left, right);
    } else {
      const second = channels > 1 ? this.width : 0;
      for (let n = 0, at = 0; n < got; ++n, at += this.frameBytes) {
        left[n] = this.readSample(view, at);
        right[n] = this.readSample(view, at + second);
      }
    }
    return [left, right];
  }
}
