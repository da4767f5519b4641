; The Windows installer of the station: makensis -DVERSION=x.y.z -DSOURCE=<package folder> -DOUTFILE=<exe>
; (scripts/windows.sh). Installs into Program Files with a Start-menu entry and, if chosen, a start at
; log-on in kiosk mode. The uninstaller removes the programs and leaves the station's data
; (%LOCALAPPDATA%\vidstation: KV_DATA and the logs) where it is.
; A 64-bit installer for the 64-bit programs: it runs where they run (and on a 64-bit-only Wine).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!ifndef VERSION
  !error "VERSION is not defined"
!endif
!ifndef SOURCE
  !error "SOURCE is not defined"
!endif
!ifndef OUTFILE
  !define OUTFILE "vidstation-${VERSION}-setup.exe"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\vidstation"

Name "车辆ID管理系统 ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\vidstation"
InstallDirRegKey HKLM "Software\vidstation" "InstallDir"
ShowInstDetails show

!include "MUI2.nsh"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

Function .onInit
  SetRegView 64
FunctionEnd

Section "车辆ID管理系统" SecMain
  SectionIn RO
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File /r "${SOURCE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "Software\vidstation" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "车辆ID管理系统 (vidstation)"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Velmora site systems"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\vidstation.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  CreateDirectory "$SMPROGRAMS\车辆ID管理系统"
  CreateShortcut "$SMPROGRAMS\车辆ID管理系统\车辆ID管理系统.lnk" "$INSTDIR\vidstation.exe"
  CreateShortcut "$SMPROGRAMS\车辆ID管理系统\车辆ID管理系统（自助模式）.lnk" "$INSTDIR\vidstation.exe" "--kiosk"
  CreateShortcut "$SMPROGRAMS\车辆ID管理系统\卸载.lnk" "$INSTDIR\uninstall.exe"
SectionEnd

; Off unless chosen: a station PC that should come up at the gate by itself.
Section /o "登录后自动启动（自助模式）" SecKiosk
  SetShellVarContext all
  CreateShortcut "$SMSTARTUP\车辆ID管理系统.lnk" "$INSTDIR\vidstation.exe" "--kiosk"
SectionEnd

Section "Uninstall"
  SetRegView 64
  SetShellVarContext all
  Delete "$SMSTARTUP\车辆ID管理系统.lnk"
  RMDir /r "$SMPROGRAMS\车辆ID管理系统"
  ; Only what the installer put there: a log folder or a KV_DATA beside the programs stays.
  Delete "$INSTDIR\*.exe"
  Delete "$INSTDIR\*.dll"
  Delete "$INSTDIR\README.txt"
  RMDir /r "$INSTDIR\platforms"
  RMDir /r "$INSTDIR\sqldrivers"
  RMDir /r "$INSTDIR\styles"
  RMDir /r "$INSTDIR\imageformats"
  RMDir /r "$INSTDIR\fonts"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\vidstation"
SectionEnd
