include(GoogleTest)

# One test program per folder under tests/, the folders mirroring src/. A folder
# names the layer it tests with LINK (its program links that layer and what the
# layer pulls in, nothing above it). Files named *_it.cpp are integration
# tests that start real components (LibreOffice, Xvfb, PulseAudio, ffmpeg); they
# get their own program and the label "integration". Everything else is
# labelled "unit". Shared helpers live in tests/support (headers, and the
# programs' common main, korvane_test_main); programs that a folder's tests
# start as child processes live in its programs/ folder.
# SERIAL names integration tests (a GoogleTest filter) that run alone: tests
# that run a real slide show, which the office does not always get going on a
# machine busy with other tests.
#
#   korvane_add_test_folder(media LINK korvane_media)
#   korvane_add_test_folder(cli LINK ... SERIAL "CaptureConvertTest.*")
function(korvane_add_test_folder folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SERIAL" "LINK")
  set(dir "${CMAKE_CURRENT_SOURCE_DIR}/${folder}")
  set_property(GLOBAL APPEND PROPERTY KORVANE_TEST_FOLDERS "${dir}")
  string(REPLACE "/" "_" area "${folder}")
  file(GLOB unit_sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  file(GLOB it_sources CONFIGURE_DEPENDS "${dir}/*_it.cpp")
  if(it_sources)
    list(REMOVE_ITEM unit_sources ${it_sources})
  endif()
  # Programs the tests of the folder start as child processes: programs/<name>.cpp
  # becomes <build>/tests/programs/<name>, linked like the tests.
  file(GLOB helper_sources CONFIGURE_DEPENDS "${dir}/programs/*.cpp")
  set(helpers "")
  foreach(source ${helper_sources})
    get_filename_component(helper "${source}" NAME_WE)
    add_executable(${helper} ${source})
    target_link_libraries(${helper} PRIVATE ${arg_LINK})
    target_include_directories(${helper} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    set_target_properties(${helper} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests/programs")
    list(APPEND helpers ${helper})
  endforeach()
  if(helpers)
    set_property(GLOBAL APPEND PROPERTY KORVANE_TEST_FOLDERS "${dir}/programs")
  endif()
  foreach(kind test it)
    if(kind STREQUAL "test")
      set(sources ${unit_sources})
      set(label unit)
    else()
      set(sources ${it_sources})
      set(label integration)
    endif()
    if(NOT sources)
      continue()
    endif()
    set(program ${kind}_${area})
    add_executable(${program} ${sources})
    target_link_libraries(${program} PRIVATE ${arg_LINK} GTest::gtest GTest::gmock korvane_test_main)
    target_include_directories(${program} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_compile_definitions(${program} PRIVATE
      KORVANE_CORPUS_DIR="${KORVANE_CORPUS_DIR}" KORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      KORVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
    if(helpers)
      add_dependencies(${program} ${helpers})
      target_compile_definitions(${program} PRIVATE KORVANE_TEST_PROGRAMS="${CMAKE_BINARY_DIR}/tests/programs")
    endif()
    if(kind STREQUAL "it" AND arg_SERIAL)
      gtest_discover_tests(${program} TEST_FILTER "${arg_SERIAL}"
        PROPERTIES LABELS ${label} RUN_SERIAL TRUE DISCOVERY_TIMEOUT 60)
      gtest_discover_tests(${program} TEST_FILTER "-${arg_SERIAL}"
        PROPERTIES LABELS ${label} DISCOVERY_TIMEOUT 60)
    else()
      gtest_discover_tests(${program} PROPERTIES LABELS ${label} DISCOVERY_TIMEOUT 60)
    endif()
  endforeach()
endfunction()

# Stops the configuration when a folder under tests/ holds test sources but was
# never given to korvane_add_test_folder (its tests would silently not run).
function(korvane_check_test_folders)
  get_property(known GLOBAL PROPERTY KORVANE_TEST_FOLDERS)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  foreach(source ${sources})
    get_filename_component(dir "${source}" DIRECTORY)
    if(NOT dir IN_LIST known)
      message(FATAL_ERROR "${source}: its folder is not listed in tests/CMakeLists.txt")
    endif()
  endforeach()
endfunction()
