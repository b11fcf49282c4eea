# What a release installs besides the programs, and the check that the
# Debian package carries the project's version.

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

# The Debian package's version is the project's, in any of Debian's forms
# of it: an epoch before it, or a suffix such as a binary-only rebuild's
# "+b1" after it.
file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog latest LIMIT_COUNT 1)
string(REPLACE "." "\\." version_pattern "${PROJECT_VERSION}")
if(NOT latest MATCHES "^showtools \\(([0-9]+:)?${version_pattern}([+~-][A-Za-z0-9.+~-]*)?\\) ")
    message(FATAL_ERROR "debian/changelog has no entry for ${PROJECT_VERSION} first: '${latest}'")
endif()
