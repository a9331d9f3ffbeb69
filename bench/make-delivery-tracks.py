#!/usr/bin/python3
"""Writes the delivery bench's test tracks: songs of 3 to 4 minutes synthesised here (drums from noise bursts and
swept sines, a bass line, chords, a pad and a lead, with quiet and loud sections), mixed with a little room and
mastered as records are: soft-clipped and brought up to a peak just under 0 dBFS, between -16 and -10 LUFS. Mono
and stereo, 44.1 and 48 kHz, 16 and 24-bit. Every track comes from its own seed, so that the same command writes the
same bytes every time.

    bench/make-delivery-tracks.py FOLDER            # every track into FOLDER (made if missing)
    bench/make-delivery-tracks.py FOLDER --list     # only their names

Needs python3-numpy (tools/packages.txt). A track already in FOLDER is left as it is.
"""
import argparse
import os
import sys
import wave

import numpy as np

# name, seed, rate, channels, bits, tempo (bpm), bars per section, key (MIDI root), loudness aimed at (LUFS)
TRACKS = [
    ("pop-stereo-44k16", 11, 44100, 2, 16, 118, 8, 45, -10.5),
    ("ballad-stereo-48k24", 23, 48000, 2, 24, 74, 4, 50, -12.5),
    ("rock-mono-44k24", 37, 44100, 1, 24, 138, 8, 40, -12.0),
    ("electro-stereo-48k16", 41, 48000, 2, 16, 126, 8, 43, -13.5),
    ("folk-mono-48k16", 53, 48000, 1, 16, 96, 6, 48, -15.5),
]

# Sections of a song as (name, length in units of the track's bars per section, what plays and how loud).
FORM = [
    ("intro", 1, dict(pad=0.6, hats=0.3)),
    ("verse", 2, dict(kick=0.8, snare=0.7, hats=0.6, bass=0.8, chords=0.5, pad=0.3)),
    ("build", 1, dict(kick=0.9, snare=0.8, hats=0.8, bass=0.9, chords=0.7, pad=0.4)),
    ("chorus", 2, dict(kick=1.0, snare=1.0, hats=1.0, bass=1.0, chords=1.0, pad=0.5, lead=0.9)),
    ("verse", 2, dict(kick=0.8, snare=0.7, hats=0.6, bass=0.8, chords=0.5, pad=0.3, lead=0.3)),
    ("chorus", 2, dict(kick=1.0, snare=1.0, hats=1.0, bass=1.0, chords=1.0, pad=0.5, lead=1.0)),
    ("bridge", 1, dict(pad=0.8, chords=0.4, bass=0.4)),
    ("chorus", 2, dict(kick=1.0, snare=1.0, hats=1.0, bass=1.0, chords=1.0, pad=0.6, lead=1.0)),
    ("outro", 1, dict(pad=0.5, chords=0.3, hats=0.2, fade=1.0)),
]

# Chord progressions in semitones above the key (minor and major shapes), one chord per bar.
PROGRESSIONS = [[0, 8, 3, 10], [0, 5, 7, 5], [0, 9, 5, 7], [0, 3, 8, 7]]
MINOR_KEYS = {0: [0, 3, 7], 3: [0, 4, 7], 5: [0, 3, 7], 7: [0, 4, 7], 8: [0, 4, 7], 9: [0, 3, 7], 10: [0, 4, 7]}


def midi_hz(note):
    return 440.0 * 2.0 ** ((note - 69) / 12.0)


def spectral_filter(signal, rate, low, high):
    """Band-limits a short signal with smooth (raised-cosine) edges an octave wide, in the frequency domain."""
    spectrum = np.fft.rfft(signal)
    freqs = np.fft.rfftfreq(len(signal), 1.0 / rate)
    octaves = np.log2(np.maximum(freqs, 1.0))
    gain = np.ones_like(freqs)
    if low:
        gain *= np.clip(octaves - np.log2(low) + 0.5, 0, 1)
    if high:
        gain *= np.clip(np.log2(high) - octaves + 0.5, 0, 1)
    return np.fft.irfft(spectrum * (0.5 - 0.5 * np.cos(np.pi * gain)), len(signal))


