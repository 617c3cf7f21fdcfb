# Desktop integration: the icon inside the program, the menu entry, the hicolor icons and the
# AppStream metainfo on Linux, the bundle's Info.plist and icon on macOS.

set(TALMIRA_APP_ID "org.talmira.Talmira")
set(TALMIRA_HOMEPAGE_URL "https://talmira.invalid/" CACHE STRING
    "Project home page, named in the AppStream metainfo")
set(TALMIRA_SCREENSHOT_URL "${TALMIRA_HOMEPAGE_URL}screenshot.png" CACHE STRING
    "Address of docs/screenshot.png as published, named in the AppStream metainfo")
set(TALMIRA_RELEASE_DATE "2026-12-16" CACHE STRING
    "Release date of TALMIRA_APP_VERSION (YYYY-MM-DD), named in the AppStream metainfo")

set(TALMIRA_ICON_SIZES 16 24 32 48 64 128 256 512)
set(TALMIRA_ICON_DIR ${PROJECT_SOURCE_DIR}/data/icons)

# The window icon, from the PNGs that data/icons/make_icons.sh made from the SVG: Qt reads
# PNG without its SVG module.
set(icon_files)
foreach(size ${TALMIRA_ICON_SIZES})
  list(APPEND icon_files ${TALMIRA_ICON_DIR}/talmira-${size}.png)
endforeach()
qt_add_resources(talmira_core talmira_icons PREFIX /icons BASE ${TALMIRA_ICON_DIR}
                 FILES ${icon_files})

set(TALMIRA_METAINFO ${PROJECT_BINARY_DIR}/data/${TALMIRA_APP_ID}.metainfo.xml)
configure_file(${PROJECT_SOURCE_DIR}/data/${TALMIRA_APP_ID}.metainfo.xml.in ${TALMIRA_METAINFO}
               @ONLY)
set(TALMIRA_DESKTOP_FILE ${PROJECT_SOURCE_DIR}/data/${TALMIRA_APP_ID}.desktop)

if(APPLE)
  set_source_files_properties(${TALMIRA_ICON_DIR}/talmira.icns PROPERTIES
                              MACOSX_PACKAGE_LOCATION Resources)
  target_sources(talmira PRIVATE ${TALMIRA_ICON_DIR}/talmira.icns)
  set_target_properties(talmira PROPERTIES
    MACOSX_BUNDLE_BUNDLE_NAME "Talmira"
    MACOSX_BUNDLE_GUI_IDENTIFIER "${TALMIRA_APP_ID}"
    MACOSX_BUNDLE_BUNDLE_VERSION "${TALMIRA_APP_VERSION}"
    MACOSX_BUNDLE_SHORT_VERSION_STRING "${TALMIRA_APP_VERSION}"
    MACOSX_BUNDLE_ICON_FILE talmira.icns)
elseif(UNIX)
  install(FILES ${TALMIRA_DESKTOP_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${TALMIRA_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  set(hicolor ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
  install(FILES ${TALMIRA_ICON_DIR}/talmira.svg DESTINATION ${hicolor}/scalable/apps
          RENAME ${TALMIRA_APP_ID}.svg)
  foreach(size ${TALMIRA_ICON_SIZES})
    install(FILES ${TALMIRA_ICON_DIR}/talmira-${size}.png DESTINATION ${hicolor}/${size}x${size}/apps
            RENAME ${TALMIRA_APP_ID}.png)
  endforeach()
endif()
