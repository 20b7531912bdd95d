// What the header of a file the browser must decode tells before it is
// decoded: its sample rate, so the browser decodes it at that rate and
// nothing is resampled, and its length and channels, so a file too long to
// be decoded whole is refused at once rather than after minutes of decoding
// (or a tab out of memory). WAV files are read by wav-file.js instead.
//
// soundFacts(file) gives {rate, seconds, channels}, each 0 where the header
// does not tell: FLAC, Ogg (Opus, Vorbis, FLAC), MP3 (MPEG audio), MP4 and
// M4A, Matroska and WebM, and WAV files of other codecs.

const HEAD_BYTES = 1 << 16;
const TAIL_BYTES = 65307; // the longest Ogg page: its last page is in there

const text = (bytes, at, length) => String.fromCharCode(...bytes.subarray(at, at + length));
const viewOf = (bytes) => new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
const slice = async (file, start, end) => new Uint8Array(await file.slice(start, end).arrayBuffer());

export async function soundFacts(file) {
  const head = await slice(file, 0, HEAD_BYTES);
  const facts = { rate: 0, seconds: 0, channels: 0 };
  const found = text(head, 0, 4) === 'fLaC' ? flacFacts(head, 4)
    : text(head, 0, 4) === 'OggS' ? await oggFacts(file, head)
    : text(head, 0, 4) === 'RIFF' && text(head, 8, 4) === 'WAVE' ? wavFacts(head)
    : text(head, 4, 4) === 'ftyp' ? await mp4Facts(file)
    : head[0] === 0x1a && head[1] === 0x45 && head[2] === 0xdf && head[3] === 0xa3 ? matroskaFacts(head)
    : mpegAudioFacts(head, file.size);
  return { ...facts, ...found };
}

// The STREAMINFO block whose header is at at: from byte 10 of its body the
// rate (20 bits), the channels (3 bits), the bits (5) and the samples (36
// bits; 0 when not known).
function flacFacts(bytes, at) {
  const body = at + 4;
  if (bytes.length < body + 18) return {};
  const b = (k) => bytes[body + k];
  const rate = (b(10) << 12) | (b(11) << 4) | (b(12) >> 4);
  const channels = ((b(12) >> 1) & 7) + 1;
  const samples = (b(13) & 0x0f) * 2 ** 32 + viewOf(bytes).getUint32(body + 14);
  return { rate, channels, seconds: rate > 0 ? samples / rate : 0 };
}

// The first page's header packet gives the codec, its rate and channels; the
// granule position of the last page of the file the samples (for Opus, at
// 48 kHz, after its pre-skip).
async function oggFacts(file, head) {
  if (head.length < 64) return {};
  const packet = 27 + head[26]; // after the page header and its segment table
  const kind = text(head, packet, 8);
  let facts;
  if (kind.startsWith('OpusHead')) {
    facts = { rate: 48000, channels: head[packet + 9], skip: viewOf(head).getUint16(packet + 10, true) };
  } else if (kind.startsWith('\x01vorbis')) {
    facts = { rate: viewOf(head).getUint32(packet + 12, true), channels: head[packet + 11], skip: 0 };
  } else if (kind.startsWith('\x7fFLAC')) {
    facts = { ...flacFacts(head, packet + 13), skip: 0 };
  } else {
    return {};
  }
  const tail = await slice(file, Math.max(0, file.size - TAIL_BYTES), file.size);
  for (let at = tail.length - 27; at >= 0; --at) {
    if (tail[at] === 0x4f && text(tail, at, 4) === 'OggS' && tail[at + 4] === 0) {
      const granule = Number(viewOf(tail).getBigInt64(at + 6, true));
      const samples = Math.max(0, granule - facts.skip);
      return { rate: facts.rate, channels: facts.channels, seconds: facts.rate > 0 ? samples / facts.rate : 0 };
    }
  }
  return { rate: facts.rate, channels: facts.channels };
}

// A WAV file of a codec the page does not read itself: its fmt chunk and the
// size of its data at the format's bytes a second.
function wavFacts(head) {
  const view = viewOf(head);
  let facts = {};
  for (let at = 12; at + 8 <= head.length;) {
    const size = view.getUint32(at + 4, true);
    const id = text(head, at, 4);
    if (id === 'fmt ' && at + 24 <= head.length) {
      facts = { channels: view.getUint16(at + 10, true), rate: view.getUint32(at + 12, true),
        bytesPerSecond: view.getUint32(at + 16, true) };
    } else if (id === 'data') {
      const seconds = facts.bytesPerSecond > 0 && size !== 0xffffffff ? size / facts.bytesPerSecond : 0;
      return { rate: facts.rate, channels: facts.channels, seconds };
    }
    at += 8 + size + (size & 1);
  }
  return { rate: facts.rate ?? 0, channels: facts.channels ?? 0 };
}

// MP4 and M4A: the movie's length from its header (mvhd, in the moov box,
// which may come after the samples), and the channels of its first sound
// track's sample entry (mp4a).
async function mp4Facts(file) {
  for (let at = 0, boxes = 0; at + 8 <= file.size && boxes < 1024; ++boxes) {
    const header = await slice(file, at, at + 16);
    const view = viewOf(header);
    let size = view.getUint32(0);
    if (size === 1 && header.length === 16) size = Number(view.getBigUint64(8));
    if (size === 0) size = file.size - at;
    if (size < 8) return {};
    if (text(header, 4, 4) === 'moov') return moovFacts(await slice(file, at, at + Math.min(size, 1 << 26)));
    at += size;
  }
  return {};
}

