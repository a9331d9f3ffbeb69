#!/usr/bin/env python3
"""The cross-architecture render check of tools/cross-arm64.sh, on 32-bit float WAV files (standard library only).

  render-check.py programme OUT.wav              writes ten seconds of seeded stereo programme, peaking above 0 dBFS
  render-check.py compare A.wav B.wav --ceiling-db D
                                                 fails unless A and B differ by at most 1e-5 in every sample and
                                                 neither peaks above the ceiling
"""
import argparse
import math
import random
import struct
import sys

RATE = 48000
TOLERANCE = 1.0e-5
FLOAT_FORMAT = 3


def write_float_wav(path, channels):
    frames = len(channels[0])
    data = struct.pack("<%df" % (frames * len(channels)), *(c[i] for i in range(frames) for c in channels))
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, FLOAT_FORMAT, len(channels),
                         RATE, RATE * 4 * len(channels), 4 * len(channels), 32, b"data", len(data))
    with open(path, "wb") as file:
        file.write(header + data)


def read_float_wav(path):
    """The samples of each channel; only the float WAV that quillmote-render writes with --format wav:32."""
    with open(path, "rb") as file:
        riff = file.read()
    if riff[0:4] != b"RIFF" or riff[8:12] != b"WAVE":
        sys.exit("%s: not a WAV file" % path)
    position, channels, data = 12, None, None
    while position + 8 <= len(riff):
        chunk, size = struct.unpack_from("<4sI", riff, position)
        body = riff[position + 8:position + 8 + size]
        if chunk == b"fmt ":
            tag, channels, _, _, _, bits = struct.unpack_from("<HHIIHH", body)
            if bits != 32 or tag not in (FLOAT_FORMAT, 0xFFFE):
                sys.exit("%s: not 32-bit float" % path)
        elif chunk == b"data":
            data = body
        position += 8 + size + (size & 1)
    if channels is None or data is None:
        sys.exit("%s: no format or data chunk" % path)
    samples = struct.unpack("<%df" % (len(data) // 4), data)
    return [samples[c::channels] for c in range(channels)]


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


def compare(first_path, second_path, ceiling_db):
    first, second = read_float_wav(first_path), read_float_wav(second_path)
    if len(first) != len(second) or any(len(a) != len(b) for a, b in zip(first, second)):
        sys.exit("the renders differ in length or channels")
    # The plug-in works the ceiling out in float; allow that rounding, and nothing more.
    ceiling = 10.0 ** (ceiling_db / 20.0) * (1.0 + 2.0 ** -23)
    largest = max(abs(a - b) for x, y in zip(first, second) for a, b in zip(x, y))
    peaks = [max(abs(s) for channel in render for s in channel) for render in (first, second)]
    print("largest sample difference %.3g; peaks %.7f and %.7f, ceiling %.7f" % (largest, peaks[0], peaks[1], ceiling))
    if largest > TOLERANCE or max(peaks) > ceiling:
        sys.exit("render check FAILED: the limit is %g and the ceiling %.7f" % (TOLERANCE, ceiling))


def main():
    parser = argparse.ArgumentParser()
    commands = parser.add_subparsers(dest="command", required=True)
    commands.add_parser("programme").add_argument("output")
    comparison = commands.add_parser("compare")
    comparison.add_argument("first")
    comparison.add_argument("second")
    comparison.add_argument("--ceiling-db", type=float, required=True)
    arguments = parser.parse_args()
    if arguments.command == "programme":
        programme(arguments.output)
    else:
        compare(arguments.first, arguments.second, arguments.ceiling_db)


if __name__ == "__main__":
    main()
