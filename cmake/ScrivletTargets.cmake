# Shared helpers for component, test and benchmark targets.

option(SCRIVLET_WERROR "Treat compiler warnings in the project's own code as errors" OFF)
set(SCRIVLET_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
if(SCRIVLET_WERROR)
  # GCC 12 warns falsely about memcpy overlap inside libstdc++'s string code.
  list(APPEND SCRIVLET_WARNINGS -Werror -Wno-error=restrict)
endif()

# Adds every folder below the given roots that holds a CMakeLists.txt, in a
# stable order.
function(scrivlet_add_component_dirs)
  foreach(root IN LISTS ARGN)
    file(GLOB_RECURSE lists CONFIGURE_DEPENDS
         ${CMAKE_SOURCE_DIR}/${root}/CMakeLists.txt)
    list(SORT lists)
    foreach(list_file IN LISTS lists)
      get_filename_component(dir ${list_file} DIRECTORY)
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
      if(NOT rel MATCHES "(^|/)(node_modules|third_party)(/|$)")
        add_subdirectory(${dir} ${CMAKE_BINARY_DIR}/${rel})
      endif()
    endforeach()
  endforeach()
endfunction()

# scrivlet_library(name SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...] [QT])
# The include root is the repository, so headers are included by their path
# ("engine/tree/piece_tree.h", "src/util/text_stats.h").
function(scrivlet_library name)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${SCRIVLET_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON)
  endif()
endfunction()

# scrivlet_test(name SOURCES ... LIBS ... [QT] [X_SERVER])
# One GoogleTest executable, registered with CTest test by test. QT tests run
# inside a QApplication on the offscreen platform. X_SERVER tests start X
# servers of their own and take turns, so no two of those servers ever
# start side by side.
function(scrivlet_test name)
  cmake_parse_arguments(ARG "QT;X_SERVER" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${SCRIVLET_WARNINGS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  if(ARG_QT)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} scrivlet_qt_test_main)
  else()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  endif()
  target_compile_definitions(${name} PRIVATE
    SCRIVLET_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    SCRIVLET_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON)
  endif()
  set(properties ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(ARG_X_SERVER)
    list(APPEND properties RESOURCE_LOCK private_x_server)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()

# scrivlet_bench(component SOURCES ... LIBS ...)
# Builds build/bench/bench_<component>; run by hand, never by CTest.
function(scrivlet_bench component)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  set(name bench_${component})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${SCRIVLET_WARNINGS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
