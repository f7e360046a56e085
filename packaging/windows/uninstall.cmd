@echo off
rem Removes lanbeam's task and program. Run it from an administrator prompt.
rem C:\lanbeam keeps lanbeam.ini (the settings) and lanbeam.log; to remove
rem them as well: rmdir /s C:\lanbeam
setlocal EnableExtensions
set "target=C:\lanbeam"
set "task=lanbeam"

fltmc >nul 2>&1
if errorlevel 1 (
  echo uninstall.cmd: run it from an administrator prompt 1>&2
  exit /b 1
)

rem Kept from starting again first: the task's repetition would restart it.
schtasks /query /tn %task% >nul 2>&1
if not errorlevel 1 (
  schtasks /change /tn %task% /disable >nul 2>&1
  schtasks /end /tn %task% >nul 2>&1
  schtasks /delete /tn %task% /f >nul
  if errorlevel 1 goto :failed
)
rem The program may take a moment to end after the task is stopped.
set /a tries=0
:delete_again
if not exist "%target%\lanbeam.exe" goto :deleted
del /f /q "%target%\lanbeam.exe" >nul 2>&1
set /a tries+=1
if %tries% geq 10 (
  echo uninstall.cmd: %target%\lanbeam.exe could not be deleted; is it still running? 1>&2
  exit /b 1
)
ping -n 2 127.0.0.1 >nul
goto :delete_again
:deleted
rem Removed only when nothing is left in it.
rmdir "%target%" >nul 2>&1
if exist "%target%\" (
  echo lanbeam is removed; %target% keeps your settings and the log.
) else (
  echo lanbeam is removed.
)
exit /b 0

:failed
echo uninstall.cmd: stopped, as the step above failed 1>&2
exit /b 1
