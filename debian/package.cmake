# Makes the Debian package from the files that cpack staged, with
# dpkg-deb; cpack runs it as its External generator's script. CPack's own
# DEB generator writes the modes of its archive members as the umask left
# them, so the same sources could give different packages.
#
# Every file carries one time, SOURCE_DATE_EPOCH: the environment's if it
# is set, else the time of the commit when the sources are a git checkout,
# else the date of the changelog's latest entry, which the sources fix.

set(stage "${CPACK_TEMPORARY_DIRECTORY}")
set(source "${CPACK_SHOWTOOLS_SOURCE_DIR}")

if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
    set(epoch "")
    find_program(git git)
    if(git)
        # Only the sources' own checkout counts, not one that holds them.
        execute_process(COMMAND "${git}" -C "${source}" rev-parse --show-toplevel
            RESULT_VARIABLE failed OUTPUT_VARIABLE top ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT failed)
            file(REAL_PATH "${top}" top)
            file(REAL_PATH "${source}" real_source)
        endif()
        if(NOT failed AND top STREQUAL real_source)
            execute_process(COMMAND "${git}" -C "${source}" log -1 --format=%ct
                RESULT_VARIABLE failed OUTPUT_VARIABLE epoch ERROR_QUIET
                OUTPUT_STRIP_TRAILING_WHITESPACE)
        endif()
    endif()
    if(NOT epoch)
        file(STRINGS "${source}/debian/changelog" trailer REGEX "^ -- " LIMIT_COUNT 1)
        string(REGEX REPLACE "^ -- [^<>]*<[^<>]*>  " "" date "${trailer}")
        execute_process(COMMAND date -u -d "${date}" +%s
            OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE)
    endif()
endif()
if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "No time for the package's files: SOURCE_DATE_EPOCH is '${epoch}'")
endif()

# Fixed modes, whatever the umask: the programs executable, the rest not.
# The stage itself stands for / in the package.
set(executable OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(CHMOD "${stage}" PERMISSIONS ${executable})
file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${stage}" "${stage}/*")
set(sums "")
set(installed_size 0)
foreach(entry IN LISTS entries)
    set(path "${stage}/${entry}")
    if(IS_DIRECTORY "${path}")
        file(CHMOD "${path}" PERMISSIONS ${executable})
        math(EXPR installed_size "${installed_size} + 1")
        continue()
    endif()
    if(entry MATCHES "^usr/bin/")
        file(CHMOD "${path}" PERMISSIONS ${executable})
    else()
        file(CHMOD "${path}" PERMISSIONS ${readable})
    endif()
    file(MD5 "${path}" sum)
    string(APPEND sums "${sum}  ${entry}\n")
    # Installed-Size, in KiB: each file rounded up, each directory one.
    file(SIZE "${path}" size)
    math(EXPR installed_size "${installed_size} + (${size} + 1023) / 1024")
endforeach()

file(MAKE_DIRECTORY "${stage}/DEBIAN")
file(READ "${CPACK_SHOWTOOLS_CONTROL_TEMPLATE}" control)
string(CONFIGURE "${control}" control @ONLY)
file(WRITE "${stage}/DEBIAN/control" "${control}")
file(WRITE "${stage}/DEBIAN/md5sums" "${sums}")
file(CHMOD "${stage}/DEBIAN" PERMISSIONS ${executable})
file(CHMOD "${stage}/DEBIAN/control" "${stage}/DEBIAN/md5sums"
    PERMISSIONS ${readable})

# dpkg-deb only lowers later times to SOURCE_DATE_EPOCH; an installed file
# keeps the time of its source, which may be earlier.
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${stage}/*")
execute_process(COMMAND touch --no-dereference --date=@${epoch} "${stage}" ${entries}
    COMMAND_ERROR_IS_FATAL ANY)

set(deb "${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.deb")
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch}
            dpkg-deb --root-owner-group --build "${stage}" "${deb}"
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
set(CPACK_EXTERNAL_BUILT_PACKAGES "${deb}")
