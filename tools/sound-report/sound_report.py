#!/usr/bin/python3
"""Renders generated test signals through quillmote-render, measures them and draws the plots of docs/SOUND.md.

Run through tools/sound-report.sh, which builds the programs first. Prints the figures the page quotes."""

import argparse
import json
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

RATE = 48000
# Tones a little off whole kilohertz, so that folded harmonics land between the true ones, not on them.
TONES_HZ = [1000 * k - 3 for k in range(1, 13)]
OVER_CEILING_DB = [0, 3, 6, 9, 12]
TONE_SECONDS = 2.0
FFT_SIZE = 65536
# The guard's knee starts 0.5 dB under the ceiling: an output sample above it is one the guard shaped.
GUARD_KNEE_START = 0.944060862
SPECTRUM_TONE_HZ = 6997
DRUMS_CEILING_DB = -6.0


def write_wav(path, samples):
    """A mono 32-bit float WAV file."""
    data = np.asarray(samples, dtype="<f4").tobytes()
    fmt = struct.pack("<HHIIHH", 3, 1, RATE, RATE * 4, 4, 32)
    path.write_bytes(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE"
                     + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data)


def read_wav(path):
    """The first channel of a 32-bit float WAV file, whatever chunks surround its data."""
    raw = path.read_bytes()
    position, channels, bits = 12, 1, 32
    while position + 8 <= len(raw):
        chunk, size = raw[position:position + 4], struct.unpack("<I", raw[position + 4:position + 8])[0]
        body = raw[position + 8:position + 8 + size]
        if chunk == b"fmt ":
            channels, bits = struct.unpack("<H", body[2:4])[0], struct.unpack("<H", body[14:16])[0]
        elif chunk == b"data":
            assert bits == 32, f"{path} is not a float file"
            return np.frombuffer(body, dtype="<f4").reshape(-1, channels)[:, 0].astype(np.float64)
        position += 8 + size + (size & 1)
    raise ValueError(f"no audio in {path}")


def sine(frequency, amplitude, seconds):
    return amplitude * np.sin(2 * np.pi * frequency * np.arange(int(seconds * RATE)) / RATE)


def drums(seconds=2.0):
    """Kick-like and snare-like hits peaking about 9 dB over full scale: transients the ceiling must hold."""
    rng = np.random.default_rng(7)
    t = np.arange(int(seconds * RATE)) / RATE
    signal = np.zeros_like(t)
    for start in np.arange(0.05, seconds, 0.25):
        age = t - start
        hit = age >= 0
        kick = np.sin(2 * np.pi * (50 + 90 * np.exp(-age * 30)) * age) * np.exp(-age * 9)
        snare = rng.uniform(-1, 1, t.size) * np.exp(-age * 28) * 0.6
        signal[hit] += 2.8 * (kick[hit] if int(start * 4) % 2 == 0 else snare[hit])
    return signal


def render(render_program, arguments):
    result = subprocess.run([str(render_program)] + arguments, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"quillmote-render {' '.join(arguments)} failed:\n{result.stderr}")
    return json.loads(result.stdout)


def blackman_harris(size):
    n = np.arange(size) / size
    return 0.35875 - 0.48829 * np.cos(2 * np.pi * n) + 0.14128 * np.cos(4 * np.pi * n) - 0.01168 * np.cos(6 * np.pi * n)


def spectrum_db(signal):
    """Magnitude spectrum of the settled end of a render, in dB relative to its largest bin."""
    tail = signal[-FFT_SIZE:] * blackman_harris(FFT_SIZE)
    magnitude = np.abs(np.fft.rfft(tail))
    return np.fft.rfftfreq(FFT_SIZE, 1 / RATE), 20 * np.log10(magnitude / magnitude.max() + 1e-30)


def largest_alias_below_db(signal, tone_hz):
    """How far the largest component between 20 Hz and the tone lies under the tone: below the fundamental there
    are no harmonics, so everything there is folded back."""
    frequencies, db = spectrum_db(signal)
    below = (frequencies > 20) & (frequencies < tone_hz - 15)
    return float(db[below].max())


