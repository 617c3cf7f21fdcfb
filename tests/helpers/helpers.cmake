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