class Song:
    def __init__(self, seed, rate, tempo, bars_per_section, key):
        self.rng = np.random.default_rng(seed)
        self.rate = rate
        self.beat = 60.0 / tempo
        self.key = key
        self.progression = PROGRESSIONS[seed % len(PROGRESSIONS)]
        self.sections = []
        bar = 0
        for name, units, parts in FORM:
            bars = units * bars_per_section
            self.sections.append((bar, bars, parts))
            bar += bars
        self.bars = bar
        length = int((self.bars * 4 * self.beat + 3.0) * rate)
        # Instruments' buses: (mono signal, pan from -1 to 1, room send)
        self.buses = {name: np.zeros(length) for name in ("kick", "snare", "hats", "bass", "chords", "pad", "lead")}

    def time(self, bar, beat):
        # A little push and drag, as a player has.
        return (bar * 4 + beat) * self.beat + self.rng.normal(0.0, 0.004)

    def place(self, bus, start_seconds, sound):
        start = max(0, int(start_seconds * self.rate))
        end = min(len(self.buses[bus]), start + len(sound))
        self.buses[bus][start:end] += sound[: end - start]

    def seconds(self, length):
        return np.arange(int(length * self.rate)) / self.rate

    def kick(self, level):
        t = self.seconds(0.45)
        pitch = 48 + 110 * np.exp(-t / 0.035)
        body = np.sin(2 * np.pi * np.cumsum(pitch) / self.rate) * np.exp(-t / 0.22)
        click = spectral_filter(self.rng.standard_normal(len(t)) * np.exp(-t / 0.004), self.rate, 1500, 8000)
        return level * (body + 0.3 * click)

    def snare(self, level):
        t = self.seconds(0.35)
        tone = np.sin(2 * np.pi * 190 * t) * np.exp(-t / 0.06)
        noise = spectral_filter(self.rng.standard_normal(len(t)), self.rate, 900, 11000) * np.exp(-t / 0.11)
        return level * (0.6 * tone + 0.9 * noise)

    def hat(self, level, open_hat):
        t = self.seconds(0.4 if open_hat else 0.08)
        noise = spectral_filter(self.rng.standard_normal(len(t)), self.rate, 6000, 16000)
        return level * 0.5 * noise * np.exp(-t / (0.12 if open_hat else 0.018))

    def tone(self, note, length, harmonics, brightness, attack, release, vibrato=0.0):
        """An additive note: harmonics falling off with brightness, higher ones dying sooner; attack and release."""
        t = self.seconds(length + release)
        frequency = midi_hz(note) * (1 + vibrato * np.sin(2 * np.pi * 5.2 * t) * np.minimum(t / 0.4, 1))
        phase = 2 * np.pi * np.cumsum(frequency) / self.rate
        sound = np.zeros(len(t))
        for k in range(1, harmonics + 1):
            if midi_hz(note) * k > 0.45 * self.rate:
                break
            sound += np.sin(k * phase + self.rng.uniform(0, 2 * np.pi)) * brightness ** (k - 1) / k * np.exp(-t * (k - 1) * 1.5)
        envelope = np.minimum(t / attack, 1.0) * np.where(t < length, 1.0, np.exp(-(t - length) / (release / 4)))
        return sound * envelope

    def chord_root(self, bar):
        return self.progression[bar % len(self.progression)]

    def play(self):
        pentatonic = [0, 3, 5, 7, 10, 12, 15]
        for first_bar, bars, parts in self.sections:
            for bar in range(first_bar, first_bar + bars):
                into = (bar - first_bar) / bars
                fade = 1.0 - into * parts.get("fade", 0.0)
                swell = fade * (0.85 + 0.15 * into)
                root = self.key + self.chord_root(bar)
                shape = MINOR_KEYS[self.chord_root(bar)]
                velocity = lambda: swell * self.rng.uniform(0.85, 1.0)
                if "kick" in parts:
                    for beat in (0, 1.5, 2) if bar % 2 else (0, 2, 2.75):
                        self.place("kick", self.time(bar, beat), self.kick(parts["kick"] * velocity()))
                if "snare" in parts:
                    for beat in (1, 3):
                        self.place("snare", self.time(bar, beat), self.snare(parts["snare"] * velocity()))
                    if bar % 4 == 3:
                        for beat in (3.5, 3.75):
                            self.place("snare", self.time(bar, beat), self.snare(0.5 * parts["snare"] * velocity()))
                if "hats" in parts:
                    for step in range(8):
                        accent = 1.0 if step % 2 == 0 else 0.6
                        hat = self.hat(parts["hats"] * accent * velocity(), open_hat=(step == 7))
                        self.place("hats", self.time(bar, step / 2), hat)
                if "bass" in parts:
                    for step, offset in enumerate((0, 0, 12, 0, 7, 0, 12, 10)):
                        note = self.tone(root - 12 + offset, self.beat * 0.42, 10, 0.7, 0.004, 0.05)
                        self.place("bass", self.time(bar, step / 2), parts["bass"] * velocity() * note)
                if "chords" in parts:
                    for beat in (0, 2.5) if "kick" in parts else (0,):
                        hold = self.beat * (2.3 if beat == 0 and "kick" in parts else 3.8)
                        for interval in shape:
                            note = self.tone(root + 12 + interval, hold, 6, 0.5, 0.01, 0.3)
                            self.place("chords", self.time(bar, beat), 0.35 * parts["chords"] * velocity() * note)
                if "pad" in parts and bar % 2 == 0:
                    for interval in shape + [12]:
                        note = self.tone(root + 24 + interval, self.beat * 8, 3, 0.3, 1.2, 1.5, vibrato=0.002)
                        self.place("pad", self.time(bar, 0), 0.22 * parts["pad"] * fade * note)
                if "lead" in parts:
                    for beat in np.arange(0, 4, 0.5):
                        if self.rng.uniform() < 0.55:
                            note = self.key + 24 + pentatonic[self.rng.integers(len(pentatonic))]
                            sound = self.tone(note, self.beat * 0.45, 8, 0.6, 0.01, 0.15, vibrato=0.004)
                            self.place("lead", self.time(bar, beat), 0.3 * parts["lead"] * velocity() * sound)

    def room(self, length):
        """A room's tail: decaying, darkening noise, its own for each side."""
        t = self.seconds(length)
        return spectral_filter(self.rng.standard_normal(len(t)), self.rate, 200, 6000) * np.exp(-t / 0.35) * 0.02

    def mix(self, channels):
        # (gain, pan, room send)
        desk = dict(kick=(1.0, 0.0, 0.05), snare=(0.7, 0.05, 0.4), hats=(0.45, 0.35, 0.15), bass=(0.8, 0.0, 0.0),
                    chords=(0.6, -0.3, 0.5), pad=(0.5, 0.0, 0.7), lead=(0.55, 0.2, 0.45))
        length = len(self.buses["kick"])
        sides = [np.zeros(length), np.zeros(length)]
        send = np.zeros(length)
        for name, (gain, pan, room) in desk.items():
            signal = gain * self.buses[name]
            sides[0] += signal * np.sqrt((1 - pan) / 2) * np.sqrt(2)
            sides[1] += signal * np.sqrt((1 + pan) / 2) * np.sqrt(2)
            send += room * signal
        size = 1 << int(np.ceil(np.log2(length + int(2.0 * self.rate))))
        spectrum = np.fft.rfft(send, size)
        for side in sides:
            side += np.fft.irfft(spectrum * np.fft.rfft(self.room(2.0), size), size)[:length]
        if channels == 1:
            return [(sides[0] + sides[1]) / 2]
        return sides


