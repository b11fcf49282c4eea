# What a release installs besides the programs, and the Debian package that
# carries it all (cpack -G DEB).

# Text for a roff page: backslashes and hyphens as roff escapes.
function(showtools_roff_text out value)
    string(REPLACE "\\" "\\e" value "${value}")
    string(REPLACE "-" "\\-" value "${value}")
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

# The manual pages, written from their templates with the settings that the
# programs are built with.
function(showtools_manual_pages)
    get_filename_component(base "${SHOWFILE_PATH}" NAME)
    showtools_roff_text(MAN_SHOWFILE_PATH "${SHOWFILE_PATH}")
    showtools_roff_text(MAN_SHOWFILE_BASE "${base}")
    showtools_roff_text(MAN_SHOWIP_RESOLVER "${SHOWIP_RESOLVER}")
    showtools_roff_text(MAN_SHOWIP_ECHO_DOMAIN "${SHOWIP_ECHO_DOMAIN}")
    showtools_roff_text(MAN_SHOWIP_DEMO_HOST "${SHOWIP_DEMO_HOST}")
    showtools_roff_text(MAN_ARCHITECTURE "${SHOWTOOLS_ARCH_NAME}")
    foreach(program showfile showip)
        configure_file(${PROJECT_SOURCE_DIR}/man/${program}.1.in
                       ${PROJECT_BINARY_DIR}/man/${program}.1 @ONLY)
        install(FILES ${PROJECT_BINARY_DIR}/man/${program}.1 DESTINATION share/man/man1)
    endforeach()
endfunction()

showtools_manual_pages()

set(CPACK_PACKAGE_NAME showtools)
set(CPACK_PACKAGE_VENDOR "showtools developers")
set(CPACK_PACKAGE_CONTACT "showtools developers <showtools@invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "print a file as a file object, and the public IPv4 address")
set(CPACK_PACKAGE_DESCRIPTION "showfile prints a file read whole into a self-describing
file object; showip prints the machine's public IPv4 address as a DNS echo
service reports it. Both are static programs that need no library.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The programs' architecture, by Debian's name, whatever machine builds
# them; being static, they need no library of it.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${SHOWTOOLS_DEBIAN_ARCH})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
include(CPack)
