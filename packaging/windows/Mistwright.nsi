; The Windows installer: a 64-bit program (NSIS's amd64-unicode target) that puts
; the VST3 bundle where every host looks and the factory presets where VST3 hosts
; find shared presets, registers an uninstaller for "Apps & features", and works
; silently with /S. packaging/build-dist.sh runs makensis with:
;   /DVERSION=1.0.0+g1a2b3c4   the full version
;   /DVERSION_QUAD=1.0.0.0     the same as four numbers, for the file's version block
;   /DSTAGE=<folder>           files.nsh, LICENSE.txt, Mistwright.ico and the files it names
;   /DOUTFILE=<path>           the installer to write

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel admin

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

!define PRODUCT "Mistwright"
!define PUBLISHER "Kestrelbay"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PUBLISHER} ${PRODUCT}"
; The VST3 locations: bundles in the 64-bit Common Files, shared presets in ProgramData.
!define BUNDLE_DIR "$COMMONFILES64\VST3\${PRODUCT}.vst3"
!define PRESET_DIR "$APPDATA\VST3 Presets\${PUBLISHER}\${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PUBLISHER}\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PUBLISHER} ${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "GNU Affero General Public License, version 3"

!define MUI_ICON "${STAGE}/Mistwright.ico"
!define MUI_UNICON "${STAGE}/Mistwright.ico"
!define MUI_ABORTWARNING
!define MUI_LICENSEPAGE_TEXT_TOP "Mistwright is free software under the GNU Affero General Public License, version 3. The notices for the code it contains from other projects follow the licence."

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${STAGE}/LICENSE.txt"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The lists of installed files, made from the staged folders, so that the
; uninstaller removes exactly what was installed.
!include "${STAGE}/files.nsh"

Function .onInit
    SetRegView 64
    SetShellVarContext all

    ; An earlier installation is removed by its own uninstaller first, so that
    ; files it had and this version has not do not stay behind. _?= runs it in
    ; place and waits for it; the uninstaller file itself is removed afterwards.
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
    ${AndIf} ${FileExists} "$0\Uninstall.exe"
        ExecWait '"$0\Uninstall.exe" /S _?=$0' $1
        ${If} $1 != 0
            MessageBox MB_ICONSTOP "The installed version of ${PRODUCT} could not be removed (code $1)." /SD IDOK
            Abort
        ${EndIf}
        Delete "$0\Uninstall.exe"
        RMDir "$0"
    ${EndIf}
FunctionEnd

Section "${PRODUCT}"
    SetOverwrite on
    !insertmacro installFiles

    SetOutPath "$INSTDIR"
    File "/oname=LICENSE.txt" "${STAGE}/LICENSE.txt"
    File "/oname=Mistwright.ico" "${STAGE}/Mistwright.ico"
    WriteUninstaller "$INSTDIR\Uninstall.exe"

    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    ${GetSize} "${BUNDLE_DIR}" "/S=0K" $3 $1 $2
    IntOp $0 $0 + $3

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Mistwright.ico"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

; Only what the installer put in place goes: the user's own presets (in
; Documents\VST3 Presets) and anything else in these folders stay.
Section "Uninstall"
    !insertmacro uninstallFiles

    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\Mistwright.ico"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
    RMDir "$PROGRAMFILES64\${PUBLISHER}"

    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
