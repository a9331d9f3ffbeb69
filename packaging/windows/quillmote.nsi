; The Windows installer: makensis -DVERSION=... -DSTAGE=... -DOUTFILE=... [-DICON=...] quillmote.nsi (tools/package.sh).
; The VST3 bundle goes where every Windows host looks for it, the app and the renderer into Program Files, with a
; Start-menu entry and an entry in the system's list of installed programs. The factory presets go where VST 3 hosts
; look for every user's presets of a plug-in: C:\ProgramData\VST3 Presets\<vendor>\<plug-in>. /S installs and uninstalls silently.
Unicode true
; A 64-bit installer: the plug-in is 64-bit only, and the 64-bit stub sees the 64-bit Program Files and registry.
Target amd64-unicode

!define PRODUCT "Quillmote"
!define PUBLISHER "Brindlecroft"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PUBLISHER}\${PRODUCT}"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
!ifdef ICON
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!endif

!include "MUI2.nsh"
!include "x64.nsh"

!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Windows shows these in the installer's file properties; it wants four numbers.
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "GPL-3.0-or-later"

Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_ICONSTOP "${PRODUCT} needs 64-bit Windows." /SD IDOK
        Abort
    ${EndIf}
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Section "Install"
    SetOutPath "$COMMONFILES64\VST3"
    File /r "${STAGE}\Quillmote.vst3"

    ; $APPDATA is C:\ProgramData for all users (SetShellVarContext all).
    SetOutPath "$APPDATA\VST3 Presets\${PUBLISHER}\${PRODUCT}"
    File "${STAGE}\VST3 Presets\*.vstpreset"

    SetOutPath "$INSTDIR"
    File "${STAGE}\Quillmote.exe"
    File "${STAGE}\quillmote-render.exe"
    File "${STAGE}\LICENSE.txt"
    File "${STAGE}\THIRD-PARTY-NOTICES.txt"
    File "${STAGE}\README.txt"
    File "${STAGE}\CHANGELOG.txt"
    WriteUninstaller "$INSTDIR\Uninstall.exe"

    CreateDirectory "$SMPROGRAMS\${PRODUCT}"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\Quillmote.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Quillmote.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    RMDir /r "$COMMONFILES64\VST3\Quillmote.vst3"
    ; Only when empty: other makers' plug-ins share the folder.
    RMDir "$COMMONFILES64\VST3"

    ; Only the factory presets by name: presets a user saved beside them stay, and so do their folders then.
    !include "${STAGE}\..\presets-uninstall.nsh"
    RMDir "$APPDATA\VST3 Presets\${PUBLISHER}\${PRODUCT}"
    RMDir "$APPDATA\VST3 Presets\${PUBLISHER}"
    RMDir "$APPDATA\VST3 Presets"

    Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
    RMDir "$SMPROGRAMS\${PRODUCT}"

    Delete "$INSTDIR\Quillmote.exe"
    Delete "$INSTDIR\quillmote-render.exe"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\THIRD-PARTY-NOTICES.txt"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\CHANGELOG.txt"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
    ; The publisher's folder, when nothing else of theirs is in it.
    RMDir "$INSTDIR\.."

    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
