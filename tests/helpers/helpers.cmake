# Small X11 programs that tests use to act as another application or as a window manager.
# Included by every test folder that uses them; defined once, and only where libxcb is found.
include_guard(GLOBAL)
find_package(PkgConfig)
if(PkgConfig_FOUND)
  pkg_check_modules(TALMIRA_HELPER_XCB IMPORTED_TARGET xcb)
endif()
if(TALMIRA_HELPER_XCB_FOUND)
  foreach(helper clipboard_owner x11_window)
    add_executable(${helper} ${CMAKE_CURRENT_LIST_DIR}/${helper}.cpp)
    target_link_libraries(${helper} PRIVATE PkgConfig::TALMIRA_HELPER_XCB)
    talmira_warnings(${helper})
  endforeach()
endif()

# An app test that plays another application owning the clipboard, through clipboard_owner.
function(add_talmira_app_test_with_clipboard_owner name)
  if(NOT TARGET clipboard_owner)
    return()
  endif()
  add_talmira_app_test(${name} SOURCES ${ARGN})
  target_compile_definitions(${name} PRIVATE TALMIRA_CLIPBOARD_OWNER="$<TARGET_FILE:clipboard_owner>")
  add_dependencies(${name} clipboard_owner)
endfunction()
