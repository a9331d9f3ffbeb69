#!/usr/bin/env bash
# Run by tools/check-packages.sh under a display: the Windows installer under Wine, in a new prefix.
#   tools/lib/check-windows-installer.sh INSTALLER PREFIX REFERENCE.wav INPUT.wav
# Installs silently, checks the files, the Start-menu entry and the uninstall entry, runs the VST 3 host tests of
# build-windows/ on the installed bundle and the installed renderer on INPUT.wav against REFERENCE.wav (the Linux
# render), uninstalls silently and checks that the drive and the registry are as before the install.
set -euo pipefail
cd "$(dirname "$0")/../.."
installer=$(realpath "$1")
reference=$(realpath "$3")
input=$(realpath "$4")

export WINEPREFIX=$2 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
drive=$WINEPREFIX/drive_c
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillmote'
program_dir='C:\Program Files\Brindlecroft\Quillmote'
installed_files=(
    "Program Files/Common Files/VST3/Quillmote.vst3/Contents/x86_64-win/Quillmote.vst3"
    "Program Files/Brindlecroft/Quillmote/Quillmote.exe"
    "Program Files/Brindlecroft/Quillmote/quillmote-render.exe"
    "Program Files/Brindlecroft/Quillmote/LICENSE.txt"
    "Program Files/Brindlecroft/Quillmote/THIRD-PARTY-NOTICES.txt"
    "Program Files/Brindlecroft/Quillmote/README.txt"
    "Program Files/Brindlecroft/Quillmote/CHANGELOG.txt"
    "Program Files/Brindlecroft/Quillmote/Uninstall.exe"
    "ProgramData/Microsoft/Windows/Start Menu/Programs/Quillmote/Quillmote.lnk"
)
# The factory presets, each as its own file.
for preset in build-windows/presets/vst3/*.vstpreset; do
    installed_files+=("ProgramData/VST3 Presets/Brindlecroft/Quillmote/$(basename "$preset")")
done

# Every file and folder of the drive but Wine's temporary files.
list_drive()
{
    (cd "$drive" && find . -path './users/*/Temp' -prune -o -print | sort)
}

rm -rf "$WINEPREFIX"
wineboot -i > /dev/null 2>&1
wineserver -w
list_drive > "$WINEPREFIX.before"
wine reg export 'HKLM\Software' "$WINEPREFIX.registry-before.reg" /y > /dev/null 2>&1

failed=0
status=0
wine "$installer" /S || status=$?
wineserver -w
[[ $status -eq 0 ]] || { echo "check-windows-installer: the installer exited with $status" >&2; exit 1; }

for file in "${installed_files[@]}"; do
    if [[ ! -f "$drive/$file" ]]; then
        echo "check-windows-installer: the installer did not write C:/$file" >&2
        failed=1
    fi
done
list_drive > "$WINEPREFIX.installed"
echo "The installer wrote:"
comm -13 "$WINEPREFIX.before" "$WINEPREFIX.installed" | sed 's/^\./  C:/'
echo "and the uninstall entry:"
wine reg query "$uninstall_key" | tr -d '\r' | grep -v '^$' || { echo "check-windows-installer: no uninstall entry" >&2; failed=1; }
# Settings > Apps shows this version.
version=$(sed -n 's/^project(Quillmote VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
if ! wine reg query "$uninstall_key" /v DisplayVersion | tr -d '\r' | grep -q "REG_SZ *$version$"; then
    echo "check-windows-installer: the uninstall entry's DisplayVersion is not $version" >&2
    failed=1
fi

# The tests' Wine session stays up between tests (see tools/lib/wine-tests.sh); it starts once the last one is gone.
wineserver -w
wineserver --persistent
trap 'wineserver --kill' EXIT
wine "$drive/Program Files/Brindlecroft/Quillmote/quillmote-render.exe" --version
QUILLMOTE_VST3_BUNDLE='C:\Program Files\Common Files\VST3\Quillmote.vst3' \
    QUILLMOTE_VST3_PRESETS='C:\ProgramData\VST3 Presets\Brindlecroft\Quillmote' \
    ctest --test-dir build-windows -L '^host$' --output-on-failure --parallel 2 || failed=1

work=$WINEPREFIX.render
rm -rf "$work"
mkdir -p "$work"
cp "$input" "$work/input.wav"
(cd "$work" && wine "$program_dir\\quillmote-render.exe" input.wav rendered.wav --ceiling -1 --drive 9 --color 0.7 \
    --format wav:32 > /dev/null) || failed=1
echo -n "The installed quillmote-render.exe: "
python3 tools/lib/compare-renders.py "$reference" "$work/rendered.wav" -1 1e-5 || failed=1

# The uninstaller copies itself to the temporary folder and runs from there, so that it can delete itself; wineserver
# -w waits for that copy (and would wait for ever on the persistent session, so that ends first).
wineserver --kill
trap - EXIT
wine "$program_dir\\Uninstall.exe" /S
wineserver -w

# What the installer wrote must be gone, and everything that was there before still there (the tests' own files
# do not count).
list_drive > "$WINEPREFIX.after"
left=$(comm -12 <(comm -13 "$WINEPREFIX.before" "$WINEPREFIX.installed") "$WINEPREFIX.after")
removed=$(comm -23 "$WINEPREFIX.before" "$WINEPREFIX.after")
if [[ -n "$left" || -n "$removed" ]]; then
    echo "check-windows-installer: the uninstaller left ${left:-nothing} and removed ${removed:-nothing else}" >&2
    failed=1
fi
if wine reg query "$uninstall_key" > /dev/null 2>&1; then
    echo "check-windows-installer: the uninstall entry is still there" >&2
    failed=1
fi
wine reg export 'HKLM\Software' "$WINEPREFIX.registry-after.reg" /y > /dev/null 2>&1
if ! diff <(iconv -f UTF-16 -t UTF-8 "$WINEPREFIX.registry-before.reg" | grep -i -e brindlecroft -e quillmote) \
          <(iconv -f UTF-16 -t UTF-8 "$WINEPREFIX.registry-after.reg" | grep -i -e brindlecroft -e quillmote); then
    echo "check-windows-installer: the uninstall left registry keys above" >&2
    failed=1
fi
[[ $failed -eq 0 ]] && echo "Uninstalled: the drive's files and the registry's Quillmote keys are as before the install"
exit "$failed"
