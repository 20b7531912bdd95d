#!/usr/bin/env python3
"""Writes the hand-made seeds of the fuzz corpora (fuzz/corpus/<target>/seed-*).

The module and API targets read their input through libFuzzer's
FuzzedDataProvider: numbers are taken from the end of the input, byte strings
from its front. The Encoder below writes scripts in that layout, so each seed
is a readable scenario (music over many frames, hostile samples, odd sizes,
extreme parameters) from which the fuzzer starts. The audio seeds are tiny
files in the formats the zarn command reads, plus damaged copies; the
compressed ones need the ffmpeg command.

Run from anywhere: python3 fuzz/make_seeds.py [TARGET...] (all of them by default)
"""

import math
import os
import struct
import subprocess
import sys
import tempfile
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


class Encoder:
    """Builds an input the way FuzzedDataProvider takes it apart."""

    def __init__(self):
        self.front = bytearray()
        self.back = bytearray()  # in the order the provider reads them

    def integer(self, low, high, value, bits=32):
        assert low <= value <= high, (low, value, high)
        span = high - low
        count = 0
        while count * 8 < bits and (span >> (count * 8)) > 0:
            count += 1
        self.back += (value - low).to_bytes(count, "big") if count else b""

    def boolean(self, value):
        self.integer(0, 255, 1 if value else 0, 8)

    def probability(self, fraction):
        self.integer(0, 2**32 - 1, min(2**32 - 1, round(fraction * (2**32 - 1))))

    def raw(self, data):
        self.front += data

    def data(self):
        return bytes(self.front) + bytes(reversed(self.back))


# ---- Shared pieces (fuzz_input.hpp) ------------------------------------------

def size(e, width, height):
    if 1 <= width <= 96 and 1 <= height <= 96:
        e.integer(0, 7, 0)
        e.integer(1, 96, width)
        e.integer(1, 96, height)
    elif width >= 1 and height >= 1 and (width == 1 or height == 1):
        e.integer(0, 7, 4)
        e.integer(1, 2048, max(width, height))
        e.boolean(width == 1)
    elif 1 <= width <= 2048 and 1 <= height <= 2048:
        e.integer(0, 7, 5)
        e.integer(1, 2048, width)
        e.integer(1, 2048, height)
    else:
        e.integer(0, 7, 7)
        e.integer(-32768, 32767, width, 16)
        e.integer(-32768, 32767, height, 16)


PATTERNS = {"raw": 0, "hostile": 1, "square": 2, "tone": 3, "click": 4, "silence": 5}


def audio(e, channels, samples, pattern, level=1.0, period=20, raw=b"", null_channels=False, left_out=()):
    e.integer(0, 8, channels)
    if samples == 512:
        e.integer(0, 3, 2)
    elif samples <= 600:
        e.integer(0, 3, 0)
        e.integer(0, 600, samples)
    else:
        e.integer(0, 3, 1)
        e.integer(0, 100000, samples)
    e.integer(0, 15, 0 if null_channels else 1)
    e.integer(0, 5, PATTERNS[pattern])
    e.probability(level / 1.5)
    e.integer(1, 700, period)
    e.integer(0, 2048, len(raw))
    e.raw(raw)
    for c in range(channels):
        e.integer(0, 31, 0 if c in left_out else 1)


# ---- The module (module_fuzz.cpp) --------------------------------------------

class Module(Encoder):
    def init(self, argument=0):
        self.integer(0, 9, 0)
        self.integer(-2**31, 2**31 - 1, argument)

    def deinit(self):
        self.integer(0, 9, 1)

    def size(self, width, height):
        self.integer(0, 9, 2)
        size(self, width, height)

    def audio(self, *args, null_block=False, **kwargs):
        self.integer(0, 9, 3)
        audio(self, *args, **kwargs)
        self.integer(0, 7, 0 if null_block else 1)

    def force_mode(self, calls):
        self.integer(0, 9, 4)
        self.integer(1, 25, calls)
        for i in range(calls):
            self.integer(-2**31, 2**31 - 1, i * 1000 - 7)

    def look_up(self, selector):
        self.integer(0, 9, 5)
        self.integer(-2**31, 2**31 - 1, selector)
        self.integer(-2**31, 2**31 - 1, 0)

    def render(self, null_buffer=False):
        self.integer(0, 9, 6)
        self.integer(0, 15, 0 if null_buffer else 1)

    def frames(self, count):
        while count > 0:
            self.integer(0, 9, 7)
            self.integer(1, 32, min(count, 32))
            count -= 32


