// A file's sound as the page uses it: two channels of samples by number for
// the frames, and its playback through a Web Audio graph.
//
// Both kinds give {sampleRate, length, duration, window(first, count, into),
// read(first, count), play(context, output, from, onEnded)}:
// - StreamedSound: a WAV file read a piece at a time (wav-file.js). The
//   pieces near the frames and the playback are held, the rest stays in the
//   file; playback is the pieces scheduled one after another, each an
//   AudioBuffer of its own, a few seconds ahead.
// - DecodedSound: a file the browser decoded whole (an AudioBuffer). Of more
//   than two channels, 5.1 and 7.1 are mixed down for the frames by the same
//   matrix as a WAV's, in Web Audio's order of their channels (the front
//   three, the low frequencies, then the surrounds); other counts give their
//   first two, as nothing tells which channel is where.
import { mixDown, mixDownPlan } from './mix-down.js';

const PIECE = 1 << 17; // samples: about 3 s at 44.1 kHz
const PIECES_HELD = 8;
const AHEAD_SECONDS = 6; // playback keeps this much scheduled
const SCHEDULE_EVERY_MS = 250;
const DECODED_LAYOUTS = { 6: 0x60f, 8: 0x63f }; // channel masks of 5.1 and 7.1
const START_DELAY = 0.05; // seconds from play() to the first sample, so every piece is on time

// The context time of the first sample frame at or after seconds from now,
// on a whole sample (a start between samples is interpolated).
function startTime(context) {
  const rate = context.sampleRate;
  return Math.ceil((context.currentTime + START_DELAY) * rate) / rate;
}

export class StreamedSound {
  constructor(wav) {
    this.wav = wav;
    this.sampleRate = wav.sampleRate;
    this.length = wav.length;
    this.duration = wav.length / wav.sampleRate;
    this.pieces = new Map(); // index -> [left, right], or a Promise of them while read
    this.failure = null; // the error of the last read that failed (the file went away or changed)
  }

  // Reads piece index (once), keeping PIECES_HELD of them, the nearest to
  // the last one asked for.
  piece(index) {
    const held = this.pieces.get(index);
    if (held) return held;
    const reading = this.wav.read(index * PIECE, PIECE).then((channels) => {
      if (this.pieces.get(index) === reading) this.pieces.set(index, channels);
      return channels;
    }, (error) => {
      this.pieces.delete(index);
      this.failure = error;
      throw error;
    });
    reading.catch(() => {}); // told through failure to those that do not wait for it
    this.pieces.set(index, reading);
    if (this.pieces.size > PIECES_HELD) {
      const farthest = [...this.pieces.keys()].reduce((a, b) => (Math.abs(b - index) > Math.abs(a - index) ? b : a));
      this.pieces.delete(farthest);
    }
    return reading;
  }

  // Copies samples first .. first + count - 1 into the two arrays of into
  // and gives them (shortened at the end); null while they are being read.
  window(first, count, into) {
    count = Math.max(0, Math.min(count, this.length - first));
    for (let done = 0; done < count;) {
      const index = Math.floor((first + done) / PIECE);
      const piece = this.piece(index);
      if (piece instanceof Promise) return null;
      const from = first + done - index * PIECE;
      const take = Math.min(count - done, PIECE - from);
      for (let c = 0; c < 2; ++c) into[c].set(piece[c].subarray(from, from + take), done);
      done += take;
    }
    return into.map((samples) => (samples.length === count ? samples : samples.subarray(0, count)));
  }

  // The samples first .. first + count - 1 in fresh arrays, once read.
  async read(first, count) {
    count = Math.max(0, Math.min(count, this.length - first));
    const into = [new Float32Array(count), new Float32Array(count)];
    for (let done = 0; done < count;) {
      const index = Math.floor((first + done) / PIECE);
      const piece = await this.piece(index);
      const from = first + done - index * PIECE;
      const take = Math.min(count - done, PIECE - from);
      for (let c = 0; c < 2; ++c) into[c].set(piece[c].subarray(from, from + take), done);
      done += take;
    }
    return into;
  }

