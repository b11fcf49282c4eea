# What a release installs besides the programs, and the Debian package that
# carries it all (cpack).

# Text for a roff page: backslashes and hyphens as roff escapes.
function(showtools_roff_text out value)
    string(REPLACE "\\" "\\e" value "${value}")
    string(REPLACE "-" "\\-" value "${value}")
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

# The manual pages, written from their templates with the settings that the
# programs are built with, and installed compressed as Debian keeps them:
# gzip -n stores neither name nor time, so the same page gives the same bytes.
function(showtools_manual_pages)
    get_filename_component(base "${SHOWFILE_PATH}" NAME)
    showtools_roff_text(MAN_SHOWFILE_PATH "${SHOWFILE_PATH}")
    showtools_roff_text(MAN_SHOWFILE_BASE "${base}")
    showtools_roff_text(MAN_SHOWIP_RESOLVER "${SHOWIP_RESOLVER}")
    showtools_roff_text(MAN_SHOWIP_ECHO_DOMAIN "${SHOWIP_ECHO_DOMAIN}")
    showtools_roff_text(MAN_SHOWIP_DEMO_HOST "${SHOWIP_DEMO_HOST}")
    showtools_roff_text(MAN_ARCHITECTURE "${SHOWTOOLS_ARCH_NAME}")
    set(compressed "")
    foreach(program showfile showip)
        set(page ${PROJECT_BINARY_DIR}/man/${program}.1)
        configure_file(${PROJECT_SOURCE_DIR}/man/${program}.1.in ${page} @ONLY)
        showtools_gzip(${page} ${page}.gz)
        list(APPEND compressed ${page}.gz)
        install(FILES ${page}.gz DESTINATION share/man/man1)
    endforeach()
    add_custom_target(manual_pages ALL DEPENDS ${compressed})
endfunction()

function(showtools_gzip input output)
    get_filename_component(folder ${output} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    add_custom_command(OUTPUT ${output}
        COMMAND gzip -9 -n -c ${input} > ${output}
        DEPENDS ${input} VERBATIM)
endfunction()

showtools_manual_pages()

# The package's maintainer: a role, not a person. Mail to example.org, a
# domain kept for examples, reaches nobody: a release that others install
# sets a real address.
set(SHOWTOOLS_MAINTAINER "showtools developers <showtools@example.org>" CACHE STRING
    "The Debian package's maintainer, as a name and a mail address in angle brackets")
if(NOT SHOWTOOLS_MAINTAINER MATCHES "^[^<>@]+ <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$")
    message(FATAL_ERROR "SHOWTOOLS_MAINTAINER must be a name and a mail address, "
                        "like 'showtools developers <showtools@example.org>', not '${SHOWTOOLS_MAINTAINER}'")
endif()

# What only the Debian package holds, beside the programs and their pages:
# the copyright file, the changelog and lintian's overrides. A plain install
# leaves them out.
file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog latest LIMIT_COUNT 1)
if(NOT latest MATCHES "^showtools \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "debian/changelog has no entry for ${PROJECT_VERSION} first: '${latest}'")
endif()
showtools_gzip(${PROJECT_SOURCE_DIR}/debian/changelog ${PROJECT_BINARY_DIR}/debian/changelog.gz)
add_custom_target(debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
    DESTINATION share/doc/showtools COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/debian/lintian-overrides RENAME showtools
    DESTINATION share/lintian/overrides COMPONENT debian EXCLUDE_FROM_ALL)

# cpack stages both sets of files, and debian/package.cmake makes the
# package of them with dpkg-deb, reproducibly.
set(CPACK_PACKAGE_NAME showtools)
set(CPACK_PACKAGE_FILE_NAME showtools_${PROJECT_VERSION}_${SHOWTOOLS_DEBIAN_ARCH})
set(CPACK_GENERATOR External)
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${PROJECT_SOURCE_DIR}/debian/package.cmake)
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/"
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};debian;/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_SHOWTOOLS_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_SHOWTOOLS_CONTROL_TEMPLATE ${PROJECT_SOURCE_DIR}/debian/control.in)
# The programs' architecture, by Debian's name, whatever machine builds
# them; being static, they need no library of it.
set(CPACK_SHOWTOOLS_DEBIAN_ARCH ${SHOWTOOLS_DEBIAN_ARCH})
set(CPACK_SHOWTOOLS_MAINTAINER ${SHOWTOOLS_MAINTAINER})
include(CPack)
