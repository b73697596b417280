# SPDX-License-Identifier: MIT
#
# cmake -DLUPDATE=... -DLRELEASE=... -DSOURCE=x.ts -DCOPY=y.ts
#       -DCATALOGUE=x.qm -DFOLDERS="a;b" -P CheckCatalogue.cmake
#
# Reads the texts of FOLDERS into a copy of the catalogue SOURCE, then fails
# when any entry of it is unfinished (a new text, or one without its
# translation), vanished or obsolete (its text is gone from the code);
# otherwise compiles SOURCE into CATALOGUE.
cmake_minimum_required(VERSION 3.25)

file(COPY_FILE "${SOURCE}" "${COPY}")
execute_process(
  COMMAND "${LUPDATE}" -silent -locations none -extensions cpp,h ${FOLDERS}
          -ts "${COPY}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "lupdate failed on ${COPY}")
endif()

file(READ "${COPY}" text)
set(faults "")
while(TRUE)
  string(FIND "${text}" "<message" start)
  if(start EQUAL -1)
    break()
  endif()
  string(FIND "${text}" "</message>" end)
  math(EXPR length "${end} - ${start}")
  string(SUBSTRING "${text}" ${start} ${length} message)
  math(EXPR next "${end} + 10")
  string(SUBSTRING "${text}" ${next} -1 text)
  set(fault "")
  if(message MATCHES "type=\"(unfinished|vanished|obsolete)\"")
    set(fault "${CMAKE_MATCH_1}")
  elseif(message MATCHES "<translation></translation>|<translation/>")
    set(fault "empty")
  endif()
  if(fault)
    string(REGEX MATCH "<source>[^<]*</source>" source "${message}")
    string(APPEND faults "\n  ${fault}: ${source}")
  endif()
endwhile()
if(faults)
  message(FATAL_ERROR
    "${SOURCE} does not match the texts of the code:${faults}\n"
    "Run 'cmake --build <build> --target calvaro_update_catalogue', "
    "translate every unfinished entry, and build again.")
endif()

execute_process(
  COMMAND "${LRELEASE}" -silent "${SOURCE}" -qm "${CATALOGUE}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "lrelease failed on ${SOURCE}")
endif()