def measure_group_delay(response, impulse):
    """Group delay in samples from a low-level impulse's response, where the chain is linear."""
    spectrum = np.fft.rfft(response) / np.fft.rfft(impulse)
    phase = np.unwrap(np.angle(spectrum))
    omega = 2 * np.pi * np.fft.rfftfreq(response.size)
    return np.fft.rfftfreq(response.size, 1 / RATE)[1:], -np.diff(phase) / np.diff(omega)


def plot_transfer(transfer_csv, levels_db, processor_peaks_db, out):
    table = np.genfromtxt(transfer_csv, delimiter=",", names=True)
    figure, axes = plt.subplots(figsize=(8, 5))
    axes.plot(table["input_db"], table["input_db"], color="0.7", linestyle=":", label="unity")
    for name, label in (("clip_n8", "clipper, softest knee (quiet history, n = 8)"), ("clip_n5", "clipper, hardest knee (loud history, n = 5)")):
        axes.plot(table["input_db"], 20 * np.log10(table[name]), label=label)
    axes.plot(table["input_db"], 20 * np.log10(table["guard"]), linestyle="--", label="ceiling guard alone (host rate)")
    axes.plot(levels_db, processor_peaks_db, "o", color="black", markersize=4, label="whole plug-in, 100 Hz sine: output peak")
    axes.axhline(0, color="red", linewidth=0.8)
    axes.set(xlabel="input peak (dBFS)", ylabel="output peak (dBFS)", title="Static transfer, ceiling 0 dBFS", xlim=(-12, 12), ylim=(-13, 1))
    axes.grid(alpha=0.3)
    axes.legend(loc="lower right", fontsize=8)
    figure.savefig(out / "transfer.png", dpi=110, bbox_inches="tight")


def plot_ceiling_hold(drums_in, drums_out, out):
    ceiling = 10 ** (DRUMS_CEILING_DB / 20)
    centre = int(np.argmax(np.abs(drums_in)))
    window = slice(max(0, centre - 240), centre + 720)
    time_ms = (np.arange(drums_in.size)[window] - centre) / RATE * 1000
    figure, axes = plt.subplots(figsize=(8, 4.5))
    axes.plot(time_ms, drums_in[window], color="0.6", label="input")
    axes.plot(time_ms, drums_out[window], ".-", markersize=2.5, linewidth=0.8, label="output, sample by sample")
    for level in (ceiling, -ceiling):
        axes.axhline(level, color="red", linewidth=0.8)
    axes.set(xlabel="time from the loudest input sample (ms)", ylabel="sample value", title=f"A drum hit at +9 dBFS into a {DRUMS_CEILING_DB:.0f} dBFS ceiling")
    axes.grid(alpha=0.3)
    axes.legend(fontsize=8)
    figure.savefig(out / "ceiling-hold.png", dpi=110, bbox_inches="tight")


def plot_alias_spectrum(renders, out):
    figure, axes = plt.subplots(figsize=(9, 5))
    for over in (0, 6):
        frequencies, db = spectrum_db(renders[(SPECTRUM_TONE_HZ, over)])
        axes.plot(frequencies, db, linewidth=0.7, label=f"{SPECTRUM_TONE_HZ} Hz tone {over} dB over the ceiling")
    for harmonic in range(1, 4):
        axes.axvline(harmonic * SPECTRUM_TONE_HZ, color="0.5", linestyle=":", linewidth=0.8)
    axes.set(xlabel="frequency (Hz)", ylabel="dB relative to the tone", title="Spectrum of a clipped high tone (dotted: the tone's own harmonics)",
             xlim=(0, RATE / 2), ylim=(-160, 5))
    axes.grid(alpha=0.3)
    axes.legend(fontsize=8)
    figure.savefig(out / "alias-spectrum.png", dpi=110, bbox_inches="tight")


