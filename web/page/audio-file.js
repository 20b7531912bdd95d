// Reading audio files as `zarn render` reads them.
//
// PCM WAV files are read here: their samples become floats exactly as the
// command's decoder makes them (a 16-bit sample s is s / 32768; the
// browser's own WAV decoder divides the positive ones by 32767, which would
// change frames). Other files are decoded by the browser at the sample rate
// read from their header (fileSampleRate), so nothing is resampled.

// The samples of a PCM or float WAV file: {sampleRate, channels} with one
// Float32Array a channel, or null for any other file.
export function readWav(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const text = (at, length) => String.fromCharCode(...bytes.subarray(at, at + length));
  if (bytes.length < 44 || text(0, 4) !== 'RIFF' || text(8, 4) !== 'WAVE') return null;
  let format = null;
  for (let at = 12; at + 8 <= bytes.length;) {
    const id = text(at, 4);
    const size = view.getUint32(at + 4, true);
    if (id === 'fmt ' && at + 24 <= bytes.length) {
      let tag = view.getUint16(at + 8, true);
      if (tag === 0xfffe && size >= 40) tag = view.getUint16(at + 32, true); // the extensible format's sub-format
      format = { tag, channels: view.getUint16(at + 10, true), rate: view.getUint32(at + 12, true),
        bits: view.getUint16(at + 22, true) };
    } else if (id === 'data' && format) {
      return pcmChannels(view, at + 8, Math.min(size, bytes.length - at - 8), format);
    }
    at += 8 + size + (size & 1);
  }
  return null;
}

function pcmChannels(view, start, size, { tag, channels, rate, bits }) {
  const width = bits / 8;
  const read = {
    '1:8': (at) => (view.getUint8(at) - 128) / 128,
    '1:16': (at) => view.getInt16(at, true) / 32768,
    '1:24': (at) => ((view.getUint8(at) | (view.getUint8(at + 1) << 8) | (view.getInt8(at + 2) << 16)) * 256) / 2147483648,
    '1:32': (at) => Math.fround(view.getInt32(at, true)) / 2147483648,
    '3:32': (at) => view.getFloat32(at, true),
  }[`${tag}:${bits}`];
  if (!read || channels < 1 || rate < 1) return null;
  const frames = Math.floor(size / (width * channels));
  const out = Array.from({ length: channels }, () => new Float32Array(frames));
  for (let n = 0, at = start; n < frames; ++n) {
    for (let c = 0; c < channels; ++c, at += width) out[c][n] = read(at);
  }
  return { sampleRate: rate, channels: out };
}

// The sample rate an audio file was recorded at, read from its header, so the
// browser can decode it at that rate. 0 when the format is not one of those
// read here.
export function fileSampleRate(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const text = (at, length) => String.fromCharCode(...bytes.subarray(at, at + length));
  if (bytes.length >= 28 && text(0, 4) === 'RIFF' && text(8, 4) === 'WAVE') {
    for (let at = 12; at + 8 <= bytes.length;) {
      const size = view.getUint32(at + 4, true);
      if (text(at, 4) === 'fmt ' && at + 16 <= bytes.length) return view.getUint32(at + 12, true);
      at += 8 + size + (size & 1);
    }
    return 0;
  }
  if (bytes.length >= 42 && text(0, 4) === 'fLaC') {
    // STREAMINFO: the rate is the 20 bits starting at byte 18 of the file.
    return (bytes[18] << 12) | (bytes[19] << 4) | (bytes[20] >> 4);
  }
  if (bytes.length >= 64 && text(0, 4) === 'OggS') {
    const head = text(28, 8);
    if (head.startsWith('OpusHead')) return 48000; // Opus always decodes at 48 kHz
    if (head.startsWith('\x01vorbis')) return view.getUint32(40, true);
    if (head.startsWith('\x7fFLAC')) return (bytes[55] << 12) | (bytes[56] << 4) | (bytes[57] >> 4);
    return 0;
  }
  return mpegAudioRate(bytes);
}

// MP3 (and MP2): the first frame header after any ID3 tag.
function mpegAudioRate(bytes) {
  let at = 0;
  if (bytes.length > 10 && bytes[0] === 0x49 && bytes[1] === 0x44 && bytes[2] === 0x33) {
    at = 10 + ((bytes[6] & 0x7f) << 21 | (bytes[7] & 0x7f) << 14 | (bytes[8] & 0x7f) << 7 | (bytes[9] & 0x7f));
  }
  const rates = { 3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000] };
  for (const end = Math.min(bytes.length - 4, at + 65536); at < end; ++at) {
    if (bytes[at] !== 0xff || (bytes[at + 1] & 0xe0) !== 0xe0) continue;
    const version = (bytes[at + 1] >> 3) & 3;
    const index = (bytes[at + 2] >> 2) & 3;
    if (version !== 1 && index !== 3 && rates[version]) return rates[version][index];
  }
  return 0;
}
