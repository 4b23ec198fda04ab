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
    if(VENDALORE_PCH)
      vd_precompile_library_headers(${target})
    endif()
  else()
    # A folder whose modules are still to come.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# vd_add_tests(<folder> LIBS <targets...>): one GoogleTest program per test folder, test_<folder> (slashes as
# underscores), built from every *_test.cpp file in tests/<folder> and the folder's shared fixtures (its other
# .cpp files). One program per folder keeps the link steps few; CTest still has one entry per test, each run
# as a process of its own, so one test's state never reaches another's. Test files of one folder share a
# program: file-local helpers have internal linkage, and a fixture class (a TEST_F suite) belongs to one file.
function(vd_add_tests folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  file(GLOB fixtures CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER fixtures EXCLUDE REGEX "_test\\.cpp$")
  if(NOT tests)
    return()
  endif()
  string(REPLACE "/" "_" prefix "${folder}")
  set(exe test_${prefix})
  add_executable(${exe} ${tests} ${fixtures})
  target_link_libraries(${exe} PRIVATE ${ARG_LIBS} vd_testsupport GTest::gmock GTest::gtest)
  vd_precompile_test_headers(${exe} ${ARG_LIBS})
  vd_enable_moc_for_qt(${exe} ${ARG_LIBS})
  gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300 LABELS "${folder}")
endfunction()

# Whether a target reaches Qt's widgets ("Widgets"), Qt's GUI module only ("Gui") or no Qt ("") through its
# link libraries.
function(vd_qt_level target out)
  set(level "")
  set(pending ${target})
  set(seen "")
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    if(current STREQUAL "Qt6::Widgets")
      set(level Widgets)
      break()
    elseif(current STREQUAL "Qt6::Gui")
      set(level Gui)
    endif()
    get_target_property(type ${current} TYPE)
    if(current MATCHES "^vd_" OR type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(libs ${current} INTERFACE_LINK_LIBRARIES)
      if(libs)
        list(APPEND pending ${libs})
      endif()
    endif()
  endwhile()
  set(${out} ${level} PARENT_SCOPE)
endfunction()

# A library's common headers parsed once per library (VENDALORE_PCH, on in CI): the standard library's and,
# for a library on Qt, Qt's. Off in the everyday build, where precompiled headers would keep the shared
# compiler cache from hitting across work folders.
function(vd_precompile_library_headers target)
  set(headers <algorithm> <cstdint> <functional> <map> <memory> <string> <vector>)
  vd_qt_level(${target} qt)
  if(qt)
    list(APPEND headers <QtCore/QObject> <QtCore/QString> <QtGui/QFont> <QtGui/QImage>)
  endif()
  if(qt STREQUAL "Widgets")
    list(APPEND headers <QtWidgets/QWidget>)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# The headers every test file includes, parsed once per test program: GoogleTest and GoogleMock, the standard
# library's common headers and, for the programs that test widgets, Qt's.
function(vd_precompile_test_headers target)
  set(headers <gtest/gtest.h> <gmock/gmock.h> <algorithm> <filesystem> <functional> <map> <memory> <string>
              <vector>)
  if("Qt6::Test" IN_LIST ARGN)
    list(APPEND headers <QtCore/QObject> <QtCore/QString> <QtGui/QImage> <QtWidgets/QApplication>
                        <QtWidgets/QWidget> <QtTest/QTest>)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# Qt's meta-object compiler runs only for targets that use Qt, so the core builds stay lean.
function(vd_enable_moc_for_qt target)
  foreach(dep ${ARGN})
    if(dep MATCHES "^Qt6::" OR dep MATCHES "^vd_(common_ui|text_ui|controls|integration_ui|qern_ui|richview|richmemo|richmemo_edit|rvengine|rvengine_ui|installer_ui)$")
      set_target_properties(${target} PROPERTIES AUTOMOC ON)
      return()
    endif()
  endforeach()
endfunction()