  // Plays from sample from into output; onEnded after the last sample.
  // Returns {startedAt: the context time of sample 0, stop()}, once the first
  // piece is read, or null when stillWanted() says by then that the playback
  // is no longer wanted (a pause or a seek while the piece was read): it then
  // schedules nothing, so two playbacks never overlap.
  async play(context, output, from, onEnded, stillWanted = () => true) {
    await this.piece(Math.floor(from / PIECE));
    if (!stillWanted()) return null;
    const startedAt = startTime(context) - from / this.sampleRate;
    const nodes = new Set();
    let next = from; // the first sample not yet scheduled
    const schedule = () => {
      const heard = Math.max(0, (context.currentTime - startedAt) * this.sampleRate);
      while (next < this.length && next < heard + AHEAD_SECONDS * this.sampleRate) {
        const index = Math.floor(next / PIECE);
        const piece = this.piece(index);
        if (piece instanceof Promise) return; // the next tick schedules it
        const offset = next - index * PIECE;
        const buffer = new AudioBuffer({ numberOfChannels: 2, length: piece[0].length - offset,
          sampleRate: this.sampleRate });
        buffer.copyToChannel(piece[0].subarray(offset), 0);
        buffer.copyToChannel(piece[1].subarray(offset), 1);
        const node = new AudioBufferSourceNode(context, { buffer });
        node.connect(output);
        node.start(startedAt + next / this.sampleRate);
        next += buffer.length;
        const last = next >= this.length;
        nodes.add(node);
        node.onended = () => {
          nodes.delete(node);
          node.disconnect();
          if (last) onEnded();
        };
      }
    };
    schedule();
    const timer = setInterval(schedule, SCHEDULE_EVERY_MS);
    return {
      startedAt,
      stop() {
        clearInterval(timer);
        for (const node of nodes) {
          node.onended = null;
          node.stop();
          node.disconnect();
        }
        nodes.clear();
      },
    };
  }
}

export class DecodedSound {
  constructor(buffer) {
    this.buffer = buffer;
    this.sampleRate = buffer.sampleRate;
    this.length = buffer.length;
    this.duration = buffer.duration;
    const count = buffer.numberOfChannels;
    this.channels = Array.from({ length: count }, (_, c) => buffer.getChannelData(c));
    this.plan = mixDownPlan(count, DECODED_LAYOUTS[count] ?? 0);
    this.mixedDown = this.plan !== null;
    this.interleaved = this.plan ? new Float32Array(0) : null;
  }

  window(first, count, into) {
    count = Math.max(0, Math.min(count, this.length - first));
    const out = into.map((samples) => (samples.length === count ? samples : samples.subarray(0, count)));
    if (this.plan) {
      const channels = this.channels.length;
      if (this.interleaved.length < count * channels) this.interleaved = new Float32Array(count * channels);
      for (let c = 0; c < channels; ++c) {
        const from = this.channels[c];
        for (let n = 0; n < count; ++n) this.interleaved[n * channels + c] = from[first + n];
      }
      mixDown(this.plan, this.interleaved, channels, count, out[0], out[1]);
    } else {
      out[0].set(this.channels[0].subarray(first, first + count));
      out[1].set(this.channels[Math.min(1, this.channels.length - 1)].subarray(first, first + count));
    }
    return out;
  }

  async read(first, count) {
    return this.window(first, count, [new Float32Array(count), new Float32Array(count)]);
  }

  async play(context, output, from, onEnded) {
    const node = new AudioBufferSourceNode(context, { buffer: this.buffer });
    node.connect(output);
    const at = startTime(context);
    node.start(at, from / this.sampleRate);
    node.onended = onEnded;
    return {
      startedAt: at - from / this.sampleRate,
      stop() {
        node.onended = null;
        node.stop();
        node.disconnect();
      },
    };
  }
}