def module_seeds():
    seeds = {}

    m = Module()  # a song: loud beats over a few hundred frames, a resize, a force-mode request
    m.size(64, 48)
    m.audio(2, 512, "square", level=1.0, period=23)
    m.frames(200)
    m.force_mode(3)
    m.frames(20)
    m.size(40, 30)
    m.audio(1, 735, "tone", level=0.8, period=37)
    m.frames(60)
    seeds["music"] = m.data()

    m = Module()  # samples no music holds, on all eight channels and very long blocks
    m.size(48, 32)
    m.audio(8, 100000, "hostile")
    m.frames(40)
    m.audio(2, 512, "raw", raw=struct.pack("<8f", float("nan"), float("inf"), -float("inf"), 1e-45,
                                           3.4e38, -3.4e38, 1.0, -1.0))
    m.frames(40)
    m.audio(3, 100, "click", level=1.5, period=7, left_out=(0,))
    m.frames(20)
    seeds["hostile-audio"] = m.data()

    m = Module()  # every kind of size, the refused ones included
    for width, height in [(1, 1), (2048, 1), (1, 2048), (0, 5), (-1, 3), (3, 0), (333, 257), (17, 1)]:
        m.size(width, height)
        m.render()
        m.render()
    seeds["sizes"] = m.data()

    m = Module()  # no buffer, no block, no channels; init and deinit in odd places
    m.size(20, 20)
    m.render(null_buffer=True)
    m.audio(2, 0, "silence", null_block=True)
    m.frames(3)
    m.audio(2, 512, "square", null_channels=True)
    m.frames(3)
    m.audio(0, 512, "square")
    m.frames(3)
    m.deinit()
    m.deinit()
    m.frames(2)
    m.init(5)
    m.frames(2)
    m.force_mode(11)
    m.force_mode(25)
    m.look_up(0)
    m.look_up(1)
    m.frames(2)
    seeds["lifecycle"] = m.data()
    return seeds


# ---- The C API (api_fuzz.cpp) --------------------------------------------------

EXTREMES = ["nan", "inf", "-inf", "max", "-max", "denorm", 1e30, -1e30, 3.5e38, 2147483647.0, 2147483648.0,
            -2147483648.0, -2147483649.0, 4294967296.0, -1.0, -64.0, 0.0, -0.0, 0.5, 1.0, 3.0, 9.0, 100.0,
            1000.0, 65536.0]

THREAD_COUNTS = [1, 2, 3, 4, 8, 64, 0, -1, 65, 2**31 - 1, -2**31]

# Group and entry positions as the engine lists them.
GROUPS = {"Sound": 0, "Bright Flash": 1, "Particule System": 2, "3D Tentacles": 3, "Zoom Filter": 4}
ENTRIES = {
    ("Sound", "Big Zarn Speed Limit"): (0, 11), ("Sound", "Big Zarn Factor"): (1, 11),
    ("Bright Flash", "Screen Brightness"): (0, 5), ("Bright Flash", "Flash Intensity"): (1, 5),
    ("Particule System", "FX Mode"): (0, 7), ("Particule System", "Max Number of Particules"): (1, 7),
    ("Particule System", "Fireworks Largest Bombs"): (3, 7),
    ("Particule System", "Fireworks Smallest Bombs"): (4, 7),
    ("3D Tentacles", "Enabled"): (0, 1), ("Zoom Filter", "Enabled"): (0, 1),
}


