# Makes the Windows zip (run by the lanbeam_zip target with cmake -P): stages
# its files in STAGE and packs them into ZIP; EXE is copied unstripped to
# UNSTRIPPED.
set(windows ${SOURCE_DIR}/packaging/windows)
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE})

execute_process(COMMAND ${STRIP} -o ${STAGE}/lanbeam.exe ${EXE} COMMAND_ERROR_IS_FATAL ANY)
file(COPY_FILE ${EXE} ${UNSTRIPPED})
file(COPY_FILE ${SOURCE_DIR}/README.md ${STAGE}/README.md)
# Batch files are read line by line with CR LF endings (labels and blocks
# misbehave without them); the settings get them too, as Windows editors write.
foreach(name lanbeam.ini install.cmd uninstall.cmd)
  file(READ ${windows}/${name} text)
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${STAGE}/${name} "${text}")
endforeach()
# Task Scheduler reads the definition as UTF-16, as its declaration says.
execute_process(COMMAND iconv -f UTF-8 -t UTF-16 INPUT_FILE ${windows}/lanbeam-task.xml
                OUTPUT_FILE ${STAGE}/lanbeam-task.xml COMMAND_ERROR_IS_FATAL ANY)

file(REMOVE ${ZIP})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip lanbeam.exe README.md lanbeam.ini
                        lanbeam-task.xml install.cmd uninstall.cmd
                WORKING_DIRECTORY ${STAGE} COMMAND_ERROR_IS_FATAL ANY)
