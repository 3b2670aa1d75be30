; serload's Windows installer: a per-user install into %LOCALAPPDATA%\Programs\serload, without
; administrator rights. scripts/package-windows builds it with makensis from the folder it also
; zips; what it defines:
;   VERSION      the project's version (1.4)
;   STAGE        the package's folder: the programs, Qt, the runtime, the guide, the licences
;   ICON         serload.ico, drawn by the Linux build
;   SIZE_KB      the installed size, for Apps & features
;   OUTFILE      where the installer goes
;   REMOVE_NSH   Delete and RMDir lines for STAGE's contents (the script writes them)
; The installed copy keeps Settings.ini in %APPDATA%\serload and its journal and traces in
; %LOCALAPPDATA%\serload (settings/settingspath_win.cpp), because of the file `installed` beside
; the programs; the uninstaller leaves those folders alone.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\serload"
!define PUBLISHER "serload developers"

Name "serload ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\serload"
; An upgrade goes where the last install went.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "serload ${VERSION}"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=0 "ProductName" "serload"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "serload ${VERSION} setup"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\serload.exe"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first language is the one used where Windows speaks neither.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Hungarian"

; The button that tries again carries the system's own word for it (Wine's Hungarian says
; "Ismét"), so the Hungarian text does not name it.
LangString ProgramRunning ${LANG_ENGLISH} \
    "serload is running from $INSTDIR.$\r$\n$\r$\nClose every serload window and serload-cli, then choose Retry."
LangString ProgramRunning ${LANG_HUNGARIAN} \
    "A serload fut a(z) $INSTDIR mappából.$\r$\n$\r$\nZárjon be minden serload ablakot és serload-cli-t, majd próbálja újra."

; Whether a program of the installed copy is running: Windows keeps a running program's file open
; without sharing it for writing, so opening it to write fails. A file that is not there is no
; running program (FileOpen in append mode would make it: it is removed again).
!macro ProgramIsRunning FILE RESULT
    StrCpy ${RESULT} 0
    ${If} ${FileExists} "${FILE}"
        ClearErrors
        FileOpen $R9 "${FILE}" a
        ${If} ${Errors}
            StrCpy ${RESULT} 1
        ${Else}
            FileClose $R9
        ${EndIf}
    ${EndIf}
!macroend

; Asks until no program of the copy in $INSTDIR runs; Cancel (and a silent run, which cannot ask)
; ends the installer or uninstaller with exit code 2, before anything was changed.
!macro WaitUntilClosed UN
Function ${UN}WaitUntilClosed
    retry:
    !insertmacro ProgramIsRunning "$INSTDIR\serload.exe" $R0
    !insertmacro ProgramIsRunning "$INSTDIR\serload-cli.exe" $R1
    ${If} $R0 == 1
    ${OrIf} $R1 == 1
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(ProgramRunning)" /SD IDCANCEL IDRETRY retry
        SetErrorLevel 2
        Quit
    ${EndIf}
FunctionEnd
!macroend
!insertmacro WaitUntilClosed ""
!insertmacro WaitUntilClosed "un."

; An upgrade asks at once, before the pages; a folder chosen on the way is asked about again when
; the files are about to be written.
Function .onInit
    Call WaitUntilClosed
FunctionEnd

Section "serload"
    Call WaitUntilClosed
    SetShellVarContext current
    SetOutPath "$INSTDIR"
    File /r "${STAGE}/*"
    ; The programs find it beside them and keep the user's files in the user's folders.
    File "installed"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    CreateShortCut "$SMPROGRAMS\serload.lnk" "$INSTDIR\serload.exe" "" "$INSTDIR\serload.exe" 0

    ; Apps & features.
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "serload"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$\"$INSTDIR\serload.exe$\",0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\uninstall.exe$\""
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\uninstall.exe$\" /S"
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

; Removes what the installer put in place and nothing else: Settings.ini in %APPDATA%\serload and
; the journal and traces in %LOCALAPPDATA%\serload stay, and so does a file the user added to the
; program's folder (and with it the folder).
Section "Uninstall"
    Call un.WaitUntilClosed
    SetShellVarContext current
    Delete "$SMPROGRAMS\serload.lnk"
    !include "${REMOVE_NSH}"
    Delete "$INSTDIR\installed"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
