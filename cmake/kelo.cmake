# Shared build helpers.

# A phone module: a host shared library installed into the phone image's \Windows
# under its phone name (for example Snapcore.dll). It sees only the platform headers.
function(kelo_phone_module target phone_name)
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${phone_name} SUFFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${KELO_PHONE_IMAGE_DIR}/Windows
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${target} PRIVATE kelo::platform_api)
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
endfunction()

# A GoogleTest executable registered with CTest, one test per case.
function(kelo_add_test target)
  # TIMEOUT: seconds a test may run (default 120), for the long whole visits
  # that sanitizer builds slow down most.
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE kelo_test_support GTest::gtest GTest::gmock ${ARG_LIBS})
  # Test discovery writes property values unquoted, so a list of labels would be
  # split apart; they are joined into one label instead ("platform-debug"), which
  # `ctest -L` (a regular expression) still finds by either word.
  string(REPLACE ";" "-" labels "${ARG_LABELS}")
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${labels}" TIMEOUT ${ARG_TIMEOUT})
endfunction()
