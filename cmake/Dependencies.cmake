# Every dependency comes from Debian's packages (scripts/setup installs them).
find_package(PkgConfig REQUIRED)
find_package(CURL REQUIRED)
# JSON: RapidJSON, header-only, behind Common/wxJSONFile.h. Every target that includes
# it sees the same configuration through mb_json.
find_package(RapidJSON REQUIRED)
add_library(mb_json INTERFACE)
target_include_directories(mb_json SYSTEM INTERFACE ${RAPIDJSON_INCLUDE_DIRS})
target_compile_definitions(mb_json INTERFACE RAPIDJSON_HAS_STDSTRING=1)
find_package(Threads REQUIRED)
pkg_check_modules(CRYPTOPP REQUIRED IMPORTED_TARGET libcrypto++)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo cairo-pdf pangocairo pango)
find_package(JPEG REQUIRED)
# The layout markup of the PDF layer is read with expat, which gives error positions.
find_package(EXPAT REQUIRED)

# wxWidgets ships no CMake config here: wrap wx-config in two interface targets.
find_program(WX_CONFIG wx-config REQUIRED)
function(mb_wx_target name libs)
  execute_process(COMMAND ${WX_CONFIG} --cxxflags ${libs} OUTPUT_VARIABLE cflags
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${WX_CONFIG} --libs ${libs} OUTPUT_VARIABLE ldflags
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(cflags UNIX_COMMAND "${cflags}")
  separate_arguments(ldflags UNIX_COMMAND "${ldflags}")
  add_library(${name} INTERFACE)
  target_compile_options(${name} INTERFACE ${cflags})
  target_link_libraries(${name} INTERFACE ${ldflags})
endfunction()
# Core code: the base library and its XML classes only, no display.
mb_wx_target(wx_base "base,xml")
# Window code.
mb_wx_target(wx_gui "std,html,xml,adv,richtext")
