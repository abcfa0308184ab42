# Installing glintry Pro as a desktop application: `cmake --install <build> --prefix P` (DESTDIR
# honoured) puts the app, its web view's module and the command-line program side by side in
# P/lib/glintry-pro, so `glintry-pro open` finds the app beside the command and the app its module,
# and links P/bin/glintry-pro to the command.
# The desktop entry, metainfo, icons, manual page and ZSA udev rule go where the desktop and udev
# read them. CPack makes the Debian package from the same install.
include(GNUInstallDirs)

set(GLINTRY_INSTALL_APPDIR "lib/glintry-pro" CACHE STRING
    "The folder under the prefix that holds the app and the command-line program side by side")
set(GLINTRY_INSTALL_UDEVDIR "lib/udev/rules.d" CACHE STRING
    "The folder under the prefix that udev reads packaged rules from")
set(linux ${PROJECT_SOURCE_DIR}/data/linux)
set(staged ${CMAKE_BINARY_DIR}/install)
# Folders made by the install are 0755 whatever the umask of whoever installs.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)

install(TARGETS glintry-pro glintry-pro-cli RUNTIME DESTINATION ${GLINTRY_INSTALL_APPDIR})
# The web view's module, which the app loads from a folder beside its own file; a private module, so
# no soname, and in a folder below the app's, which the package does not hand to ldconfig.
install(TARGETS glintry-pro-view LIBRARY DESTINATION ${GLINTRY_INSTALL_APPDIR}/modules
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# bin/glintry-pro, the command users type: a relative link, so it holds in any prefix and DESTDIR.
file(RELATIVE_PATH cli_from_bin /p/${CMAKE_INSTALL_BINDIR} /p/${GLINTRY_INSTALL_APPDIR}/glintry-pro-cli)
file(MAKE_DIRECTORY ${staged}/bin)
file(CREATE_LINK ${cli_from_bin} ${staged}/bin/glintry-pro SYMBOLIC)
install(FILES ${staged}/bin/glintry-pro DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${linux}/app.glintry.Pro.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${linux}/glintry-pro.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${linux}/glintry-pro-panel.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/status)
install(FILES ${linux}/70-glintry-pro-zsa.rules DESTINATION ${GLINTRY_INSTALL_UDEVDIR})

# The metainfo's releases and the Debian changelog, both from the release list.
set(GLINTRY_METAINFO_RELEASES "")
set(changelog "")
set(maintainer "glintry Pro <${GLINTRY_SUPPORT_EMAIL}>")
foreach(release IN LISTS GLINTRY_RELEASES)
  string(REPLACE "|" ";" release "${release}")
  list(GET release 0 version)
  list(GET release 1 day)
  list(GET release 2 notes)
  string(APPEND GLINTRY_METAINFO_RELEASES
         "    <release version=\"${version}\" date=\"${day}\">\n"
         "      <description>\n        <p>${notes}</p>\n      </description>\n    </release>\n")
  execute_process(COMMAND date -u -R -d "${day} 12:00" OUTPUT_VARIABLE stamp OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  string(APPEND changelog "glintry-pro (${version}-1) stable; urgency=medium\n\n  * ${notes}\n\n"
         " -- ${maintainer}  ${stamp}\n\n")
endforeach()
configure_file(${linux}/app.glintry.Pro.metainfo.xml.in ${staged}/app.glintry.Pro.metainfo.xml @ONLY)
install(FILES ${staged}/app.glintry.Pro.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
configure_file(${linux}/copyright ${staged}/copyright @ONLY)
string(STRIP "${changelog}" changelog)
file(WRITE ${staged}/changelog.Debian.new "${changelog}\n")
file(COPY_FILE ${staged}/changelog.Debian.new ${staged}/changelog.Debian ONLY_IF_DIFFERENT)
file(REMOVE ${staged}/changelog.Debian.new)

# The manual page, from the command-line program's command table; compressed without a name or
# time stamp, so the same sources give the same file.
set(man ${staged}/glintry-pro.1)
if(GLINTRY_BUILD_DATE)
  set(man_day ${GLINTRY_BUILD_DATE})
else()
  set(man_day ${GLINTRY_RELEASE_DAY})
endif()
add_custom_command(
  OUTPUT ${man}.gz ${staged}/changelog.Debian.gz
  COMMAND glintry-manpage ${man} ${PROJECT_VERSION} ${man_day}
  COMMAND gzip -9nf ${man}
  COMMAND gzip -9nkf ${staged}/changelog.Debian
  DEPENDS glintry-manpage ${staged}/changelog.Debian
  COMMENT "Writing the manual page of glintry-pro"
  VERBATIM)
add_custom_target(glintry_install_files ALL DEPENDS ${man}.gz ${staged}/changelog.Debian.gz)
install(FILES ${man}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
set(docdir ${CMAKE_INSTALL_DATADIR}/doc/glintry-pro)
install(FILES ${staged}/copyright ${staged}/changelog.Debian.gz DESTINATION ${docdir})

# The Debian package: glintry-pro_<version>-1_<arch>.deb in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME glintry-pro)
set(CPACK_PACKAGE_VENDOR "glintry Pro")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${GLINTRY_SUPPORT_EMAIL})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keyboard lighting from music, CPU load and alerts")
# The extended description, wrapped for an 80-column terminal as Debian asks.
set(CPACK_PACKAGE_DESCRIPTION
    "glintry Pro lights the per-key RGB LEDs of a keyboard: the sound the computer
plays becomes equaliser bars on the keys; it can also show CPU load, ambient
scenes, games, clocks or typing effects, with a focus timer, a countdown and
alerts laid over them. It drives any keyboard behind an OpenRGB SDK server and
ZSA boards over USB raw HID.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${maintainer})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${GLINTRY_SITE_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Only what the install rules name goes in, so the package never carries a build folder's path.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/")
include(CPack)