def plot_grid(values, title, colour_label, colour_map, limits, number_format, out_file):
    figure, axes = plt.subplots(figsize=(9, 3.6))
    image = axes.imshow(values, aspect="auto", cmap=colour_map, vmin=limits[0], vmax=limits[1], origin="lower")
    axes.set_xticks(range(len(TONES_HZ)), [f"{tone / 1000:.0f}k" for tone in np.round(np.array(TONES_HZ), -3)])
    axes.set_yticks(range(len(OVER_CEILING_DB)), [f"+{over} dB" for over in OVER_CEILING_DB])
    axes.set(xlabel="tone (997 Hz, 1997 Hz ... 11997 Hz)", ylabel="input over the ceiling", title=title)
    for row, over in enumerate(OVER_CEILING_DB):
        for column, _ in enumerate(TONES_HZ):
            axes.text(column, row, number_format.format(values[row][column]), ha="center", va="center", fontsize=7)
    figure.colorbar(image, label=colour_label)
    figure.savefig(out_file, dpi=110, bbox_inches="tight")


def plot_true_peaks(summaries, out):
    figure, axes = plt.subplots(figsize=(8, 4.5))
    for over in OVER_CEILING_DB:
        peaks = [summaries[(tone, over)]["outputLevels"]["truePeakDbtp"] for tone in TONES_HZ]
        axes.plot(np.array(TONES_HZ) / 1000, peaks, "o-", markersize=3, label=f"+{over} dB over the ceiling")
    axes.axhline(0, color="red", linewidth=0.8, label="ceiling = every output's sample peak")
    axes.set(xlabel="tone (kHz)", ylabel="output true peak (dBTP)", title="True peak after clipping to a 0 dBFS ceiling")
    axes.grid(alpha=0.3)
    axes.legend(fontsize=8, loc="upper left", bbox_to_anchor=(1.01, 1))
    figure.savefig(out / "true-peak.png", dpi=110, bbox_inches="tight")


