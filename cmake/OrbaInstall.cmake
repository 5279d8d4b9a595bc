# What `cmake --install` puts where, and the Debian package `cpack -G DEB`
# makes of it: the programs, the CAPI module, the man pages, the help panels,
# the menu entry and its icon.
include(GNUInstallDirs)

foreach(program orba orba-poll orba-nlc orba-profile orba-sz orba-rz)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
# Loaded at run time from ../lib/orba beside the programs (capi/README.md).
if(TARGET capi)
  install(TARGETS capi LIBRARY DESTINATION lib/orba)
endif()

# Man pages are installed compressed, as Debian keeps them.
set(man_pages orba orba-poll orba-nlc orba-profile orba-sz orba-rz)
set(compressed "")
foreach(page IN LISTS man_pages)
  set(out ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/man/${page}.1 > ${out}
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${page}.1
    VERBATIM)
  list(APPEND compressed ${out})
endforeach()
add_custom_target(orba_man_pages ALL DEPENDS ${compressed})
install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/orba)
install(FILES README.md DESTINATION ${doc_dir})
# The same panels F1 shows, for reading in a browser.
install(DIRECTORY help/ DESTINATION ${doc_dir}/help FILES_MATCHING PATTERN "*.html")

if(ORBA_WITH_QT)
  install(FILES dist/orba.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(size 32x32 64x64 128x128)
    install(FILES dist/icons/${size}/orba.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps)
  endforeach()
endif()

set(CPACK_PACKAGE_NAME orba)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "FidoNet front-end mailer with a desktop window")
set(CPACK_PACKAGE_DESCRIPTION
    "Orba calls other FidoNet systems over serial or USB modems, over a virtual\n"
    " modem that dials TCP (nodes with the IFC flag) and over ISDN through a CAPI\n"
    " module; it runs an EMSI or YooHoo/WaZOO handshake and exchanges mail and\n"
    " files with Zmodem. With orba-poll for scripts and cron, orba-nlc for the\n"
    " nodelist, orba-profile for the settings, and orba-sz/orba-rz.")
set(CPACK_PACKAGE_CONTACT "Orba developers <orba@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
# The libraries the programs link (Qt, the C++ runtime) as dpkg-shlibdeps
# finds them; a tosser to launch after sessions is suggested.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "crashmail")
include(CPack)
