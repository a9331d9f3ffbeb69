#!/usr/bin/env bash
# Lists the DLLs each Windows binary imports and fails when one is not part of Windows itself: a binary that needs
# MinGW's runtime DLLs (libstdc++, libgcc, winpthread) or a codec DLL would not start on a machine without them.
# A DLL binary must also export the VST 3 module's entry points.
#   tools/lib/windows-imports.sh BINARY...
set -euo pipefail

# Windows 10 and 11 ship these; the C runtime is the system's msvcrt.dll.
windows_dlls=(advapi32.dll comdlg32.dll dxgi.dll gdi32.dll imm32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll
    shell32.dll shlwapi.dll user32.dll version.dll wininet.dll winmm.dll ws2_32.dll wsock32.dll)
vst3_exports=(GetPluginFactory InitDll ExitDll)

is_windows_dll()
{
    [[ " ${windows_dlls[*]} " == *" ${1,,} "* ]]
}

failed=0
for binary in "$@"; do
    mapfile -t imports < <(x86_64-w64-mingw32-objdump -p "$binary" | sed -n 's/^\s*DLL Name: //p')
    echo "$(basename "$binary") imports: ${imports[*]}"
    for dll in "${imports[@]}"; do
        if ! is_windows_dll "$dll"; then
            echo "  $dll is not one of Windows' own DLLs" >&2
            failed=1
        fi
    done

    if [[ "$binary" == *.vst3 ]]; then
        exports=$(x86_64-w64-mingw32-objdump -p "$binary" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p')
        for entry in "${vst3_exports[@]}"; do
            if ! grep -qw "$entry" <<< "$exports"; then
                echo "  $(basename "$binary") does not export $entry" >&2
                failed=1
            fi
        done
    fi
done
exit "$failed"
