# Debian's per-module OpenCV packages carry headers and libraries but no CMake
# package; locate the modules the program uses and wrap them in one target.
find_path(QLX_OPENCV_INCLUDE opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
set(QLX_OPENCV_LIBS)
foreach(m core imgproc imgcodecs videoio stitching features2d calib3d flann)
  find_library(QLX_OPENCV_${m} NAMES opencv_${m} REQUIRED)
  list(APPEND QLX_OPENCV_LIBS ${QLX_OPENCV_${m}})
endforeach()
add_library(OpenCV::modules INTERFACE IMPORTED)
set_target_properties(OpenCV::modules PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${QLX_OPENCV_INCLUDE}
  INTERFACE_LINK_LIBRARIES "${QLX_OPENCV_LIBS}")
