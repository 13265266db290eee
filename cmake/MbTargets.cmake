# One static library per source folder; its sources are the folder's .cpp files.
function(mb_library name)
  cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LINK})
  else()
    # A folder whose sources are still to come.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_LINK})
  endif()
endfunction()

# One GoogleTest executable per tested folder: tests/<Folder>/*.cpp.
# GUI executables run under xvfb-run. SHARDS n splits a long core executable into n
# CTest entries, each running every n-th test in a process of its own, so that CTest
# runs them side by side.
function(mb_test name folder)
  cmake_parse_arguments(ARG "GUI" "SHARDS" "LINK" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE mb_testsupport_gui ${ARG_LINK})
    find_program(XVFB_RUN xvfb-run REQUIRED)
    add_test(NAME ${name} COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:${name}>)
  else()
    target_link_libraries(${name} PRIVATE mb_testsupport ${ARG_LINK})
    if(ARG_SHARDS)
      math(EXPR last "${ARG_SHARDS} - 1")
      foreach(shard RANGE ${last})
        add_test(NAME ${name}/${shard} COMMAND ${name})
        set_tests_properties(${name}/${shard} PROPERTIES TIMEOUT 300
          ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${shard}")
      endforeach()
      return()
    endif()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  # The fixtures' place is compiled into the test support, so an executable run by
  # hand finds them as under CTest.
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
endfunction()
