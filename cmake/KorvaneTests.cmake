include(GoogleTest)

# One test program per folder under tests/. Files named *_it.cpp are integration
# tests that start real components (LibreOffice, Xvfb, PulseAudio, ffmpeg); they get
# their own program and the label "integration". Everything else is labelled "unit".
function(korvane_add_test_folder dir)
  get_filename_component(area "${dir}" NAME)
  file(GLOB unit_sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  file(GLOB it_sources CONFIGURE_DEPENDS "${dir}/*_it.cpp")
  file(GLOB support_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/support/*.cpp")
  if(it_sources)
    list(REMOVE_ITEM unit_sources ${it_sources})
  endif()
  if(unit_sources)
    add_executable(test_${area} ${unit_sources} ${support_sources})
    target_link_libraries(test_${area} PRIVATE korvane_core GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(test_${area} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_compile_definitions(test_${area} PRIVATE
      KORVANE_CORPUS_DIR="${KORVANE_CORPUS_DIR}" KORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      KORVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(test_${area} PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60)
  endif()
  if(it_sources)
    add_executable(it_${area} ${it_sources} ${support_sources})
    target_link_libraries(it_${area} PRIVATE korvane_core GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(it_${area} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_compile_definitions(it_${area} PRIVATE
      KORVANE_CORPUS_DIR="${KORVANE_CORPUS_DIR}" KORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      KORVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(it_${area} PROPERTIES LABELS integration DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