class Api(Encoder):
    def __init__(self, seed=1):
        super().__init__()
        self.integer(0, 2**32 - 1, seed)

    def create(self, width, height, seed=7):
        self.integer(0, 10, 0)
        size(self, width, height)
        self.integer(0, 2**32 - 1, seed)

    def resize(self, width, height):
        self.integer(0, 10, 1)
        size(self, width, height)

    def audio(self, *args, **kwargs):
        self.integer(0, 10, 2)
        audio(self, *args, **kwargs)

    def set(self, group, name, value):
        self.integer(0, 10, 3)
        self.boolean(True)
        self.integer(0, len(EXTREMES) - 1, EXTREMES.index(value))
        self.integer(0, 15, 1)
        self.integer(0, 4, GROUPS[group])
        index, count = ENTRIES[(group, name)]
        self.integer(0, count - 1, index)

    def destroy(self):
        self.integer(0, 10, 6)

    def threads(self, n):
        self.integer(0, 10, 10)
        self.integer(0, len(THREAD_COUNTS) - 1, THREAD_COUNTS.index(n))

    def frames(self, count, forced_mode=0):
        while count > 0:
            self.integer(0, 10, 7)
            self.integer(1, 32, min(count, 32))
            if forced_mode:
                self.integer(0, 3, 0)
                self.integer(-3, 13, forced_mode)
            else:
                self.integer(0, 3, 1)
            self.integer(0, 31, 1)
            count -= 32
            forced_mode = 0


def api_seeds():
    seeds = {}

    a = Api()  # every writable parameter at its extremes, with frames in between
    a.audio(2, 512, "square", level=1.0, period=23)
    a.frames(100)
    for group, name in ENTRIES:
        for value in ["nan", -1.0, 1000.0, 1e30, "-inf", -2147483649.0]:
            a.set(group, name, value)
            a.frames(8)
    seeds["extreme-parameters"] = a.data()

    a = Api(seed=99)  # the values the issue names, then resizes between frames
    a.audio(2, 512, "square", level=1.0, period=31)
    a.set("Particule System", "Max Number of Particules", -64.0)
    a.set("Particule System", "FX Mode", 1000.0)
    a.set("Bright Flash", "Screen Brightness", 1e30)
    a.set("Bright Flash", "Flash Intensity", "nan")
    a.frames(60)
    for width, height in [(1, 1), (96, 2), (1, 700), (0, 3), (64, 48), (-5, 9)]:
        a.resize(width, height)
        a.frames(5, forced_mode=4)
    seeds["named-extremes-and-resizes"] = a.data()

    a = Api(seed=3)  # forced modes in and out of range, destroy and create again
    a.audio(1, 300, "tone", level=1.2, period=40)
    a.frames(30, forced_mode=11)
    a.frames(30, forced_mode=-1)
    a.frames(30, forced_mode=10)
    a.destroy()
    a.frames(2)
    a.create(33, 17, seed=0)
    a.frames(40)
    a.create(0, 0)
    a.frames(2)
    seeds["modes-and-lifecycle"] = a.data()

    a = Api(seed=5)  # frames shared among threads, the count changed between frames and refused
    a.audio(2, 512, "square", level=1.0, period=19)
    for n in [2, 4, 0, 65, 3, 1, 64, 2]:
        a.threads(n)
        a.frames(10)
        a.resize(40 + n % 7, 30)
        a.frames(4)
    a.destroy()
    a.threads(2)
    seeds["threads"] = a.data()
    return seeds


# ---- Audio files (audio_decode_fuzz.cpp) ---------------------------------------

def tone(count, rate=8000):
    return [int(12000 * math.sin(2 * math.pi * 440 * n / rate)) for n in range(count)]


def wav(channels=1, width=2, rate=8000, count=200):
    path = tempfile.mktemp(suffix=".wav")
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(width)
        w.setframerate(rate)
        samples = tone(count, rate)
        if width == 2:
            frames = b"".join(struct.pack("<h", s) * channels for s in samples)
        else:
            frames = b"".join(struct.pack("<B", (s >> 8) + 128) * channels for s in samples)
        w.writeframes(frames)
    with open(path, "rb") as f:
        data = f.read()
    os.unlink(path)
    return data


