# One static library per source folder; its sources are the folder's .cpp files.
function(mb_library name)
  cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    message(FATAL_ERROR "${name}: no sources in ${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LINK})
endfunction()

# One GoogleTest executable per tested folder: tests/<Folder>/*.cpp.
# GUI executables run under xvfb-run. SHARDS n splits a long executable into n CTest
# entries, each running every n-th test in a process of its own, so that CTest runs
# them side by side. Every entry is labelled gui or core; THREADS marks a core
# executable whose tests start threads (the ThreadSanitizer build runs those). The
# executables are collected in mb_tests (and the threaded ones in mb_thread_tests), so
# a sanitizer build can build only what it runs.
function(mb_test name folder)
  cmake_parse_arguments(ARG "GUI;THREADS" "SHARDS" "LINK" ${ARGN})
  set(environment)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT sources)
    message(FATAL_ERROR "${name}: no tests in ${CMAKE_CURRENT_SOURCE_DIR}/${folder}")
  endif()
  add_executable(${name} ${sources})
  set_property(GLOBAL APPEND PROPERTY MB_TEST_TARGETS ${name})
  set_property(GLOBAL APPEND PROPERTY MB_TESTED_FOLDERS ${folder})
  set(command $<TARGET_FILE:${name}>)
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE mb_testsupport_gui ${ARG_LINK})
    find_program(XVFB_RUN xvfb-run REQUIRED)
    set(command ${XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:${name}>)
    set(labels gui)
    # Freed memory is filled at once, so that a use after free inside the toolkit's own
    # (uninstrumented) code fails where it happens rather than in some later run.
    set(environment "MALLOC_PERTURB_=85;GLIBC_TUNABLES=glibc.malloc.tcache_count=0")
  else()
    target_link_libraries(${name} PRIVATE mb_testsupport ${ARG_LINK})
    set(labels core)
    if(ARG_THREADS)
      list(APPEND labels threads)
      set_property(GLOBAL APPEND PROPERTY MB_THREAD_TEST_TARGETS ${name})
    endif()
  endif()
  # The fixtures' place is compiled into the test support, so an executable run by
  # hand finds them as under CTest.
  if(ARG_SHARDS)
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${name}/${shard} COMMAND ${command})
      set_tests_properties(${name}/${shard} PROPERTIES TIMEOUT 300 LABELS "${labels}"
        ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${shard}")
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${command})
    set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS "${labels}" ENVIRONMENT "${environment}")
  endif()
endfunction()
