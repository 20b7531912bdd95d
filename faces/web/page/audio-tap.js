// The AudioWorklet every sound passes through: it plays its input on
// unchanged and hands the main thread the samples in blocks of the engine's
// window (the page passes it in), from which the live picture takes its latest.
class AudioTap extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.block = options.processorOptions.block;
    this.left = new Float32Array(this.block);
    this.right = new Float32Array(this.block);
    this.filled = 0;
  }

  process(inputs, outputs) {
    const input = inputs[0];
    const output = outputs[0];
    for (let c = 0; c < output.length; ++c) {
      if (input[c]) output[c].set(input[c]);
    }
    if (input.length === 0) return true;
    const left = input[0];
    const right = input[1] ?? input[0];
    let at = 0;
    while (at < left.length) {
      const take = Math.min(this.block - this.filled, left.length - at);
      this.left.set(left.subarray(at, at + take), this.filled);
      this.right.set(right.subarray(at, at + take), this.filled);
      this.filled += take;
      at += take;
      if (this.filled === this.block) {
        // Transferred, not copied: the next block starts in fresh arrays.
        this.port.postMessage([this.left, this.right], [this.left.buffer, this.right.buffer]);
        this.left = new Float32Array(this.block);
        this.right = new Float32Array(this.block);
        this.filled = 0;
      }
    }
    return true;
  }
}

registerProcessor('zarn-audio-tap', AudioTap);
