# Helpers shared by every folder's CMakeLists.txt. Sources are picked up by folder, so adding a module means
# adding its files, not editing a list.

# vd_add_library(<target> [DEPS <targets...>]): one static library from the .cpp/.c files directly in the
# calling folder (subfolders are targets of their own). Headers are included by their path from the top of
# the tree: #include "lib/common/vdSystem.h".
function(vd_add_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(APPEND sources ${ARG_SOURCES})
  set(compiled ${sources})
  list(FILTER compiled INCLUDE REGEX "\\.(cpp|c)$")
  if(compiled)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    vd_enable_moc_for_qt(${target} ${ARG_DEPS})
  else()
    # A folder whose modules are still to come.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# vd_add_tests(<folder> LIBS <targets...>): one GoogleTest executable per *_test.cpp file in tests/<folder>,
# named test_<folder>_<file>, so a module's tests build and run on their own. Files in tests/<folder> that do
# not end in _test.cpp are shared fixtures linked into each of them.
function(vd_add_tests folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  file(GLOB fixtures CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER fixtures EXCLUDE REGEX "_test\\.cpp$")
  string(REPLACE "/" "_" prefix "${folder}")
  foreach(test_source ${tests})
    get_filename_component(name ${test_source} NAME_WE)
    set(exe test_${prefix}_${name})
    add_executable(${exe} ${test_source} ${fixtures})
    target_link_libraries(${exe} PRIVATE ${ARG_LIBS} vd_testsupport GTest::gmock GTest::gtest)
    vd_enable_moc_for_qt(${exe} ${ARG_LIBS})
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
  endforeach()
endfunction()

# Qt's meta-object compiler runs only for targets that use Qt, so the core builds stay lean.
function(vd_enable_moc_for_qt target)
  foreach(dep ${ARGN})
    if(dep MATCHES "^Qt6::" OR dep MATCHES "^vd_(common_ui|text_ui|controls|integration_ui|qern_ui|richview|richmemo|installer_ui)$")
      set_target_properties(${target} PROPERTIES AUTOMOC ON)
      return()
    endif()
  endforeach()
endfunction()
