# Shared build rules: warnings, sanitizers, and the helpers every folder uses.

# The project's own code only: Qt, GoogleTest and the system headers keep
# their own habits. A silent narrowing or a shadowed name is a fault here.
set(QB_WARNINGS -Wall -Wextra -Wshadow -Wconversion -Wsign-conversion)
# Warnings as errors where the compiler is the one CI runs (scripts/test under
# CI); a developer's plain build keeps going when a newer compiler finds
# something new.
option(QB_WERROR "Treat warnings in the project's own code as errors" OFF)
if(QB_WERROR)
  list(APPEND QB_WARNINGS -Werror)
endif()

if(QB_SANITIZE)
  string(REPLACE "," ";" _qb_sans "${QB_SANITIZE}")
  foreach(_san IN LISTS _qb_sans)
    add_compile_options(-fsanitize=${_san})
    add_link_options(-fsanitize=${_san})
  endforeach()
  add_compile_options(-fno-omit-frame-pointer -fno-sanitize-recover=undefined)
endif()

# The fuzzing build instruments every library for coverage; the fuzz targets
# themselves link libFuzzer's main (fuzz/CMakeLists.txt).
if(QB_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QB_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# qb_library(NAME SOURCES... [LIBS ...]): one static library per subsystem
# folder; its folder's parent is the include root, so headers are included as
# "util/text.h".
function(qb_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${QB_WARNINGS})
  # Our libraries are optimised for size outside Debug builds: the kernel
  # maps the code around every function the first window runs, so the size
  # of the program's code shows in its memory from the start, while what the
  # code does waits on the user, the display and the line to the unit, not
  # on the processor (the compression is zlib's own).
  target_compile_options(${name} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Os>)
  if(L_LIBS)
    target_link_libraries(${name} PUBLIC ${L_LIBS})
  endif()
endfunction()

# qb_program(NAME SOURCES... [LIBS ...]): an executable in build/bin.
function(qb_program name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${QB_WARNINGS})
  if(P_LIBS)
    target_link_libraries(${name} PRIVATE ${P_LIBS})
  endif()
endfunction()

# qb_test(NAME LABEL unit|widget|integration SOURCES... [LIBS ...] [TIMEOUT s])
# A GoogleTest binary in build/tests, discovered by ctest. Each binary gets a
# home of its own in the build tree so that no test reads or writes the real
# user's configuration.
function(qb_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE ${QB_WARNINGS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} qb_test_support GTest::gtest)
  set(home ${CMAKE_BINARY_DIR}/testhome/${name})
  file(MAKE_DIRECTORY ${home}/config ${home}/runtime)
  file(CHMOD ${home}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  # The environment goes through a launcher: a list-valued ENVIRONMENT
  # property loses all but its first entry on its way through test discovery.
  # The locale is fixed too: a first start takes its language from it.
  set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env
      --unset=LC_ALL --unset=LC_MESSAGES LANG=C.UTF-8
      XDG_CONFIG_HOME=${home}/config
      XDG_RUNTIME_DIR=${home}/runtime
      QB_BIN_DIR=${CMAKE_BINARY_DIR}/bin
      QB_BUILD_DIR=${CMAKE_BINARY_DIR}
      QB_SOURCE_DIR=${CMAKE_SOURCE_DIR}
      QT_QPA_PLATFORM=offscreen)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${home}
    DISCOVERY_TIMEOUT 60
    PROPERTIES
      LABELS ${T_LABEL}
      TIMEOUT ${T_TIMEOUT})
endfunction()
