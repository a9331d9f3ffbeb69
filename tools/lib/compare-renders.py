#!/usr/bin/env python3
"""Compares two 32-bit float WAV renders of the same input sample by sample, and checks both against the ceiling.

    compare-renders.py REFERENCE.wav OTHER.wav CEILING_DB TOLERANCE

Prints the largest difference and both peaks; exits 1 when the files differ in shape, a sample differs by more than
TOLERANCE, or a peak exceeds the ceiling (as a 32-bit float, the precision the plug-in computes it in).
"""
import array
import struct
import sys

FLOAT_FORMAT = 3
EXTENSIBLE_FORMAT = 0xFFFE


def read_float_wav(path):
    """The interleaved samples and the channel count of a 32-bit float WAV file."""
    with open(path, "rb") as stream:
        data = stream.read()
    if data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(f"{path} is not a WAV file")

    channels = bits = tag = None
    position = 12
    while position + 8 <= len(data):
        chunk_id, size = struct.unpack_from("<4sI", data, position)
        body = data[position + 8:position + 8 + size]
        if chunk_id == b"fmt ":
            tag, channels = struct.unpack_from("<HH", body, 0)
            bits = struct.unpack_from("<H", body, 14)[0]
            if tag == EXTENSIBLE_FORMAT:
                tag = struct.unpack_from("<H", body, 24)[0]
        elif chunk_id == b"data":
            if tag != FLOAT_FORMAT or bits != 32:
                raise ValueError(f"{path} is not 32-bit float (format {tag}, {bits} bits)")
            samples = array.array("f")
            samples.frombytes(body)
            if sys.byteorder != "little":
                samples.byteswap()
            return samples, channels
        position += 8 + size + (size & 1)
    raise ValueError(f"{path} has no data chunk")


def as_float32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def main():
    reference_path, other_path, ceiling_db, tolerance = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
    reference, reference_channels = read_float_wav(reference_path)
    other, other_channels = read_float_wav(other_path)
    if (len(reference), reference_channels) != (len(other), other_channels):
        print(f"shapes differ: {len(reference)} samples in {reference_channels} channels against "
              f"{len(other)} in {other_channels}")
        return 1

    largest_difference = max(abs(a - b) for a, b in zip(reference, other))
    ceiling = as_float32(10.0 ** (ceiling_db / 20.0))
    peaks = [max(map(abs, samples)) for samples in (reference, other)]
    print(f"{len(reference) // reference_channels} frames x {reference_channels} channels: largest difference "
          f"{largest_difference:.3g} (tolerance {tolerance:g}); peaks {peaks[0]:.7f} and {peaks[1]:.7f}, "
          f"ceiling {ceiling:.7f}")
    return 0 if largest_difference <= tolerance and max(peaks) <= ceiling else 1


if __name__ == "__main__":
    sys.exit(main())
