#!/usr/bin/env bash
# Makes the seed corpora of quillmote-render's fuzz harnesses (tests/fuzz/corpus/{chunk-layout,input,flac,tags}):
# small real files of every kind the renderer reads, written by Debian's ffmpeg, sox, flac and metaflac. The chunks
# no tool writes (iXML, cue points with adtl labels, AIFF markers) are spliced into a tool's file by a few lines of
# Python. Each file is a few hundred bytes: libFuzzer mutates small files much faster.
#
#   tools/make-fuzz-corpus.sh            # rewrite the committed corpora
#   tools/make-fuzz-corpus.sh OUT_DIR    # somewhere else
set -euo pipefail

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$source_dir/tests/fuzz/corpus}"
for tool in ffmpeg sox flac metaflac python3; do
    command -v "$tool" >/dev/null || { echo "$(basename "$0"): $tool is missing (tools/packages.txt lists it)" >&2; exit 2; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"/{chunk-layout,input,flac,tags}

# ff NAME CHANNELS [ffmpeg output options...]: 20 ms of a tone at 8 kHz; bit-exact, so no encoder version is written.
ff()
{
    local name="$1" channels="$2"
    shift 2
    ffmpeg -hide_banner -loglevel error -f lavfi -i "sine=f=440:r=8000:d=0.02" -ac "$channels" \
        -fflags +bitexact -flags:a +bitexact "$@" -y "$work/$name"
}

# splice FILE ID HEXBYTES...: appends a chunk to a RIFF (little-endian) or FORM (big-endian) file and fixes its size.
splice()
{
    python3 - "$@" <<'PY'
import struct, sys
path, chunk_id, payload = sys.argv[1], sys.argv[2].encode().ljust(4), bytes.fromhex("".join(sys.argv[3:]))
data = bytearray(open(path, "rb").read())
order = "<" if data[:4] in (b"RIFF", b"RF64", b"BW64") else ">"
if len(data) % 2:
    data += b"\0"
data += chunk_id + struct.pack(order + "I", len(payload)) + payload + (b"\0" if len(payload) % 2 else b"")
if data[:4] != b"RF64":
    data[4:8] = struct.pack(order + "I", len(data) - 8)
open(path, "wb").write(data)
PY
}

hex() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }
le32() { printf '%08x' "$1" | sed 's/\(..\)\(..\)\(..\)\(..\)/\4\3\2\1/'; }

# WAV: INFO tags, bext with coding history, iXML, cue points with adtl labels, RF64, 64-bit float, 8-bit, 24-bit
ff info.wav 2 -c:a pcm_s16le -metadata title="Tide Tables" -metadata artist="Harbour" -metadata date=2024 -metadata comment="take 3"
ff bext.wav 1 -c:a pcm_s16le -write_bext 1 -metadata description="Field recording" -metadata originator=Quillmote \
    -metadata coding_history=$'A=PCM,F=48000,W=24,M=mono,T=recorder\r\n'
ff ixml.wav 1 -c:a pcm_s24le
splice "$work/ixml.wav" iXML "$(hex '<?xml version="1.0"?><BWFXML><PROJECT>Harbour</PROJECT></BWFXML>')"
ff cues.wav 2 -c:a pcm_s16le
splice "$work/cues.wav" "cue " "$(le32 2)" \
    "$(le32 1)$(le32 0)$(hex data)$(le32 0)$(le32 0)$(le32 10)" \
    "$(le32 2)$(le32 80)$(hex data)$(le32 0)$(le32 0)$(le32 80)"
splice "$work/cues.wav" LIST "$(hex adtl)" \
    "$(hex labl)$(le32 10)$(le32 1)$(hex Verse)00" \
    "$(hex labl)$(le32 11)$(le32 2)$(hex Chorus)0000"
ff rf64.wav 2 -c:a pcm_s16le -rf64 always
ff float64.wav 1 -c:a pcm_f64le
ff float32.wav 2 -c:a pcm_f32le
ff eight-bit.wav 1 -c:a pcm_u8
sox -n -r 8000 -c 2 -b 24 -e signed-integer "$work/sox-24.wav" synth 0.01 sine 440
sox -n -r 8000 -c 1 -b 32 -e signed-integer "$work/sox-32.wav" synth 0.01 sine 440

# AIFF: text chunks and markers; AIFF-C with float samples and little-endian integers; 8-bit
ff text.aiff 1 -c:a pcm_s16be -metadata title="Tide Tables" -metadata artist=Harbour -metadata comment="take 3" -metadata copyright=2024
ff markers.aiff 2 -c:a pcm_s16be
be16() { printf '%04x' "$1"; }
be32() { printf '%08x' "$1"; }
splice "$work/markers.aiff" MARK "$(be16 2)" "$(be16 1)$(be32 0)05$(hex Verse)" "$(be16 2)$(be32 80)06$(hex Chorus)00"
ff float.aiff 1 -c:a pcm_f32be -f aiff
ff sowt.aiff 2 -c:a pcm_s16le -f aiff
sox -n -r 8000 -c 1 -b 8 "$work/sox-8.aiff" synth 0.01 sine 440

# FLAC: Vorbis comments, a picture, no MD5 sum, an odd block size
sox -n -r 8000 -c 2 -b 16 "$work/source.wav" synth 0.05 sine 440
flac --silent --force --no-padding -o "$work/comments.flac" -T TITLE="Tide Tables" -T ARTIST=Harbour -T REPLAYGAIN_TRACK_GAIN="-3 dB" "$work/source.wav"
printf '\x89PNG\r\n\x1a\n' >"$work/cover.png"
cp "$work/comments.flac" "$work/picture.flac"
metaflac --dont-use-padding --import-picture-from="3|image/png|Sleeve|1x1x24/0|$work/cover.png" "$work/picture.flac"
flac --silent --force --no-padding --no-md5-sum -o "$work/no-md5.flac" "$work/source.wav" 2>/dev/null
flac --silent --force --no-padding --lax --blocksize=1001 -o "$work/odd-block.flac" "$work/source.wav"

for file in "$work"/*.wav "$work"/*.aiff; do
    [ "$(basename "$file")" = source.wav ] && continue
    cp "$file" "$out/chunk-layout/"
    cp "$file" "$out/input/"
    cp "$file" "$out/tags/"
done
for file in "$work"/*.flac; do
    cp "$file" "$out/flac/"
    cp "$file" "$out/input/"
    cp "$file" "$out/tags/"
done
du -sh "$out"/{chunk-layout,input,flac,tags}
