# C++ UNO binding to LibreOffice. The headers of the UNO types are generated at
# build time with cppumaker from the office's type libraries; only the sources of
# this folder see them (the include paths and the UNO platform definitions are
# set on these files alone), so no UNO type leaks into the rest of the program.
set(KORVANE_LO_PROGRAM "/usr/lib/libreoffice/program" CACHE PATH "LibreOffice program folder")
set(KORVANE_LO_SDK "/usr/lib/libreoffice/sdk" CACHE PATH "LibreOffice SDK folder")

set(uno_rdbs "${KORVANE_LO_PROGRAM}/types.rdb" "${KORVANE_LO_PROGRAM}/types/offapi.rdb")
set(uno_out "${CMAKE_BINARY_DIR}/uno_headers")
set(uno_stamp "${uno_out}/.stamp")
add_custom_command(
  OUTPUT "${uno_stamp}"
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${uno_out}/com"
  COMMAND "${KORVANE_LO_SDK}/bin/cppumaker" -Gc "-O${uno_out}" ${uno_rdbs}
  COMMAND ${CMAKE_COMMAND} -E touch "${uno_stamp}"
  DEPENDS ${uno_rdbs}
  COMMENT "Generating C++ UNO headers"
  VERBATIM)
add_custom_target(korvane_uno_headers DEPENDS "${uno_stamp}")
add_dependencies(korvane_core korvane_uno_headers)

file(GLOB office_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.cpp")
set_source_files_properties(${office_sources} PROPERTIES
  INCLUDE_DIRECTORIES "${uno_out};/usr/include/libreoffice"
  COMPILE_DEFINITIONS "LINUX;UNX;CPPU_ENV=gcc3;KORVANE_LO_PROGRAM=\"${KORVANE_LO_PROGRAM}\""
  # The SDK headers are not warning-clean under -Wextra; our own code is.
  COMPILE_OPTIONS "-Wno-deprecated-copy;-Wno-unused-parameter;-Wno-deprecated-declarations"
  OBJECT_DEPENDS "${uno_stamp}")

# Objects behind UNO references may be proxies of the bridge, which are not C++
# objects of the interface's dynamic type: the sanitizer's vptr check would
# report every call through them.
if(KORVANE_SANITIZE)
  set_property(SOURCE ${office_sources} APPEND PROPERTY COMPILE_OPTIONS "-fno-sanitize=vptr")
endif()

target_link_directories(korvane_core PUBLIC "${KORVANE_LO_SDK}/lib")
target_link_libraries(korvane_core PUBLIC uno_cppu uno_cppuhelpergcc3 uno_sal pugixml)
target_link_options(korvane_core PUBLIC "-Wl,-rpath,${KORVANE_LO_PROGRAM}")
