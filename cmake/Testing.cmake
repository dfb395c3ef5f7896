find_package(GTest REQUIRED)

# qv_test(NAME LABEL module SOURCES ... [LIBS ...] [TIMEOUT s])
# One GoogleTest executable; every case becomes a CTest test labelled with
# its module so `ctest -L module` runs that module alone.
# Tests build with the program's warnings. INSTANTIATE_TEST_SUITE_P declares
# `info` and `t` around its arguments: a case-name lambda's parameter called
# so shadows them (hence `[](const auto& test)`).
function(qv_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    message(FATAL_ERROR "qv_test(${name}) needs a LABEL")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} qv_test_support GTest::gtest GTest::gmock GTest::gtest_main qv_warnings)
  target_compile_definitions(${name} PRIVATE
    QV_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QV_BINARY_DIR="${PROJECT_BINARY_DIR}"
    QV_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  gtest_discover_tests(${name}
    PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT}
    DISCOVERY_TIMEOUT 60)
endfunction()

# ThreadSanitizer copies of our libraries (target name + _tsan), built only
# when a _tsan test needs them. Each copy takes its target's sources and
# settings, and links the copies of the libraries listed here in place of the
# originals, so the copies follow the modules as they change.
set(QV_TSAN_COPIES qv_core qv_platform qv_session qv_ssh qv_forward qv_test_support)
function(qv_tsan_copy target)
  if(TARGET ${target}_tsan)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  list(TRANSFORM sources PREPEND "${source_dir}/" REGEX "^[^/]")
  add_library(${target}_tsan STATIC EXCLUDE_FROM_ALL ${sources})
  foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
    get_target_property(value ${target} ${property})
    if(value)
      set_property(TARGET ${target}_tsan PROPERTY ${property} ${value})
    endif()
  endforeach()
  foreach(property INTERFACE_INCLUDE_DIRECTORIES INTERFACE_COMPILE_DEFINITIONS)
    get_target_property(value ${target} ${property})
    if(value)
      set_property(TARGET ${target}_tsan PROPERTY ${property} ${value})
    endif()
  endforeach()
  get_target_property(libs ${target} LINK_LIBRARIES)
  foreach(copy ${QV_TSAN_COPIES})
    if("${copy}" IN_LIST libs)
      qv_tsan_copy(${copy})
      list(TRANSFORM libs REPLACE "^${copy}$" "${copy}_tsan")
    endif()
  endforeach()
  target_link_libraries(${target}_tsan PUBLIC ${libs})
  target_compile_options(${target}_tsan PRIVATE -fsanitize=thread -Wno-tsan)
  target_link_options(${target}_tsan INTERFACE -fsanitize=thread)
endfunction()

# qv_tsan_test(NAME LABEL module SOURCES ... LIBS ...)
# NAME_tsan: the test sources once more under ThreadSanitizer, linked with
# the copies of LIBS; its cases are the CTest tests NAME-of-case_tsan.
function(qv_tsan_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  set(libs)
  foreach(lib ${T_LIBS} qv_test_support)
    qv_tsan_copy(${lib})
    list(APPEND libs ${lib}_tsan)
  endforeach()
  add_executable(${name}_tsan ${T_SOURCES})
  target_compile_options(${name}_tsan PRIVATE -fsanitize=thread -Wno-tsan)
  target_link_libraries(${name}_tsan PRIVATE ${libs} GTest::gtest GTest::gmock GTest::gtest_main qv_warnings)
  target_compile_definitions(${name}_tsan PRIVATE
    QV_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QV_BINARY_DIR="${PROJECT_BINARY_DIR}"
    QV_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  gtest_discover_tests(${name}_tsan TEST_SUFFIX _tsan
    PROPERTIES LABELS "${T_LABEL}" TIMEOUT 300
      ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1"
    DISCOVERY_TIMEOUT 60)
endfunction()

# qv_scalar_test(NAME LABEL module SOURCES ... SCALAR lib... [LIBS ...])
# The tests of SIMD code over its scalar fallbacks: each SCALAR library once
# more with QV_NO_SIMD (target name + _scalar, built for these tests only),
# linked in its place. One CTest test NAME runs every case in one process:
# the plain tests list the cases one by one already, and a process a case
# would cost more than the cases do.
function(qv_scalar_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;SCALAR;LIBS" ${ARGN})
  set(copies)
  foreach(lib ${T_SCALAR})
    if(NOT TARGET ${lib}_scalar)
      get_target_property(sources ${lib} SOURCES)
      get_target_property(source_dir ${lib} SOURCE_DIR)
      list(TRANSFORM sources PREPEND "${source_dir}/" REGEX "^[^/]")
      add_library(${lib}_scalar STATIC EXCLUDE_FROM_ALL ${sources})
      foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS LINK_LIBRARIES
                       INTERFACE_INCLUDE_DIRECTORIES INTERFACE_COMPILE_DEFINITIONS INTERFACE_LINK_LIBRARIES)
        get_target_property(value ${lib} ${property})
        if(value)
          set_property(TARGET ${lib}_scalar PROPERTY ${property} ${value})
        endif()
      endforeach()
      target_compile_definitions(${lib}_scalar PRIVATE QV_NO_SIMD)
    endif()
    list(APPEND copies ${lib}_scalar)
  endforeach()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${copies} ${T_LIBS} qv_test_support GTest::gtest GTest::gmock GTest::gtest_main qv_warnings)
  target_compile_definitions(${name} PRIVATE
    QV_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QV_BINARY_DIR="${PROJECT_BINARY_DIR}"
    QV_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABEL}" TIMEOUT 300)
endfunction()
