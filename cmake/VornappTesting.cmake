# add_unit_test(<name> SOURCES <files...> [LIBS <targets...>])
# A GoogleTest program beside the code it tests, registered with CTest under the label "unit".
# Each test process gets a fresh unit root (VORNAPP_ROOT) under build/testtmp.
include(GoogleTest)
add_library(vornapp-test-main STATIC ${CMAKE_CURRENT_LIST_DIR}/testmain/test_main.cpp)
target_link_libraries(vornapp-test-main PUBLIC GTest::gtest GTest::gmock Threads::Threads vornapp-shell)
# Helpers shared by unit tests (PeerProcess.h, PtyPair.h, NetnsFixture.h, Emulator.h); the
# simulator and the benchmarks use PtyPair.h too.
target_include_directories(vornapp-test-main PUBLIC ${CMAKE_CURRENT_LIST_DIR}/testmain)

# A cross build's tests run in the emulator; every test learns its command (Emulator.h), so that
# what a test starts of the built programs, and the test main's re-execution, run in it too. CTest
# reads it in each folder of unit tests, before it lists their tests through the emulator.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  foreach(word ${CMAKE_CROSSCOMPILING_EMULATOR})
    if(word MATCHES " ")
      message(FATAL_ERROR "the emulator's command words are passed on split at spaces: \"${word}\"")
    endif()
  endforeach()
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
  set(VORNAPP_TEST_EMULATOR_ENV ${CMAKE_BINARY_DIR}/test-emulator.cmake)
  file(WRITE ${VORNAPP_TEST_EMULATOR_ENV} "set(ENV{VORNAPP_TEST_EMULATOR} \"${emulator}\")\n")
endif()

function(add_unit_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} vornapp-test-main)
  get_property(includes DIRECTORY PROPERTY TEST_INCLUDE_FILES)
  if(VORNAPP_TEST_EMULATOR_ENV AND NOT VORNAPP_TEST_EMULATOR_ENV IN_LIST includes)
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${VORNAPP_TEST_EMULATOR_ENV})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS unit
                       ENVIRONMENT "VORNAPP_TEST_TMP=${CMAKE_BINARY_DIR}/testtmp")
endfunction()

# add_system_test(<name> COMMAND <cmd...> [TIMEOUT <s>] [LABELS <labels...>])
# A test across programs or against an outside peer, labelled "system"; exit code 77 skips it.
# Wrap the command in tests/system/in-netns to give it a network namespace of its own.
function(add_system_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "COMMAND;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND ${T_COMMAND})
  set_tests_properties(${name} PROPERTIES LABELS "system;${T_LABELS}" TIMEOUT ${T_TIMEOUT} SKIP_RETURN_CODE 77
                       PROCESSORS 2
                       ENVIRONMENT "VORNAPP_BUILD=${CMAKE_BINARY_DIR};VORNAPP_SOURCE=${CMAKE_SOURCE_DIR};PYTHONUNBUFFERED=1")
endfunction()

# add_fuzz_target(<name> SOURCES <files...> [LIBS <targets...>] [CORPUS <dir>])
# A libFuzzer target and two CTest tests under the label "fuzz": <name>-corpus runs every input of
# the corpus kept in the tree once (the regression run: a crash found later goes there), and
# <name> fuzzes for a short time from that corpus. The corpus is corpus/<name> beside the
# target's CMakeLists.txt unless CORPUS names another folder; what the fuzzer finds and any
# crash go to the build tree, never into the corpus.
function(add_fuzz_target name)
  cmake_parse_arguments(T "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT T_CORPUS)
    set(T_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  endif()
  if(NOT IS_DIRECTORY ${T_CORPUS})
    message(FATAL_ERROR "fuzz target ${name}: no corpus folder ${T_CORPUS}")
  endif()
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${T_LIBS})
  set(found ${CMAKE_CURRENT_BINARY_DIR}/${name}.found)
  file(MAKE_DIRECTORY ${found})
  set(artifacts -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/${name}- -rss_limit_mb=2048)
  add_test(NAME ${name}-corpus COMMAND ${name} ${artifacts} -runs=0 ${T_CORPUS})
  add_test(NAME ${name} COMMAND ${name} ${artifacts} -max_total_time=20 ${found} ${T_CORPUS})
  set_tests_properties(${name}-corpus ${name} PROPERTIES LABELS fuzz TIMEOUT 120)
endfunction()

# add_component_folders([EXCEPT <names...>])
# Adds every subfolder of the current folder that holds a CMakeLists.txt, so that components
# bring their tests, benchmarks and fuzz targets in folders of their own.
function(add_component_folders)
  cmake_parse_arguments(F "" "" "EXCEPT" ${ARGN})
  file(GLOB parts LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(part ${parts})
    get_filename_component(part_name ${part} NAME)
    if(IS_DIRECTORY ${part} AND EXISTS ${part}/CMakeLists.txt AND NOT part_name IN_LIST F_EXCEPT)
      add_subdirectory(${part})
    endif()
  endforeach()
endfunction()