def float_wav(count=100, samples=None, channels=1):
    if samples is None:
        samples = [float("nan"), float("inf"), -float("inf"), 1e-45, 3.4e38] + [0.5] * (count - 5)
    body = b"".join(struct.pack("<f", s) for s in samples)
    fmt = struct.pack("<HHIIHH", 3, channels, 8000, 32000 * channels, 4 * channels, 32)
    return (b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(body)) + b"WAVE" + b"fmt " +
            struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(body)) + body)


def not_numbers_in_tone(count=400):
    samples = [s / 32768 for s in tone(count) for _ in range(2)]
    for i, value in enumerate([float("nan"), float("inf"), -float("inf"), -float("nan"), 2.0, -3.4e38]):
        samples[100 + 97 * i] = value
    return samples


def au(count=100):
    body = b"".join(struct.pack(">h", s) for s in tone(count))
    return b".snd" + struct.pack(">IIIII", 24, len(body), 3, 8000, 1) + body


def encoded(extension, codec_args):
    path = tempfile.mktemp(suffix=extension)
    try:
        subprocess.run(["ffmpeg", "-v", "quiet", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.1:sample_rate=8000",
                        *codec_args, "-y", path], check=True)
        with open(path, "rb") as f:
            return f.read()
    except (OSError, subprocess.CalledProcessError):
        print(f"make_seeds: no {extension} seed (ffmpeg missing or without that encoder)", file=sys.stderr)
        return None
    finally:
        if os.path.exists(path):
            os.unlink(path)


