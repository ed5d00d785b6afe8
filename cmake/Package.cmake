# The Debian package, built by CPack from a Release build installed under /usr:
#   cpack -G DEB   (scripts/package.sh runs it and copies the result to dist/)
set(CPACK_PACKAGE_NAME norvale)
set(CPACK_PACKAGE_VENDOR Tollmere)
# All four parts, as the Windows version block has them.
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tollmere <support@tollmere.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "cut surplus bytes off the end of Canon CRW raw files")
# Lines of at most 80 characters, as Debian's description field wants them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Norvale repairs Canon CRW (CIFF) raw files that carry surplus bytes after"
  "their real end: files carved back from a memory card, or damaged by a bad"
  "transfer. Raw readers find the root directory of a CRW file through its last"
  "four bytes, so such files open nowhere."
  ""
  "Norvale searches each file backwards from its end for a plausible"
  "root-directory pointer and writes a copy cut at that point into a folder"
  "PostProcessed beside the input. Input files are never changed. The package"
  "holds the window (norvale) and the console program (norvale-cli).")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Directories in the archive must be 0755 whatever the builder's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                                GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.tollmere.example/)
# The run-time dependencies come from the libraries the binaries link (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
