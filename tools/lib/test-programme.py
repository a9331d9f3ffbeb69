#!/usr/bin/env python3
"""Ten seconds of seeded stereo programme, peaking above 0 dBFS, as a 32-bit float WAV file (standard library only),
for tools/cross-arm64.sh's render comparison.

  test-programme.py OUT.wav
"""
import argparse
import math
import random
import struct

RATE = 48000
FLOAT_FORMAT = 3


def write_float_wav(path, channels):
    frames = len(channels[0])
    data = struct.pack("<%df" % (frames * len(channels)), *(c[i] for i in range(frames) for c in channels))
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, FLOAT_FORMAT, len(channels),
                         RATE, RATE * 4 * len(channels), 4 * len(channels), 32, b"data", len(data))
    with open(path, "wb") as file:
        file.write(header + data)


def programme(path):
    """A bass line, drum-like bursts and a sweep, as two slightly different channels."""
    noise = random.Random(13)
    left, right = [], []
    for i in range(10 * RATE):
        t = i / RATE
        beat = t % 0.5
        hit = 1.8 * math.exp(-beat * 30.0) * math.sin(2.0 * math.pi * 55.0 * beat * (1.0 + 2.0 * math.exp(-beat * 40.0)))
        hats = 0.3 * math.exp(-((t + 0.25) % 0.25) * 80.0) * (noise.random() - 0.5)
        bass = 0.6 * math.sin(2.0 * math.pi * (41.2 if int(t) % 2 == 0 else 55.0) * t)
        sweep = 0.25 * math.sin(2.0 * math.pi * (200.0 + 1800.0 * t) * t)
        left.append(hit + hats + bass + sweep)
        right.append(hit + hats + 0.8 * bass - sweep)
    write_float_wav(path, [left, right])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("output")
    programme(parser.parse_args().output)


if __name__ == "__main__":
    main()
