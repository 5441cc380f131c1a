# Shared build settings for every target of the project.
set(PM_WARNINGS -Wall -Wextra)

if(PAGEMINT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # The sanitizer runtimes abort instead of going on after a finding.
  add_compile_options(-fno-sanitize-recover=undefined)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # Clang links its static runtime into executables only; the shared one lets every
    # library (linked with --no-undefined, or loaded by path) find it too.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-runtime-dir
                    OUTPUT_VARIABLE PM_CLANG_RUNTIME_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
    add_link_options(-shared-libasan -Wl,-rpath,${PM_CLANG_RUNTIME_DIR})
  endif()
endif()
if(PAGEMINT_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# pm_target(<target>): our warnings and the shared ABI headers.
function(pm_target target)
  target_compile_options(${target} PRIVATE ${PM_WARNINGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR})
endfunction()

# pm_component(<target> <file-name-stem> sources...): a component library loaded by path at
# run time. It lands in the program folder as <stem>.so, hides every symbol but its exports
# and links nothing of the program.
function(pm_component target stem)
  add_library(${target} MODULE ${ARGN})
  pm_target(${target})
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${stem} SUFFIX ".so"
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${PM_PROGRAM_DIR}
    BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
  install(TARGETS ${target} LIBRARY DESTINATION lib/pagemint)
  set_property(GLOBAL APPEND PROPERTY PM_COMPONENTS ${target})
endfunction()

# pm_subdirs(dirs...): add each sub-folder that has a CMakeLists.txt.
macro(pm_subdirs)
  foreach(d ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/CMakeLists.txt)
      add_subdirectory(${d})
    endif()
  endforeach()
endmacro()

# pm_test(<name> sources... [LIBS libs...] [LABELS labels...]): a GoogleTest binary
# registered with CTest. Label "threads" marks the tests whose threads the sanitizer builds
# run again (ctest -L threads); the binary then joins the target "threads_tests".
function(pm_test name)
  cmake_parse_arguments(T "" "" "LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  pm_target(${name})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main ${T_LIBS})
  target_compile_definitions(${name} PRIVATE
    PM_PROGRAM_DIR="${PM_PROGRAM_DIR}" PM_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    PM_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS "${T_LABELS}")
  if("threads" IN_LIST T_LABELS)
    if(NOT TARGET threads_tests)
      add_custom_target(threads_tests)
    endif()
    add_dependencies(threads_tests ${name})
  endif()
endfunction()
include(GoogleTest OPTIONAL)