def plot_group_delay(frequencies, delay, out):
    figure, axes = plt.subplots(figsize=(8, 4))
    shown = (frequencies >= 20) & (frequencies <= 20000)
    axes.loglog(frequencies[shown], delay[shown])
    axes.set(xlabel="frequency (Hz)", ylabel="group delay (samples at 48 kHz)", title="Group delay at low level (the plug-in reports 0 samples of latency)")
    axes.grid(alpha=0.3, which="both")
    figure.savefig(out / "group-delay.png", dpi=110, bbox_inches="tight")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--render", required=True, type=Path, help="the quillmote-render program")
    parser.add_argument("--transfer", required=True, type=Path, help="the quillmote_transfer_curve program")
    parser.add_argument("--out", required=True, type=Path, help="the folder the PNG files go to")
    arguments = parser.parse_args()
    arguments.out.mkdir(parents=True, exist_ok=True)

    with tempfile.TemporaryDirectory(prefix="quillmote-sound-") as scratch:
        scratch = Path(scratch)
        signals, rendered = scratch / "signals", scratch / "rendered"
        signals.mkdir()

        for tone in TONES_HZ:
            for over in OVER_CEILING_DB:
                write_wav(signals / f"tone-{tone}-{over}.wav", sine(tone, 10 ** (over / 20), TONE_SECONDS))
        levels_db = np.arange(-12, 13, 1)
        for level in levels_db:
            write_wav(signals / f"level-{level}.wav", sine(100, 10 ** (level / 20), 1.0))
        impulse = np.zeros(FFT_SIZE)
        impulse[4800] = 0.01
        write_wav(signals / "impulse.wav", impulse)
        write_wav(scratch / "drums.wav", drums())

        # One batch at the defaults (ceiling 0 dBFS, drive 0, neutral colour), as float files.
        rows = render(arguments.render, ["--batch", str(signals), "--into", str(rendered), "--format", "wav:32", "--json"])
        summaries = {Path(row["input"]).stem: row for row in rows}
        render(arguments.render, [str(scratch / "drums.wav"), str(scratch / "drums-out.wav"), "--ceiling", str(DRUMS_CEILING_DB), "--format", "wav:32", "--json"])

        renders = {(tone, over): read_wav(rendered / f"tone-{tone}-{over}.wav") for tone in TONES_HZ for over in OVER_CEILING_DB}
        tone_summaries = {(tone, over): summaries[f"tone-{tone}-{over}"] for tone in TONES_HZ for over in OVER_CEILING_DB}
        processor_peaks = [20 * np.log10(np.abs(read_wav(rendered / f"level-{level}.wav")[RATE // 2:]).max()) for level in levels_db]
        drums_in, drums_out = read_wav(scratch / "drums.wav"), read_wav(scratch / "drums-out.wav")
        frequencies, delay = measure_group_delay(read_wav(rendered / "impulse.wav"), impulse)

        transfer_csv = scratch / "transfer.csv"
        transfer_csv.write_text(subprocess.run([str(arguments.transfer)], capture_output=True, text=True, check=True).stdout)
        plot_transfer(transfer_csv, levels_db, processor_peaks, arguments.out)

    aliases = [[largest_alias_below_db(renders[(tone, over)], tone) for tone in TONES_HZ] for over in OVER_CEILING_DB]
    guard_share = [[100 * np.mean(np.abs(renders[(tone, over)][RATE // 2:]) > GUARD_KNEE_START) for tone in TONES_HZ] for over in OVER_CEILING_DB]
    plot_ceiling_hold(drums_in, drums_out, arguments.out)
    plot_alias_spectrum(renders, arguments.out)
    plot_grid(aliases, "Largest alias below the tone (dB under the tone)", "dB", "RdYlGn_r", (-100, -10), "{:.0f}", arguments.out / "alias-grid.png")
    plot_grid(guard_share, "Share of output samples the host-rate guard shaped (%)", "%", "Oranges", (0, 100), "{:.0f}", arguments.out / "guard-share.png")
    plot_true_peaks(tone_summaries, arguments.out)
    plot_group_delay(frequencies, delay, arguments.out)

    print("Largest alias below the tone, dB under it (rows: dB over the ceiling; columns: tone in Hz)")
    print("| over | " + " | ".join(str(tone) for tone in TONES_HZ) + " |")
    for over, row in zip(OVER_CEILING_DB, aliases):
        print(f"| +{over} | " + " | ".join(f"{value:.0f}" for value in row) + " |")
    print("\nShare of output samples shaped by the guard, %")
    for over, row in zip(OVER_CEILING_DB, guard_share):
        print(f"| +{over} | " + " | ".join(f"{value:.0f}" for value in row) + " |")
    print("\nOutput true peak, dBTP (sample peak is the ceiling, 0 dBFS)")
    for over in OVER_CEILING_DB:
        print(f"| +{over} | " + " | ".join(f"{tone_summaries[(tone, over)]['outputLevels']['truePeakDbtp']:+.2f}" for tone in TONES_HZ) + " |")
    print("\nWhole plug-in, 100 Hz sine: input dBFS -> output peak dBFS")
    print(", ".join(f"{level:+d} -> {peak:.2f}" for level, peak in zip(levels_db, processor_peaks)))
    ceiling = 10 ** (DRUMS_CEILING_DB / 20)
    print(f"\nDrums: input peak {20 * np.log10(np.abs(drums_in).max()):+.2f} dBFS, output peak {20 * np.log10(np.abs(drums_out).max()):+.3f} dBFS "
          f"(ceiling {DRUMS_CEILING_DB:.1f}); samples above the ceiling: {int(np.sum(np.abs(drums_out) > ceiling))}")
    for frequency in (50, 100, 1000, 5000, 10000, 15000, 20000):
        print(f"group delay at {frequency} Hz: {np.interp(frequency, frequencies, delay):.2f} samples")
    print(f"\nPlots written to {arguments.out}")


if __name__ == "__main__":
    main()
