// More than two channels mixed down to two exactly as `zarn render` mixes
// them: the command's decoder hands them to FFmpeg's resampler with its
// default options, which mixes in single precision by the standard matrix,
// and so does this (double where the samples are doubles, as there).
//
// The matrix, by channel position (the bits of a WAV channel mask): front
// left and right, and the left and right of centre, go to their side whole;
// the centre to both sides at -3 dB; the back and side surrounds to their side
// at -3 dB; the back centre to both at -6 dB; the low frequencies and the
// upper channels nowhere. Without normalisation: a float output may exceed
// 1, and the engine's conversion clips it as it clips any sample. A layout
// whose pairs are broken (a left without its right) or without a front
// channel has no matrix, and the command then takes its first two channels.
//
// The sums: each side is the sum of its channels' terms in the order of the
// channels, every product and every partial sum rounded to single precision.
// That is the order of the resampler's general loop and, for the 5.1 and 7.1
// layouts, of its own routines for them (they add the centre first, and x + y
// equals y + x); Math.fround after each step gives the float arithmetic
// exactly, as a double holds a product of two floats exactly and rounding a
// double sum of two floats to float gives the correctly rounded float sum.

// [to the left, to the right] for each channel position, by bit number. The
// resampler's levels of the centre and the surrounds are options of single
// precision (-3 dB rounded to a float); where the input has no front left
// and right, the centre goes at -3 dB in double, and the back centre at the
// surround level times -3 dB in double. In float all of them are rounded.
const LEVEL = Math.fround(Math.SQRT1_2);
function positionGains(round, stereo) {
  const centre = round(stereo ? LEVEL : Math.SQRT1_2);
  const surround = round(LEVEL);
  const backCentre = round(LEVEL * Math.SQRT1_2);
  return [
    [1, 0], // front left
    [0, 1], // front right
    [centre, centre], // front centre
    [0, 0], // low frequencies
    [surround, 0], // back left
    [0, surround], // back right
    [1, 0], // front left of centre
    [0, 1], // front right of centre
    [backCentre, backCentre], // back centre
    [surround, 0], // side left
    [0, surround], // side right
  ];
}
const PAIRS = [[0, 1], [4, 5], [6, 7], [9, 10]];
const FRONT = 0b111; // front left, right or centre

// The positions FFmpeg assumes for a WAV without a usable channel mask, by
// channel count: 2.1, 4.0, 5.0, 5.1, 6.1 and 7.1. Beyond 8 it assumes none.
const DEFAULT_MASKS = { 3: 0xb, 4: 0x107, 5: 0x37, 6: 0x3f, 7: 0x70f, 8: 0x63f };

// The layout of a WAV file's channels as the command's decoder sees it: the
// channel mask of an extensible header when it names as many positions as
// there are channels, else the usual layout for the count (0 for none).
export function channelMask(channels, mask) {
  if (mask > 0 && popCount(mask) === channels) return mask;
  return DEFAULT_MASKS[channels] ?? 0;
}

function popCount(mask) {
  let count = 0;
  for (let m = mask >>> 0; m !== 0; m &= m - 1) count += 1;
  return count;
}

// How channels in the layout mask become two: {left, right, double}, each
// side a list of [channel, gain] in channel order, or null when the command
// takes the first two channels as they are. double: the samples are doubles,
// which the resampler mixes in double precision.
export function mixDownPlan(channels, mask, double = false) {
  const has = (bit) => (mask & (2 ** bit)) !== 0;
  const sane = mask !== 0 && (mask & FRONT) !== 0 && PAIRS.every(([a, b]) => has(a) === has(b));
  if (channels <= 2 || !sane) return null;
  const gains = positionGains(double ? (x) => x : Math.fround, has(0));
  const left = [];
  const right = [];
  let channel = 0;
  for (let bit = 0; bit < 32; ++bit) {
    if (!has(bit)) continue;
    const [toLeft, toRight] = gains[bit] ?? [0, 0];
    if (toLeft !== 0) left.push([channel, toLeft]);
    if (toRight !== 0) right.push([channel, toRight]);
    channel += 1;
  }
  return { left, right, double };
}

// Mixes frames of interleaved samples (channels a frame, from frame 0 of
// samples) into left[at..] and right[at..] by the plan.
export function mixDown(plan, samples, channels, frames, left, right, at = 0) {
  const side = (terms, out) => {
    const round = plan.double ? (x) => x : Math.fround;
    for (let n = 0, base = 0; n < frames; ++n, base += channels) {
      let sum = 0;
      for (let k = 0; k < terms.length; ++k) {
        const [channel, gain] = terms[k];
        const term = round(samples[base + channel] * gain);
        sum = k === 0 ? term : round(sum + term);
      }
      out[at + n] = sum; // a Float32Array: the double sum is rounded once, at the end
    }
  };
  side(plan.left, left);
  side(plan.right, right);
}
