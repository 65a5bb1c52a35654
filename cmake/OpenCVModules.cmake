# Debian's per-module OpenCV packages carry headers and libraries but no CMake
# package; locate the modules the program uses and wrap them in one target.
# The codec and video modules are kept apart: Debian's codec module links GDAL
# and a DICOM library (about 110 shared libraries), so only tests and
# benchmarks use them, as reference decoders and to make fixtures.
find_path(QLX_OPENCV_INCLUDE opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
set(QLX_OPENCV_LIBS)
foreach(m core imgproc stitching features2d calib3d flann)
  find_library(QLX_OPENCV_${m} NAMES opencv_${m} REQUIRED)
  list(APPEND QLX_OPENCV_LIBS ${QLX_OPENCV_${m}})
endforeach()
add_library(OpenCV::modules INTERFACE IMPORTED)
set_target_properties(OpenCV::modules PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${QLX_OPENCV_INCLUDE}
  INTERFACE_LINK_LIBRARIES "${QLX_OPENCV_LIBS}")

set(QLX_OPENCV_REFERENCE_LIBS)
foreach(m imgcodecs videoio)
  find_library(QLX_OPENCV_${m} NAMES opencv_${m} REQUIRED)
  list(APPEND QLX_OPENCV_REFERENCE_LIBS ${QLX_OPENCV_${m}})
endforeach()
add_library(OpenCV::reference INTERFACE IMPORTED)
set_target_properties(OpenCV::reference PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${QLX_OPENCV_INCLUDE}
  INTERFACE_LINK_LIBRARIES "${QLX_OPENCV_REFERENCE_LIBS}")
