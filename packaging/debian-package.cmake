# SPDX-License-Identifier: GPL-2.0-or-later
# The Debian binary package, built by cpack -G DEB (scripts/package):
# the program, its manual page compressed as policy asks, the copyright
# file and the changelog, under /usr.

set(deb_name tambelo-plugin-cdparanoia)
set(deb_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${deb_name})
find_program(GZIP gzip REQUIRED)

# gzip -9n: the best compression, and no name or time stamp in the
# header, so that the same text gives the same bytes.
set(gz_dir ${PROJECT_BINARY_DIR}/debian-package)
set(gz_files)
foreach(pair "doc/Tambelo_plugin-cdparanoia.1;Tambelo_plugin-cdparanoia.1"
    "packaging/changelog;changelog")
  list(GET pair 0 source)
  list(GET pair 1 name)
  add_custom_command(OUTPUT ${gz_dir}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${source} ${gz_dir}/${name}
    COMMAND ${GZIP} -9nf ${gz_dir}/${name}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source}
    VERBATIM)
  list(APPEND gz_files ${gz_dir}/${name}.gz)
endforeach()
add_custom_target(debian_package_files ALL DEPENDS ${gz_files})

# Stripped as dh_strip strips, the comment and note sections too.
# CPACK_STRIP_FILES runs a plain strip, which leaves .comment, and
# lintian flags it (binary-has-unneeded-section).
install(CODE "execute_process(COMMAND ${CMAKE_STRIP} --strip-unneeded
  --remove-section=.comment --remove-section=.note
  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/Tambelo_plugin-cdparanoia\"
  COMMAND_ERROR_IS_FATAL ANY)")
install(FILES ${gz_dir}/Tambelo_plugin-cdparanoia.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/copyright ${gz_dir}/changelog.gz
  DESTINATION ${deb_doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${deb_name})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGE_CONTACT "${deb_name} maintainers <maintainers@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cdparanoia | cd-paranoia")
# The summary and description, said once for both packages: the first
# line of packaging/description, then the rest (the RPM spec's copy is
# checked against it by scripts/check-release).
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/description description_lines)
list(POP_FRONT description_lines CPACK_PACKAGE_DESCRIPTION_SUMMARY)
list(JOIN description_lines "\n" CPACK_PACKAGE_DESCRIPTION)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)
include(CPack)
