# Installation and the Debian package (cmake --install, make package).
#
# molhost goes on PATH; the programs and helpers that no user types (spacefill, measure,
# molhost-read, the reading module molhost-openbabel.so, molhost-window and the folder of format
# plugins) go to libexec/molhost, where molhost finds them from its own folder. Beside them: the manual page, the bundled molecule and
# pen table in share/molhost, a desktop entry with its icon, a bash completion made from the
# command definitions, and the documentation the manual page names.
include(GNUInstallDirs)
# Installing (and so packaging) needs only what is installed, not the tests: make demo, make
# package and make install build the target programs first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(MOLHOST_LIBEXEC_DIR ${CMAKE_INSTALL_LIBEXECDIR}/molhost)
set(MOLHOST_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/molhost)
# Who answers for the package (its Maintainer, and the changelog's signature).
set(CPACK_PACKAGE_CONTACT "molhost developers <molhost@users.noreply.example.org>" CACHE STRING
    "The maintainer of the Debian package")

# The helpers' folder as molhost finds it, from the folder of molhost (host/core/process.cpp).
if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_LIBEXECDIR}")
  file(RELATIVE_PATH MOLHOST_LIBEXEC_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBEXECDIR}/molhost)
else()
  file(RELATIVE_PATH MOLHOST_LIBEXEC_FROM_BIN /${CMAKE_INSTALL_BINDIR} /${MOLHOST_LIBEXEC_DIR})
endif()
set_property(SOURCE ${CMAKE_SOURCE_DIR}/host/core/process.cpp DIRECTORY ${CMAKE_SOURCE_DIR}/host/core
             APPEND PROPERTY COMPILE_DEFINITIONS "MOLHOST_LIBEXEC_FROM_BIN=\"${MOLHOST_LIBEXEC_FROM_BIN}\"")

# The bash completion, written by a tool of the build that walks the command definitions of
# molhost and of its window, so that it offers what they parse.
add_executable(molhost-completion ${CMAKE_SOURCE_DIR}/host/cli/completion_main.cpp)
target_link_libraries(molhost-completion PRIVATE host_cli host_window)
molsuite_room_target(molhost-completion host/cli DOORS window run core records pc)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/molhost.bash-completion
  COMMAND molhost-completion ${CMAKE_BINARY_DIR}/molhost.bash-completion
  DEPENDS molhost-completion
  COMMENT "Making the bash completion of molhost from its command definitions"
  VERBATIM)
add_custom_target(bash_completion ALL DEPENDS ${CMAKE_BINARY_DIR}/molhost.bash-completion)

# The changelog a Debian package holds, of this version, dated when the build was configured
# (SOURCE_DATE_EPOCH, where set, gives the date).
string(TIMESTAMP MOLHOST_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
  COMMAND sh -c "gzip -9n <changelog >changelog.gz.new && mv changelog.gz.new changelog.gz"
  DEPENDS ${CMAKE_BINARY_DIR}/changelog
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz)

# The manual page as installed: compressed, with no time stamp in it.
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/molhost.1.gz
  COMMAND sh -c "gzip -9n <molhost.1 >molhost.1.gz.new && mv molhost.1.gz.new molhost.1.gz"
  DEPENDS ${CMAKE_BINARY_DIR}/molhost.1
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  VERBATIM)
add_custom_target(man_page_installed ALL DEPENDS ${CMAKE_BINARY_DIR}/molhost.1.gz)
add_dependencies(man_page_installed man_page)

# Everything an installation holds and every job of the README uses (make demo builds it):
# none of the tests, benchmarks or fuzz targets.
add_custom_target(programs)
add_dependencies(programs molhost spacefill measure molhost-read molhost-openbabel molhost-window man_page man_page_installed
                 bash_completion changelog)

install(TARGETS molhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS spacefill measure molhost-read molhost-window RUNTIME DESTINATION ${MOLHOST_LIBEXEC_DIR})
# The module a forked copy of molhost loads to read with Open Babel (molhost does not link it).
install(TARGETS molhost-openbabel LIBRARY DESTINATION ${MOLHOST_LIBEXEC_DIR})
# The format plugins: the links of the build's molhost-formats folder, made again where they go.
install(CODE "set(MOLHOST_FORMATS_BUILT \"${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/molhost-formats\")
set(MOLHOST_FORMATS_DIR \"${MOLHOST_LIBEXEC_DIR}/molhost-formats\")")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/install-formats.cmake)
install(FILES ${CMAKE_BINARY_DIR}/molhost.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/data/PLOT.TAB ${CMAKE_SOURCE_DIR}/data/default.pdb
        DESTINATION ${CMAKE_INSTALL_DATADIR}/molhost)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/molhost.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/molhost.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_BINARY_DIR}/molhost.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME molhost)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/changelog.gz ${CMAKE_SOURCE_DIR}/README.md
              ${CMAKE_SOURCE_DIR}/docs/sessions.md ${CMAKE_SOURCE_DIR}/docs/host-state.md
        DESTINATION ${MOLHOST_DOC_DIR})

# The Debian package: make package, or cpack -G DEB in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME molhost)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "space-filling pictures, pen plots and measurements of molecules")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "molhost runs spacefill and measure, two programs of a molecular modelling
suite, on a stand-in PC of its own (real-mode memory, EGA adapter, serial port,
DOS services). spacefill draws a space-filling picture of the molecules: on the
EGA screen, saved as PNG, or with pens as HP-GL, into a plot file or to a
plotter on a serial line. measure shows distances, bond angles and torsion
angles of the atoms picked.

Molecules are read from PDB and mmCIF files with gemmi, and from SDF/MOL, MOL2,
XYZ, CML and the other formats of Open Babel. molhost window is an interactive
session at a desktop window.")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # molhost_VERSION_ARCH.deb
# The libraries' packages, as dpkg-shlibdeps finds them for the executables and the module; the
# plugin links point into libopenbabel7, which molhost-read and the reading module link (molhost
# itself does not).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Plot previews (molhost plot --preview) are made with hp2xx.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS hp2xx)
# The Python module (python/) runs with Debian's python3; the libraries come from shlibdeps.
set(CPACK_DEBIAN_PACKAGE_DEPENDS python3)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# The files are laid out as installed under /usr, each link made for its place there.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
include(CPack)

# molhost as installed: into a staging folder, from a package, with the build and source trees
# out of reach.
add_test(NAME installed COMMAND sh ${CMAKE_SOURCE_DIR}/tests/installed.sh ${CMAKE_BINARY_DIR})
set_tests_properties(installed PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77
                     ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")
