# Installation into a prefix and the Debian packages.
#
#   cmake --install build --prefix DIR                      program, desktop entry, icon, MIME type
#   cmake --install build --prefix DIR --component camsim   the simulated camera as well
#   (cd build && cpack)                                     qlxmeasure_*.deb and qlxmeasure-camsim_*.deb
include(GNUInstallDirs)

# The simulated camera stands in for the vendor's libICubeSDK.so, so it goes
# into a folder of the program's own, found through the program's run path,
# never into the system's library folders where other programs would see it.
set(QLX_PRIVATE_LIBDIR lib/qlxmeasure)
set_target_properties(qlxmeasure PROPERTIES INSTALL_RPATH "$ORIGIN/../${QLX_PRIVATE_LIBDIR}")

install(TARGETS qlxmeasure qlxbatch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/qlxmeasure.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT Runtime)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/qlxmeasure.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT Runtime)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/qlxmeasure-mime.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME qlxmeasure.xml COMPONENT Runtime)
# Each user's settings start as a copy of this file (see ProgramFolder).
install(FILES ${CMAKE_SOURCE_DIR}/packaging/QLXMeasure.ini
        DESTINATION ${CMAKE_INSTALL_DATADIR}/qlxmeasure COMPONENT Runtime)
if(TARGET ICubeSDK)
  install(TARGETS ICubeSDK LIBRARY DESTINATION ${QLX_PRIVATE_LIBDIR} COMPONENT camsim EXCLUDE_FROM_ALL)
  install(TARGETS ICubeSDKFiles LIBRARY DESTINATION ${QLX_PRIVATE_LIBDIR} COMPONENT camsim EXCLUDE_FROM_ALL)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qlxmeasure)
set(CPACK_PACKAGE_VENDOR "QLX Imaging")
set(CPACK_PACKAGE_CONTACT "QLX Imaging <support@qlx-measure.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Imaging and measurement for microscope cameras")
set(CPACK_PACKAGE_DESCRIPTION
    "Live video, still capture and calibrated measurements (lengths, angles, areas) for microscope cameras, with a Japanese user interface.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime camsim)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME qlxmeasure)
set(CPACK_DEBIAN_CAMSIM_PACKAGE_NAME qlxmeasure-camsim)
set(CPACK_DEBIAN_CAMSIM_DESCRIPTION
    "Simulated NET camera library for QLX Measure: moving cells at 30 frames a second, for trying the program without hardware.")
# The dependencies are what the binaries link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "fonts-noto-cjk")
set(CPACK_DEBIAN_CAMSIM_PACKAGE_DEPENDS "qlxmeasure (= ${PROJECT_VERSION})")
include(CPack)