def k_weighted_power_gain(freqs):
    """|H|^2 of the BS.1770 K-weighting (its two 48 kHz biquads) at each frequency, for calibrating only."""
    z = np.exp(-2j * np.pi * np.minimum(freqs, 23999.0) / 48000.0)
    shelf = (1.53512485958697 - 2.69169618940638 * z + 1.19839281085285 * z**2) / (1 - 1.69065929318241 * z + 0.73248077421585 * z**2)
    high_pass = (1 - 2 * z + z**2) / (1 - 1.99004745483398 * z + 0.99007225036621 * z**2)
    return np.abs(shelf * high_pass) ** 2


class LoudnessEstimate:
    """Integrated loudness (BS.1770 gating) of x * gain functions, near enough to aim a master at a level."""

    def __init__(self, rate):
        self.rate = rate
        self.block = int(0.4 * rate)
        self.hop = self.block // 4
        self.gains = [np.sqrt(k_weighted_power_gain(np.fft.rfftfreq(self.block, 1.0 / rate)))]

    def __call__(self, sides):
        powers = 0.0
        for side in sides:
            frames = np.lib.stride_tricks.sliding_window_view(side, self.block)[:: self.hop]
            filtered = np.fft.irfft(np.fft.rfft(frames, axis=1) * self.gains[0], self.block, axis=1)
            powers = powers + np.mean(filtered**2, axis=1)
        loudness = -0.691 + 10 * np.log10(np.maximum(powers, 1e-20))
        gated = powers[loudness > -70]
        relative = -0.691 + 10 * np.log10(np.mean(gated)) - 10
        gated = powers[(loudness > -70) & (loudness > relative)]
        return -0.691 + 10 * np.log10(np.mean(gated))


