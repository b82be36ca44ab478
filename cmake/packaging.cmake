# Installing the two programs as a Linux tool is installed: `cmake --install
# build --prefix P` puts them in P/bin, their man pages in P/share/man/man1,
# the documents in P/share/doc/vinstall and bash completion beside the
# system's; `cpack -G DEB` makes a Debian package of the same files.
include(GNUInstallDirs)

# The shipped installer is the padded program file, not the ELF it is made
# from; it is installed as a file, so that no strip touches it.
install(PROGRAMS ${VINSTALL_BINARY} DESTINATION ${CMAKE_INSTALL_BINDIR})
# Beside vinstall, where vpack build looks for the installer by default.
install(TARGETS vpack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES man/vinstall.1 man/vpack.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The README's links and pictures keep their places below the doc directory.
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES docs/install-engine.md docs/vpack.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(DIRECTORY docs/pictures DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs FILES_MATCHING PATTERN "*.png")
install(FILES packaging/bash-completion/vinstall packaging/bash-completion/vpack
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

set(CPACK_PACKAGE_NAME vinstall)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the vinstall developers")
set(CPACK_PACKAGE_CONTACT "vinstall developers <vinstall@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text-mode installer for DOS-class PCs, and its package tool")
set(CPACK_PACKAGE_DESCRIPTION "vinstall is a text-mode software installer for DOS-class PCs, rebuilt to run
in a Linux terminal: one program file serves every package, and an
installer script tells what is installed, from where, to where, in which
colours and with which texts. It installs floppy sets and self-extracting
packages, draws an 80 x 25 colour screen in code page 437 and expands
LZHUF-compressed members.

vpack makes, lists, checks and extracts such packages, and draws the
screens they show as PNG pictures.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# A cross build packages for the processor it builds for, not the host's.
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies of vpack (the C++ library, libpng, zlib) as the host's
# libraries tell them; vinstall itself needs none.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# vpack is stripped as it goes into the package; the installer, installed
# as a file, is not touched.
set(CPACK_STRIP_FILES ON)
# What Debian's policy asks beyond the installed files: its copyright file,
# a changelog, man pages compressed, and the reasons behind what lintian
# would otherwise question.
set(CPACK_VINSTALL_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging/debian)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/debian_files.cmake)
set(CPACK_GENERATOR DEB)
include(CPack)