def audio_seeds():
    seeds = {
        "pcm16-mono.wav": wav(),
        "pcm8-stereo.wav": wav(channels=2, width=1, count=100),
        "pcm16-6ch.wav": wav(channels=6, count=40),
        "float-hostile.wav": float_wav(),
        # A stereo tone broken by samples no encoder takes: the video's sound is made finite.
        "float-tone-not-numbers.wav": float_wav(samples=not_numbers_in_tone(), channels=2),
        "tone.au": au(),
        "empty": b"",
        "riff-header-only.wav": wav()[:44],
    }
    data = seeds["pcm16-mono.wav"]
    seeds["truncated.wav"] = data[: len(data) // 3]
    lying = bytearray(data)
    lying[40:44] = struct.pack("<I", 0x7FFFFFF0)  # a data chunk far longer than the file
    seeds["lying-length.wav"] = bytes(lying)
    zero_rate = bytearray(data)
    zero_rate[24:28] = struct.pack("<I", 0)
    seeds["zero-rate.wav"] = bytes(zero_rate)
    for name, extension, args in [
        ("tone.flac", ".flac", ["-c:a", "flac"]),
        ("tone.mp3", ".mp3", ["-c:a", "libmp3lame", "-b:a", "32k"]),
        ("tone.ogg", ".ogg", ["-c:a", "libvorbis", "-q:a", "0"]),
        ("tone.opus", ".opus", ["-c:a", "libopus", "-b:a", "16k"]),
        ("tone.m4a", ".m4a", ["-c:a", "aac", "-b:a", "16k"]),
        ("tone.aiff", ".aiff", []),
    ]:
        data = encoded(extension, args)
        if data is not None:
            seeds[name] = data
            seeds["truncated-" + name] = data[: len(data) * 2 // 3]
    return seeds


# ---- The GStreamer element (element_fuzz.cpp) ------------------------------------

LOOK_COUNT = 4  # lib/looks/look_table.hpp
# The tables of element_fuzz.cpp, by position.
BEYOND_SIDES = [16385, 30000, 2**31 - 1]
TOO_MANY_PIXELS = [(16384, 16384), (8193, 4320), (8192, 4321), (16384, 2161)]
FRAME_RATES = [(30, 1), (25, 1), (60, 1), (30000, 1001), (1, 1), (1000, 1), (1001, 1), (1000 * 1001 + 1, 1001),
               (2**31 - 1, 1), (1, 2**31 - 1), (0, 1)]
AUDIO_RATES = [44100, 48000, 22050, 8000, 96000, 192000, 1, 7, 511, 768000, 2**31 - 1]
AUDIO_FORMATS = ["F32LE", "S16LE", "F32LE", "S16LE", "S32LE", "F64LE", "U8", "F32BE"]
SECOND = 10**9


class Element(Encoder):
    """A script for zarnvis in GstHarness: the same choices, in the same order,
    as element_fuzz.cpp takes them."""

    STEPS = {"audio_caps": 0, "video_caps": 1, "reconfigure": 2, "segment": 3, "flush": 4, "gap": 6, "eos": 7,
             "qos": 8, "property": 9, "latency": 10, "stream_start": 11, "buffer": 12}

    def __init__(self, seed=1, exact=True, rate=44100, audio_format="F32LE", channels=2,
                 width=64, height=48, fps=(30, 1), video_format="BGRx"):
        super().__init__()
        self.integer(0, 2**32 - 1, seed)
        self.boolean(exact)
        self._audio_caps(rate, audio_format, channels)
        self._video_caps(width, height, fps, video_format)

    def _step(self, name):
        self.integer(0, 15, self.STEPS[name])

    def _audio_caps(self, rate, audio_format, channels, interleaved=True):
        if rate in AUDIO_RATES:
            self.boolean(True)
            self.integer(0, len(AUDIO_RATES) - 1, AUDIO_RATES.index(rate), 64)
        else:
            self.boolean(False)
            self.integer(1, 200000, rate)
        self.integer(0, len(AUDIO_FORMATS) - 1, AUDIO_FORMATS.index(audio_format), 64)
        if channels <= 2:
            self.integer(0, 7, 1)
            self.integer(1, 2, channels)
        else:
            self.integer(0, 7, 0)
            self.integer(3, 8, channels)
        self.integer(0, 15, 1 if interleaved else 0)

    def _small_side(self, value):
        if isinstance(value, tuple):  # a range
            low, high = value
            self.integer(1, 64, low)
            self.boolean(True)
            self.integer(1, 64, high - low)
        else:
            self.integer(1, 64, value)
            self.boolean(False)

    def _size(self, width, height):
        if isinstance(width, int) and isinstance(height, int) and max(width, height) > 64:
            assert min(width, height) == 1, "a large frame is a strip one pixel thin"
            self.boolean(width > 1)  # wide
            self.integer(0, 7, 0)
            self.integer(1, 16384, max(width, height))
        else:
            self.boolean(False)
            self.integer(0, 7, 7)
            self._small_side(width)
            self._small_side(height)

    def _video_caps(self, width, height, fps, video_format="BGRx", reconfigure=True):
        self.integer(0, 15, 1)
        self.boolean(video_format == "BGRx")
        self._size(width, height)
        if fps is None:
            self.integer(0, 7, 0)
        else:
            self.integer(0, 7, 1)
            self.integer(0, 3, 1)
            self.integer(1, 30000, fps[0])
            self.integer(1, 1001, fps[1])
        self.integer(0, 3, 1 if reconfigure else 0)

    def video_caps_beyond(self, side_index, as_range=False, fps_index=None):
        """A side of BEYOND_SIDES, or a range from the limit to it; a frame rate of FRAME_RATES."""
        self._bgrx_caps()
        self.boolean(True)  # wide
        self.integer(0, 7, 1)
        self.integer(0, len(BEYOND_SIDES) - 1, side_index, 64)
        self.boolean(as_range)
        if as_range:
            self.integer(0, 1, 0)
        self._table_frame_rate(fps_index)

    def video_caps_too_many_pixels(self, index, fps_index=None):
        """A size of TOO_MANY_PIXELS."""
        self._bgrx_caps()
        self.boolean(True)
        self.integer(0, 7, 2)
        self.integer(0, len(TOO_MANY_PIXELS) - 1, index, 64)
        self._table_frame_rate(fps_index)

    def video_caps_strip(self, length, fps_index):
        self._bgrx_caps()
        self._size(length, 1)
        self._table_frame_rate(fps_index)

    def _bgrx_caps(self):
        self._step("video_caps")
        self.integer(0, 15, 1)
        self.boolean(True)

    def _table_frame_rate(self, fps_index):
        if fps_index is None:
            self.integer(0, 7, 0)
        else:
            self.integer(0, 7, 1)
            self.integer(0, 3, 2)
            self.integer(0, len(FRAME_RATES) - 1, fps_index, 64)
        self.integer(0, 3, 1)  # reconfigure

    def audio_caps(self, *args, **kwargs):
        self._step("audio_caps")
        self._audio_caps(*args, **kwargs)

    def video_caps(self, *args, **kwargs):
        self._step("video_caps")
        self._video_caps(*args, **kwargs)

    def reconfigure(self):
        self._step("reconfigure")

    def time(self, value):
        self.boolean(False)
        self.integer(0, 100 * SECOND, value, 64)

    def segment(self, start, rate_index=0):
        self._step("segment")
        self.integer(0, 3, 0, 64)  # in time
        self.integer(0, 4, rate_index, 64)
        self.time(start)
        self.time(start)
        self.boolean(True)  # base 0
        self.boolean(False)  # no stop

    def flush(self, reset_time=True):
        self._step("flush")
        self.boolean(reset_time)

    def gap(self, time, duration):
        self._step("gap")
        self.boolean(False)
        self.time(time)
        self.integer(0, 7, 1)
        self.time(duration)

    def eos(self):
        self._step("eos")

    def qos(self, diff, time):
        self._step("qos")
        self.boolean(True)
        self.integer(-SECOND, SECOND, diff, 64)
        self.time(time)
        self.integer(0, 2, 1, 64)
        self.integer(0, 2**64 - 1, 2**63, 64)  # proportion 1.0

    def look(self, index):
        self._step("property")
        self.integer(0, 3, 0)
        self.integer(-1, LOOK_COUNT - 1, index)

    def force_mode(self, mode):
        self._step("property")
        self.integer(0, 3, 1)
        self.integer(0, 10, mode)

    def threads(self, n):
        self._step("property")
        self.integer(0, 3, 2)
        self.integer(1, 2, n)

    def latency(self):
        self._step("latency")

    def second_life(self):
        self._step("stream_start")
        self.integer(0, 3, 0)

    def stream_start(self):
        self._step("stream_start")
        self.integer(0, 3, 1)

    def buffer(self, frames, pattern="raw", raw=b"\x00\x10\x7f\x80", time=None, jitter=None, discont=False):
        """frames of audio; at the stream's next time, at time, or jitter ns from it."""
        self._step("buffer")
        if frames <= 2048:
            self.integer(0, 15, 1)
            self.integer(0, 2048, frames)
        else:
            self.integer(0, 15, 0)
            self.integer(0, 65536, frames)
        self.integer(0, 7, 1)  # whole frames
        self.integer(0, 2, {"raw": 0, "hostile": 1, "square": 2}[pattern])
        self.integer(1, 256, len(raw), 64)
        self.raw(raw)
        if time is not None:
            self.integer(0, 7, 3)
            self.time(time)
        elif jitter is not None:
            self.integer(0, 7, 1)
            self.integer(0, 100 * 10**6, jitter + 50 * 10**6, 64)
        else:
            self.integer(0, 7, 7)
        self.integer(0, 7, 0 if discont else 1)

    def music(self, buffers, frames=1024, pattern="square"):
        for _ in range(buffers):
            self.buffer(frames, pattern)


def element_seeds():
    seeds = {}

    e = Element()  # music, then downstream asks for another frame rate, then another size and rate
    e.music(5)
    e.video_caps(64, 48, (25, 1))
    e.music(10)
    e.video_caps(40, 30, (30000, 1001), reconfigure=False)
    e.reconfigure()
    e.music(10)
    e.eos()
    seeds["rate-changes"] = e.data()

    e = Element(rate=48000, audio_format="S16LE", channels=1, width=(16, 40), height=(8, 30), fps=None)
    e.music(4, frames=2048)  # a seek: flush, a new segment, later samples
    e.flush()
    e.segment(20 * SECOND)
    e.buffer(4000, time=20 * SECOND)
    e.music(4)
    e.gap(21 * SECOND, 2 * SECOND)  # a gap, a jump back, jitter, a stamp far away
    e.buffer(3000, time=5 * SECOND)
    e.buffer(1500, jitter=-30 * 10**6)
    e.buffer(1500, time=90 * SECOND, discont=True)
    e.qos(20 * 10**6, 90 * SECOND)
    e.music(3)
    e.latency()
    e.eos()
    seeds["seek-gaps-qos"] = e.data()

    e = Element(seed=9, exact=False, width=1, height=700)  # formats and rates as the stream goes on
    e.music(3, pattern="hostile")
    e.audio_caps(22050, "F32LE", 1)
    e.music(3)
    e.audio_caps(44100, "S32LE", 2)  # refused
    e.music(1)
    e.audio_caps(8000, "F32LE", 6)  # refused
    e.audio_caps(96000, "S16LE", 2)
    e.buffer(9000, pattern="raw", raw=bytes(range(256)))
    e.audio_caps(7, "F32LE", 2)
    e.buffer(600)
    e.eos()
    seeds["audio-formats"] = e.data()

    e = Element(seed=4, width=48, height=36)  # properties while playing, and a second life
    e.music(3)
    e.look(0)
    e.force_mode(7)
    e.threads(2)
    e.music(3)
    e.look(-1)  # no such look
    e.second_life()
    e.music(1)
    e.audio_caps(44100, "F32LE", 2)
    e.video_caps(32, 24, (60, 1))
    e.music(4)
    e.eos()
    seeds["properties-and-lives"] = e.data()

    e = Element(video_format="RGB")  # downstream refuses every frame, the stream ends, a new one is drawn
    e.music(2)
    e.eos()
    e.stream_start()
    e.video_caps(64, 48, (30, 1))
    e.music(3)
    e.eos()
    seeds["refused-caps-then-a-new-stream"] = e.data()

    e = Element()  # after a flush upstream's new caps are refused, and its segment with them; a gap follows
    e.music(8)
    e.flush()
    e.audio_caps(44100, "S16LE", 2, interleaved=False)
    e.gap(0, SECOND)
    e.music(2)
    seeds["flush-then-refused-caps"] = e.data()

    e = Element(rate=2**31 - 1)  # a gap at the highest rate caps can say: billions of samples
    e.music(2)
    e.gap(0, 5 * SECOND)
    e.music(2)
    seeds["gap-at-the-highest-rate"] = e.data()

    e = Element()  # downstream asks for frames at the limits and beyond them
    e.music(2)
    e.video_caps_beyond(0)
    e.music(1)
    e.video_caps_beyond(2, as_range=True, fps_index=FRAME_RATES.index((1000, 1)))
    e.music(2)
    e.video_caps_too_many_pixels(0)
    e.music(1)
    e.video_caps_strip(16384, FRAME_RATES.index((1000 * 1001 + 1, 1001)))
    e.music(1)
    e.video_caps_strip(16384, FRAME_RATES.index((1000, 1)))
    e.music(2)
    e.video_caps(32, 24, (30, 1))
    e.music(2)
    e.eos()
    seeds["limits"] = e.data()
    return seeds


def look_file_seeds():
    """Look files as people write them, and as editors and mistakes leave them."""
    return {
        "party.look": b"# for the party\n\nlook = lively   # brighter\n"
        b"Bright Flash/Flash Intensity = 120\nParticule System/FX Mode = 2\n",
        "calm-crlf-bom.look": b"\xef\xbb\xbflook = calm\r\nBright Flash/Screen Brightness = 2.5e1\r\n",
        "every-kind.look": b"look = exact\nBright Flash/Screen Brightness = +.5\n"
        b"Particule System/FX Mode = 0\n3D Tentacles/Enabled = off\n",
        "mistakes.look": b"look = vivid\ncolour = red\nbrighter\n"
        b"Bright Flash/Screen Brightness = 0x10\nSound/Sound Volume = 1e-400\n",
        "escapes.look": b"look = \x1b]0;title\x07\xc2\x9b2J\xe2\x80\xae\xff\xfe\n",
        "empty.look": b"",
    }


# ---- The MLT filter's audio reader (mlt_audio_fuzz.cpp) ----------------------

COMMON_RATES = [8000, 11025, 22050, 44100, 48000, 96000, 192000]
FORMATS = {"s16": 0, "u8": 1, "f32": 2}


def mlt_audio(rate, channels, sample_format, frames, windows, samples=b""):
    """windows: (kind, value, count) with kind one of on, back, far, edge, any, end."""
    e = Encoder()
    if rate in COMMON_RATES:
        e.integer(0, 3, 2)
        e.integer(0, len(COMMON_RATES) - 1, COMMON_RATES.index(rate), 64)
    elif rate <= 64:
        e.integer(0, 3, 0)
        e.integer(1, 64, rate)
    elif rate < 1024:
        e.integer(0, 3, 1)
        e.integer(65, 1023, rate)
    else:
        e.integer(0, 3, 3)
        e.integer(1, 400000, rate)
    e.integer(1, 8, channels)
    e.integer(0, 2, FORMATS[sample_format])
    e.integer(0, 65536, frames)
    e.integer(1, 24, len(windows))
    for kind, value, count in windows:
        if kind == "on":
            e.integer(0, 5, 0)
            e.integer(0, 5000, value, 64)
        elif kind == "back":
            e.integer(0, 5, 1)
            e.integer(0, 5000, value, 64)
        elif kind == "far":
            e.integer(0, 5, 2)
            e.integer(0, frames * 4 + 1000000, value, 64)
        elif kind == "edge":
            chunk, offset = value
            e.integer(0, 5, 3)
            e.integer(0, 300, chunk, 64)
            e.integer(-2, 2, offset, 64)
        elif kind == "any":
            e.integer(0, 5, 4)
            e.integer(-2**63, 2**63 - 1, value, 64)
        else:
            e.integer(0, 5, 5)
            e.integer(-5000, 5000, value, 64)
        e.integer(0, 4196, count)
    e.raw(samples)
    return e.data()


def mlt_audio_seeds():
    tone16 = b"".join(struct.pack("<h", v) for v in tone(700, rate=700))
    forward = [("on", 0, 4096), ("on", 300, 4096), ("on", 5000, 512), ("on", 5000, 512), ("on", 5000, 512),
               ("edge", (20, -1), 4096), ("back", 5000, 4096), ("end", -100, 4096), ("end", 3000, 512),
               ("far", 500000, 4096), ("on", 7, 4196)]
    return {
        "100hz-mono-forward-and-back": mlt_audio(100, 1, "s16", 30000, forward, tone16),
        "1hz-stereo-u8-seeks": mlt_audio(1, 2, "u8", 3000, [("on", 0, 4096), ("far", 2500, 100), ("back", 2000, 512),
                                                            ("edge", (2, 0), 4096), ("end", 1, 16)]),
        "500hz-stereo-f32-anywhere": mlt_audio(500, 2, "f32", 20000,
                                               [("on", 1000, 512), ("any", -7, 512), ("any", 2**62, 4096),
                                                ("edge", (9, 2), 4096), ("on", 4000, 512), ("far", 900000, 512)]),
        "7hz-mono-far-seeks": mlt_audio(7, 1, "s16", 65536, [("far", 60000, 4096), ("far", 100, 512),
                                                             ("on", 5000, 4096), ("back", 3000, 0)]),
        "44k-stereo-frames": mlt_audio(44100, 2, "s16", 65536, [("on", 1470, 512)] * 12 + forward, tone16),
        "48k-six-channels": mlt_audio(48000, 6, "s16", 4800, [("on", 0, 512), ("on", 1600, 512), ("back", 1000, 512)],
                                      tone16),
    }


def write(target, seeds):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, "seed-" + name), "wb") as f:
            f.write(data)


TARGETS = {
    "module": module_seeds,
    "api": api_seeds,
    "audio_decode": audio_seeds,
    "look_file": look_file_seeds,
    "element": element_seeds,
    "mlt_audio": mlt_audio_seeds,
}

if __name__ == "__main__":
    for target in sys.argv[1:] or TARGETS:
        write(target, TARGETS[target]())
