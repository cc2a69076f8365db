# hix_add_image_resources(<target> TABLE <table> [PREVIEWS <file>])
#
# Makes every image of a program's table at build time (tools/skinimages) and
# gives <target>: linking it, directly or through a library, puts the images
# into the program and makes them findable (plat::win::FindResource) from its
# start, with no call. The image files are also left in
# <build>/.../<target>/files for tests and for looking at; the target
# <target>_sheet writes <target>/sheet.png, a contact sheet of them all.
include_guard(GLOBAL)

if(NOT TARGET skinimages)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tools/skinimages ${CMAKE_BINARY_DIR}/tools/skinimages)
endif()

# Captions in the designs are set in DejaVu Sans (fonts-dejavu-core).
find_file(HIX_FONT_REGULAR DejaVuSans.ttf PATHS /usr/share/fonts/truetype/dejavu REQUIRED NO_DEFAULT_PATH)
find_file(HIX_FONT_BOLD DejaVuSans-Bold.ttf PATHS /usr/share/fonts/truetype/dejavu REQUIRED NO_DEFAULT_PATH)

function(hix_add_image_resources target)
  cmake_parse_arguments(R "" "TABLE;PREVIEWS" "" ${ARGN})
  get_filename_component(table "${R_TABLE}" ABSOLUTE)
  get_filename_component(folder "${table}" DIRECTORY)
  file(GLOB_RECURSE designs CONFIGURE_DEPENDS "${folder}/*.svg")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  set(source "${out}/${target}.cpp")
  # Run with no display at all, so that a build never comes to need one.
  set(generator ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY $<TARGET_FILE:skinimages>
      --table "${table}" --font-regular "${HIX_FONT_REGULAR}" --font-bold "${HIX_FONT_BOLD}")
  add_custom_command(OUTPUT "${source}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${out}/files"
    COMMAND ${generator} --out-dir "${out}/files" --cpp "${source}"
    DEPENDS skinimages "${table}" ${designs}
    COMMENT "Making the images of ${target}"
    VERBATIM)

  # The objects travel as interface sources, so that every program that links
  # the target, also through a static library, gets them and the linker
  # cannot leave the self-registering table out.
  add_library(${target}_objects OBJECT "${source}")
  target_link_libraries(${target}_objects PRIVATE plat_win)
  add_library(${target} INTERFACE)
  target_sources(${target} INTERFACE $<TARGET_OBJECTS:${target}_objects>)
  target_link_libraries(${target} INTERFACE plat_win)
  add_dependencies(${target} ${target}_objects)
  set_target_properties(${target} PROPERTIES HIX_IMAGE_FILES "${out}/files")

  set(sheet_args)
  set(sheet_deps)
  if(R_PREVIEWS)
    get_filename_component(previews "${R_PREVIEWS}" ABSOLUTE)
    set(sheet_args --previews "${previews}")
    set(sheet_deps "${previews}")
  endif()
  add_custom_target(${target}_sheet
    COMMAND ${CMAKE_COMMAND} -E make_directory "${out}"
    COMMAND ${generator} --sheet "${out}/sheet.png" ${sheet_args}
    DEPENDS skinimages "${table}" ${designs} ${sheet_deps}
    COMMENT "Contact sheet: ${out}/sheet.png"
    VERBATIM)
endfunction()