def master(sides, rate, aim):
    """Soft clipping driven until the track, brought to a peak of -0.1 dBFS, is as loud as aimed at."""
    peak = max(np.max(np.abs(side)) for side in sides)
    sides = [side / peak for side in sides]
    estimate = LoudnessEstimate(rate)
    ceiling = 10 ** (-0.1 / 20)

    def clipped(drive):
        shaped = [np.tanh(drive * side) for side in sides]
        top = max(np.max(np.abs(side)) for side in shaped)
        return [side * ceiling / top for side in shaped]

    low, high = 0.5, 40.0
    for _ in range(14):
        drive = np.sqrt(low * high)
        if estimate(clipped(drive)) < aim:
            low = drive
        else:
            high = drive
    return clipped(np.sqrt(low * high))


def write_wav(path, sides, rate, bits, rng):
    scale = 2 ** (bits - 1) - 1
    # TPDF dither of one step, as a mastering tool adds when it writes a fixed-point file.
    samples = np.stack(sides, axis=1) * scale + rng.uniform(-0.5, 0.5, (len(sides[0]), len(sides))) + rng.uniform(-0.5, 0.5, (len(sides[0]), len(sides)))
    samples = np.clip(np.round(samples), -scale - 1, scale).astype("<i4")
    raw = samples.tobytes() if bits == 32 else samples.view(np.uint8).reshape(-1, 4)[:, : bits // 8].tobytes()
    temporary = path + ".part"
    with wave.open(temporary, "wb") as out:
        out.setnchannels(len(sides))
        out.setsampwidth(bits // 8)
        out.setframerate(rate)
        out.writeframes(raw)
    os.replace(temporary, path)


def make(folder, track):
    name, seed, rate, channels, bits, tempo, bars_per_section, key, aim = track
    path = os.path.join(folder, name + ".wav")
    if os.path.exists(path):
        return path
    song = Song(seed, rate, tempo, bars_per_section, key)
    song.play()
    sides = master(song.mix(channels), rate, aim)
    write_wav(path, sides, rate, bits, song.rng)
    print(f"{path}: {len(sides[0]) / rate:.0f} s, {channels} channel(s), {rate} Hz, {bits}-bit, aimed at {aim} LUFS", file=sys.stderr)
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folder")
    parser.add_argument("--list", action="store_true", help="print the tracks' file names and write nothing")
    arguments = parser.parse_args()
    if arguments.list:
        for track in TRACKS:
            print(os.path.join(arguments.folder, track[0] + ".wav"))
        return
    os.makedirs(arguments.folder, exist_ok=True)
    for track in TRACKS:
        print(make(arguments.folder, track))


if __name__ == "__main__":
    main()
