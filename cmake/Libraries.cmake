# One library per subsystem and one per user-interface half. Each library
# declares the libraries below it that it uses; a library sees the headers of
# itself and of what it links, nothing above, so an include against the
# direction does not compile. Headers are reached through a per-library
# include root of links into src/, rebuilt at every configure.
#
#   platform <- settings <- image <- measure <- cells <- export
#   image <- acquire, compose;  measure <- history;  platform <- shell
#   platform <- platform_ui;  platform_ui, shell <- shell_ui (tool-bar icons)
#   platform_ui, measure <- image_ui <- measure_ui
#   image_ui <- acquire_ui (+ acquire), cells_ui (+ export), export_ui (+ export, measure_ui),
#               history_ui (+ history);  platform_ui, compose <- compose_ui
#   every ui half, shell_ui <- app_ui (the composition root, the main frame
#                                      and the wiring of all features)
set(QLX_INCLUDE_ROOT ${CMAKE_BINARY_DIR}/include)
file(REMOVE_RECURSE ${QLX_INCLUDE_ROOT})

# qlx_add_library(<library> <folder under src> <Qt component> [deps...])
function(qlx_add_library lib folder qt)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/src/${folder}/*.h)
  list(FILTER sources EXCLUDE REGEX "/src/app/ui/main\\.cpp$")
  add_library(${lib} STATIC ${sources})
  set(root ${QLX_INCLUDE_ROOT}/${lib})
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.h)
  foreach(h IN LISTS headers)
    get_filename_component(name ${h} NAME)
    file(MAKE_DIRECTORY ${root}/${folder})
    file(CREATE_LINK ${h} ${root}/${folder}/${name} SYMBOLIC)
  endforeach()
  target_include_directories(${lib} PUBLIC ${root})
  target_link_libraries(${lib} PUBLIC Qt6::${qt} ${ARGN})
  target_compile_options(${lib} PRIVATE ${QLX_WARN})
endfunction()

qlx_add_library(qlx_platform platform Gui Threads::Threads ${CMAKE_DL_LIBS})
target_include_directories(qlx_platform PUBLIC ${CMAKE_BINARY_DIR}/generated)
qlx_add_library(qlx_settings settings Core qlx_platform)
qlx_add_library(qlx_image image Gui qlx_settings OpenCV::modules PkgConfig::LIBTIFF PkgConfig::LIBPNG PkgConfig::LIBJPEG)
qlx_add_library(qlx_measure measure Gui qlx_image)
qlx_add_library(qlx_acquire acquire Gui qlx_image PkgConfig::LIBV4L2)
# The camera library's C interface (the library itself is loaded at run time).
target_include_directories(qlx_acquire PUBLIC ${CMAKE_SOURCE_DIR}/camsim)
qlx_add_library(qlx_compose compose Gui qlx_image)
qlx_add_library(qlx_cells cells Gui qlx_measure)
qlx_add_library(qlx_export export Gui qlx_cells PkgConfig::XLSXWRITER PkgConfig::ZLIB)
qlx_add_library(qlx_history history Gui qlx_measure)
qlx_add_library(qlx_shell shell Gui qlx_platform)

qlx_add_library(qlx_platform_ui platform/ui Widgets qlx_platform)
qlx_add_library(qlx_shell_ui shell/ui Widgets qlx_platform_ui qlx_shell)
# Tool-bar and menu icons: SVG files compiled in, rendered by Qt SVG.
file(GLOB QLX_ICONS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/ui/icons/*.svg)
target_link_libraries(qlx_shell_ui PUBLIC Qt6::Svg)
qt_add_resources(qlx_shell_ui qlx_icons PREFIX /icons BASE ${CMAKE_SOURCE_DIR}/src/shell/ui/icons FILES ${QLX_ICONS})
qlx_add_library(qlx_image_ui image/ui Widgets qlx_platform_ui qlx_measure)
qlx_add_library(qlx_measure_ui measure/ui Widgets qlx_image_ui)
qlx_add_library(qlx_acquire_ui acquire/ui Widgets qlx_image_ui qlx_acquire)
qlx_add_library(qlx_compose_ui compose/ui Widgets qlx_platform_ui qlx_compose)
qlx_add_library(qlx_export_ui export/ui Widgets qlx_image_ui qlx_measure_ui qlx_export)
qlx_add_library(qlx_cells_ui cells/ui Widgets qlx_image_ui qlx_export)
qlx_add_library(qlx_history_ui history/ui Widgets qlx_image_ui qlx_history)
qlx_add_library(qlx_app_ui app/ui Widgets qlx_shell_ui qlx_measure_ui qlx_acquire_ui qlx_compose_ui qlx_export_ui
                qlx_cells_ui qlx_history_ui)
# Everything widget-free, and everything: for the tools, the tests and the
# benchmarks, which sit above all of it.
add_library(qlxcore INTERFACE)
target_link_libraries(qlxcore INTERFACE qlx_shell qlx_acquire qlx_compose qlx_export qlx_history)
target_include_directories(qlxcore INTERFACE ${CMAKE_SOURCE_DIR}/src)
add_library(qlxui INTERFACE)
target_link_libraries(qlxui INTERFACE qlxcore qlx_app_ui)

if(QLX_BUILD_TESTS)
  enable_testing()
  # qlx_direction_probe(<test name> <library the probe belongs to> <header it asks for>):
  # a file of that library including that header must not compile.
  function(qlx_direction_probe name lib header)
    string(MAKE_C_IDENTIFIER "${name}" id)
    file(WRITE ${CMAKE_BINARY_DIR}/direction_probe/${id}.cpp "#include \"${header}\"\n")
    add_library(qlx_probe_${id} STATIC EXCLUDE_FROM_ALL ${CMAKE_BINARY_DIR}/direction_probe/${id}.cpp)
    target_link_libraries(qlx_probe_${id} PRIVATE ${lib})
    string(REPLACE "." "\\." pattern "${header}: No such file")
    add_test(NAME LibraryDirection.${name} COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target qlx_probe_${id})
    # One build of the build folder at a time: two ninjas there fail on its log.
    set_tests_properties(LibraryDirection.${name} PROPERTIES PASS_REGULAR_EXPRESSION "${pattern}"
                         RESOURCE_LOCK qlx_build_folder)
  endfunction()
  # A widget-free image file asking for the composition root.
  qlx_direction_probe(AnUpwardIncludeDoesNotCompile qlx_image app/ui/CAppRoot.h)
  # The image view's half knows no camera: live display sits in the
  # acquisition subsystem's half.
  qlx_direction_probe(TheImageViewHalfCannotIncludeTheCamera qlx_image_ui acquire/CGrabControl.h)
  # The root is reachable only from the top: a feature half is handed what it
  # uses and cannot reach the root, the camera service or the cells' state.
  qlx_direction_probe(AFeatureHalfCannotIncludeTheRoot qlx_measure_ui app/ui/CAppRoot.h)
  qlx_direction_probe(AFeatureHalfCannotIncludeTheCameraService qlx_export_ui acquire/CCameraService.h)
  qlx_direction_probe(AFeatureHalfCannotIncludeTheCellsState qlx_measure_ui cells/ui/CBlobCtrlDlg.h)
endif()
