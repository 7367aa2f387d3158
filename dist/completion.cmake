# Writes the bash completion from its template with the keys of set and their
# values as qbsetup-cli lists them from its settings table (--list-keys: one
# key a line, its values after it), so that a key added to the table is
# completed without a change here.
#
#   cmake -DCLI=qbsetup-cli -DIN=qbsetup-cli.bash.in -DOUT=qbsetup-cli.bash -P completion.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 ${CLI} --list-keys
  OUTPUT_VARIABLE listed RESULT_VARIABLE failed)
if(failed OR listed STREQUAL "")
  message(FATAL_ERROR "${CLI} --list-keys failed: ${failed}")
endif()
string(REPLACE "\n" ";" lines "${listed}")
set(keys "")
set(cases "")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  string(REGEX MATCH "^[^ ]+" key "${line}")
  string(APPEND keys " ${key}=")
  string(LENGTH "${key}" length)
  string(SUBSTRING "${line}" ${length} -1 values)
  string(STRIP "${values}" values)
  if(NOT values STREQUAL "")
    string(APPEND cases "          ${key}) values=\"${values}\" ;;\n")
  endif()
endforeach()
string(STRIP "${keys}" keys)
string(STRIP "${cases}" cases)
file(READ ${IN} text)
string(REPLACE "QB_CLI_KEYS" "${keys}" text "${text}")
string(REPLACE "QB_CLI_KEY_VALUES" "          ${cases}" text "${text}")
file(WRITE ${OUT} "${text}")
