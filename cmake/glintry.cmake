# Helpers shared by the package folders.

function(glintry_add_subdirectories root)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${root}
       ${CMAKE_CURRENT_SOURCE_DIR}/${root}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${root}/${child}/CMakeLists.txt)
      add_subdirectory(${root}/${child})
    endif()
  endforeach()
endfunction()

# glintry_library(<package> SOURCES ... [LIBS ...])  makes the library glintry_<package>.
function(glintry_library package)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(glintry_${package} ${ARG_SOURCES})
  target_include_directories(glintry_${package} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(glintry_${package} PUBLIC ${ARG_LIBS})
endfunction()

# g++ 12 at -O2 and above takes option records built by designated initialisers and then moved
# (the service's Options with its log.path, in every test fixture and benchmark) for uninitialised,
# a false positive of its flow analysis that g++ 13 no longer reports. Programs made only of such
# callers (the tests, the benchmarks, the fuzz targets) leave that one warning off there; other compilers keep it.
function(glintry_no_false_uninitialised target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
endfunction()

# glintry_test(<name> SOURCES ... [LIBS ...])  one GoogleTest binary, registered with CTest.
# Tests run from the source folder of the test so fixtures under testdata/ are found.
function(glintry_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(test_${name} ${ARG_SOURCES})
  target_link_libraries(test_${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND test_${name} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  glintry_no_false_uninitialised(test_${name})
endfunction()

# glintry_bench(<name> SOURCES ... [LIBS ...])
function(glintry_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
  glintry_no_false_uninitialised(bench_${name})
  add_dependencies(benches bench_${name})
endfunction()

# glintry_fuzz(<name> SOURCES ... [LIBS ...] CORPUS <dir>)
# With GLINTRY_FUZZ (clang) the target links libFuzzer; otherwise a small driver replays the
# seed corpus, and that replay runs as a plain test.
# With GLINTRY_FUZZ, build/fuzz_targets.txt lists each target and its seed corpus for scripts/fuzz.
if(GLINTRY_FUZZ)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz_targets.txt "")
endif()
function(glintry_fuzz name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_CORPUS)
    message(FATAL_ERROR "fuzz target ${name} needs a CORPUS folder")
  endif()
  add_executable(fuzz_${name} ${ARG_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS})
  target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
  glintry_no_false_uninitialised(fuzz_${name})
  if(GLINTRY_FUZZ)
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    file(APPEND ${CMAKE_BINARY_DIR}/fuzz_targets.txt "${name} ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_CORPUS}\n")
  else()
    target_link_libraries(fuzz_${name} PRIVATE glintry_fuzz_replay)
    add_test(NAME fuzz_${name} COMMAND fuzz_${name} ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_CORPUS})
    set_tests_properties(fuzz_${name} PROPERTIES TIMEOUT 600)
  endif()
endfunction()

# glintry_embed(<target> DIR <folder> NAMESPACE <ns> FUNCTION <name>)
# Builds every file under <folder> into a library <target> that exposes
#   const glintry::FileTree& <ns>::<name>();
function(glintry_embed target)
  cmake_parse_arguments(ARG "" "DIR;NAMESPACE;FUNCTION" "" ${ARGN})
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${ARG_DIR}/*)
  list(SORT files)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_embedded.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND glintry_embed_tool ${out} ${ARG_NAMESPACE} ${ARG_FUNCTION} ${ARG_DIR} ${files}
    DEPENDS glintry_embed_tool ${files}
    COMMENT "Embedding ${ARG_DIR}")
  add_library(${target} ${out})
  target_link_libraries(${target} PUBLIC glintry_base)
endfunction()
