@echo off
rem Installs lanbeam into C:\lanbeam and registers its Task Scheduler task
rem (lanbeam-task.xml, beside this file). Run it from an administrator prompt
rem in the folder unpacked from the zip: the first time it puts the example
rem settings in C:\lanbeam\lanbeam.ini and stops for them to be edited; run it
rem again then, and for every upgrade. The settings and the log carry over.
rem
rem The task runs C:\lanbeam\lanbeam.exe as SYSTEM, so only SYSTEM and
rem Administrators may change what the folder holds: a folder made under C:\
rem inherits an ACL that lets every local user replace the program, or add a
rem DLL beside it that it would load. Locking such a folder afterwards is not
rem enough: a user may have opened it meanwhile and keeps what the handle
rem allows. So the folder is made afresh each time where other users have no
rem access (under Program Files), locked and filled there, and then moved into
rem place whole; an existing C:\lanbeam is moved out of the way first.
setlocal EnableExtensions
set "target=C:\lanbeam"
set "source=%~dp0"
set "task=lanbeam"

fltmc >nul 2>&1
if errorlevel 1 (
  echo install.cmd: run it from an administrator prompt 1>&2
  exit /b 1
)
rem The old folder is moved away, and this file with it.
if /i "%source%"=="%target%\" (
  echo install.cmd: run it from the folder unpacked from the zip, not from %target% 1>&2
  exit /b 1
)

set "stage_name=lanbeam-install-%RANDOM%%RANDOM%"
set "stage=%ProgramFiles%\%stage_name%"
mkdir "%stage%"
if errorlevel 1 goto :failed
icacls "%stage%" /inheritance:r /grant:r "*S-1-5-18:(OI)(CI)F" "*S-1-5-32-544:(OI)(CI)F" /q >nul
if errorlevel 1 goto :failed
icacls "%stage%" /setowner *S-1-5-32-544 /q >nul
if errorlevel 1 goto :failed
copy /b "%source%lanbeam.exe" "%stage%\lanbeam.exe" >nul
if errorlevel 1 goto :failed

rem An installed task is kept from starting again and stopped: its program
rem holds its files open. Registering the task again enables it.
schtasks /query /tn %task% >nul 2>&1
if not errorlevel 1 (
  schtasks /change /tn %task% /disable >nul 2>&1
  schtasks /end /tn %task% >nul 2>&1
)

rem The settings and the log carry over (copied, so they take the new
rem folder's ACL); whatever else the old folder holds does not.
set "settings=%source%lanbeam.ini"
if exist "%target%\lanbeam.ini" set "settings=%target%\lanbeam.ini"
copy /b "%settings%" "%stage%\lanbeam.ini" >nul
if errorlevel 1 goto :failed
if exist "%target%\lanbeam.log" (
  copy /b "%target%\lanbeam.log" "%stage%\lanbeam.log" >nul
  if errorlevel 1 goto :failed
)
if exist "%target%\" (
  call :move_old_folder
  if errorlevel 1 goto :failed
)
move "%stage%" "%target%" >nul
if errorlevel 1 goto :failed
rem Had someone made C:\lanbeam meanwhile, the new folder went into theirs.
if exist "%target%\%stage_name%\" (
  echo install.cmd: someone made %target% while this ran; remove it and run install.cmd again 1>&2
  exit /b 1
)
rmdir /s /q "%stage%.old" >nul 2>&1

call :uses_example_url
if defined example (
  echo Put your settings in %target%\lanbeam.ini, for example with
  echo   notepad %target%\lanbeam.ini
  echo from this prompt, then run install.cmd again to start lanbeam.
  exit /b 0
)
schtasks /create /tn %task% /xml "%source%lanbeam-task.xml" /f >nul
if errorlevel 1 goto :failed
schtasks /run /tn %task% >nul
if errorlevel 1 goto :failed
echo lanbeam runs from %target% as the task %task%; it logs to %target%\lanbeam.log.
exit /b 0

rem Moves C:\lanbeam beside the new folder, to be deleted; the stopped program
rem may take a moment to let go of its files.
:move_old_folder
set /a tries=0
:move_again
move "%target%" "%stage%.old" >nul 2>&1
if not errorlevel 1 exit /b 0
set /a tries+=1
if %tries% geq 10 (
  echo install.cmd: %target% could not be moved out of the way; is something still using it? 1>&2
  exit /b 1
)
ping -n 2 127.0.0.1 >nul
goto :move_again

rem Sets "example" when the settings still hold the example's Url line, not
rem commented out: the settings are still to be made.
:uses_example_url
setlocal EnableDelayedExpansion
set "found="
set "example_line=Url = "https://user:password@dyn.example.net/update""
for /f "usebackq delims=" %%l in ("%target%\lanbeam.ini") do (
  set "line=%%l"
  if "!line!"=="!example_line!" set "found=1"
)
endlocal & set "example=%found%"
exit /b 0

:failed
echo install.cmd: stopped, as the step above failed 1>&2
if defined stage if exist "%stage%\" rmdir /s /q "%stage%" >nul 2>&1
if exist "%stage%.old\" if not exist "%target%\" echo the old %target% is in "%stage%.old" 1>&2
exit /b 1