function moovFacts(moov) {
  const view = viewOf(moov);
  const find = (name) => {
    for (let at = 4; at + 4 <= moov.length; ++at) if (text(moov, at, 4) === name) return at;
    return -1;
  };
  const facts = {};
  const mvhd = find('mvhd');
  if (mvhd > 0 && mvhd + 40 <= moov.length) {
    const long = moov[mvhd + 4] === 1; // version 1: 64-bit times
    const scale = view.getUint32(mvhd + (long ? 24 : 16));
    const duration = long ? Number(view.getBigUint64(mvhd + 28)) : view.getUint32(mvhd + 20);
    if (scale > 0) facts.seconds = duration / scale;
  }
  const entry = find('mp4a');
  if (entry > 0 && entry + 32 <= moov.length) {
    facts.channels = view.getUint16(entry + 20);
    facts.rate = view.getUint32(entry + 28) >>> 16; // 16.16 fixed point
  }
  return facts;
}

// Matroska and WebM: the segment's Info (its time scale and duration) and the
// first track's Audio (its channels and rate), walked as EBML elements in the
// head of the file, where muxers put them.
const EBML = { segment: 0x18538067, info: 0x1549a966, scale: 0x2ad7b1, duration: 0x4489, tracks: 0x1654ae6b,
  entry: 0xae, audio: 0xe1, channels: 0x9f, rate: 0xb5 };
const EBML_PARENTS = new Set([EBML.segment, EBML.info, EBML.tracks, EBML.entry, EBML.audio]);

function matroskaFacts(head) {
  const view = viewOf(head);
  const vint = (at, keepMarker) => {
    const first = head[at];
    let length = 1;
    while (length <= 8 && !(first & (0x100 >> length))) length += 1;
    if (length > 8 || at + length > head.length) return null;
    let value = keepMarker ? first : first & ((0x100 >> length) - 1);
    let unknown = value === (0x100 >> length) - 1;
    for (let k = 1; k < length; ++k) {
      value = value * 256 + head[at + k];
      unknown &&= head[at + k] === 0xff;
    }
    return { value, length, unknown: unknown && !keepMarker };
  };
  const unsigned = (at, size) => [...head.subarray(at, at + size)].reduce((sum, byte) => sum * 256 + byte, 0);
  const float = (at, size) => (size === 4 ? view.getFloat32(at) : size === 8 ? view.getFloat64(at) : 0);
  const facts = {};
  let scale = 1e6; // nanoseconds a tick unless the Info says otherwise
  let duration = 0;
  let end = head.length;
  for (let at = 0; at < end;) {
    const id = vint(at, true);
    const size = id && vint(at + id.length, false);
    if (!size) break;
    const body = at + id.length + size.length;
    if (EBML_PARENTS.has(id.value)) {
      if (id.value === EBML.segment && !size.unknown) end = Math.min(head.length, body + size.value);
      at = body; // into it
      continue;
    }
    if (body + size.value > head.length) break;
    if (id.value === EBML.scale) scale = unsigned(body, size.value);
    else if (id.value === EBML.duration) duration = float(body, size.value);
    else if (id.value === EBML.channels && !facts.channels) facts.channels = unsigned(body, size.value);
    else if (id.value === EBML.rate && !facts.rate) facts.rate = Math.round(float(body, size.value));
    at = body + size.value;
  }
  if (duration > 0) facts.seconds = (duration * scale) / 1e9;
  return facts;
}

// MP3 (and MP2): the first frame header after any ID3 tag gives the rate
// and channels; the length is its Xing or VBRI header's count of frames, or
// else the bytes at its bit rate.
const MPEG_RATES = { 3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000] };
const MPEG_KBITS = {
  '1:1': [0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448],
  '1:2': [0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384],
  '1:3': [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
  '2:1': [0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256],
  '2:2': [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
};

function mpegAudioFacts(bytes, fileSize) {
  let at = 0;
  if (bytes.length > 10 && text(bytes, 0, 3) === 'ID3') {
    at = 10 + ((bytes[6] & 0x7f) << 21 | (bytes[7] & 0x7f) << 14 | (bytes[8] & 0x7f) << 7 | (bytes[9] & 0x7f));
  }
  for (const end = Math.min(bytes.length - 4, at + 65536); at < end; ++at) {
    if (bytes[at] !== 0xff || (bytes[at + 1] & 0xe0) !== 0xe0) continue;
    const version = (bytes[at + 1] >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const layer = 4 - ((bytes[at + 1] >> 1) & 3); // 1, 2 or 3
    const index = (bytes[at + 2] >> 2) & 3;
    if (version === 1 || layer === 4 || index === 3) continue;
    const rate = MPEG_RATES[version][index];
    const mono = (bytes[at + 3] >> 6) === 3;
    const samplesPerFrame = layer === 1 ? 384 : layer === 2 || version === 3 ? 1152 : 576;
    const sideInfo = version === 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    const view = viewOf(bytes);
    let frames = 0;
    const xing = at + 4 + sideInfo;
    if (xing + 12 <= bytes.length && ['Xing', 'Info'].includes(text(bytes, xing, 4)) && (view.getUint32(xing + 4) & 1)) {
      frames = view.getUint32(xing + 8);
    } else if (at + 54 <= bytes.length && text(bytes, at + 36, 4) === 'VBRI') {
      frames = view.getUint32(at + 50); // after its version, delay, quality and bytes
    }
    let seconds = (frames * samplesPerFrame) / rate;
    const kbits = MPEG_KBITS[version === 3 ? `1:${layer}` : `2:${layer === 1 ? 1 : 2}`];
    const bitRate = (kbits?.[(bytes[at + 2] >> 4) & 15] ?? 0) * 1000;
    if (!frames && bitRate > 0) seconds = ((fileSize - at) * 8) / bitRate;
    return { rate, channels: mono ? 1 : 2, seconds };
  }
  return {};
}
